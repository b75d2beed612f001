// The pointer cursor: keying of its pixels, loading and unloading.
#include "box_root.h"
#include "capture.h"
#include "cursor.h"
#include "mutex_lock.h"
#include "osd_fixture.h"
#include "osd_screens.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <future>

namespace {

// Builds 32x32 cursor images byte by byte, hands them to the cursor code directly or through a
// file under the box root, and checks the pixels, the layer and the simulated box afterwards. A
// pixel is a 32-bit value stored lowest byte first, with alpha in the top byte. The cursor calls
// work on jdec and its osd_layer, so the fixture's start() comes first; raw_cursor holds the
// pixels loaded from a file. The last test sets a reload on a second thread against osd_mutex.
uint32_t pixel(const uint8_t *p, int i) { return p[4 * i] | p[4 * i + 1] << 8 | p[4 * i + 2] << 16 | (uint32_t)p[4 * i + 3] << 24; }

// The inverse of pixel(): i counts pixels, not bytes, and must stay below bytes.size() / 4, since
// nothing checks it.
void put(std::vector<uint8_t> &bytes, int i, uint32_t v) {
    for (int k = 0; k < 4; ++k) bytes[4 * i + k] = (uint8_t)(v >> (8 * k));
}

class Cursor : public OsdTest {
  protected:
    void SetUp() override { start(1, 1024, 768); }
    void TearDown() override {
        // Runs before the base class tears down, while jdec is still as the test left it.
        cursor_exit(&jdec);
        OsdTest::TearDown();
    }
    void write_cursor_file(const std::vector<uint8_t> &bytes) {
        std::ofstream(box_path("/tmp/testcur"), std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), (long)bytes.size());
    }
};

TEST_F(Cursor, KeyColouredPixelsKeepTheirAlphaOthersBecomeOpaque) {
    std::vector<uint8_t> bytes(CURSOR_BYTES, 0);
    // An index is row * 32 + column, so these are the four corners: 0, 31, 992 and 1023.
    for (int corner : {0, 31, 32 * 31, 32 * 32 - 1}) put(bytes, corner, 0x00F0F0F0);
    put(bytes, 100, 0x80F0F0F0); // half transparent key colour
    put(bytes, 101, 0x00F0F0F1); // almost the key colour
    raw_cursor_t raw{32, 32, CURSOR_KEY, CURSOR_BYTES, bytes.data()};
    // Keying changes the caller's buffer in place, which is why bytes is read back below. Alpha
    // takes no part in the comparison: pixel 100 matches the key and keeps its 0x80, while pixel
    // 101 is one off in its lowest byte and gets alpha 0xFF.
    ASSERT_EQ(0, nd_gui_set_cursor(&jdec, &raw, 16, 16));
    EXPECT_EQ(0x00F0F0F0u, pixel(bytes.data(), 0));
    EXPECT_EQ(0x00F0F0F0u, pixel(bytes.data(), 32 * 32 - 1));
    EXPECT_EQ(0x80F0F0F0u, pixel(bytes.data(), 100));
    EXPECT_EQ(0xFFF0F0F1u, pixel(bytes.data(), 101));
    EXPECT_EQ(0xFF000000u, pixel(bytes.data(), 1)) << "black becomes opaque black";
    EXPECT_EQ(32u, jdec.cursor_w);
    EXPECT_EQ(16, jdec.osd_layer->hot_x);
    ge_layer_unload_cursor(jdec.osd_layer);
}

TEST_F(Cursor, LoadedPointerIsAtItsPositionWithThePlaneAtHalfAlpha) {
    write_cursor_file(std::vector<uint8_t>(CURSOR_BYTES, 0));
    ASSERT_EQ(0, init_cursor2(&jdec, "/tmp/testcur", 100, 100));
    EXPECT_EQ(1u, jdec.cursor_loaded);
    EXPECT_EQ(512, jdec.cursor_x) << "the centre of the output";
    // Values that are no valid answer, so a call that writes nothing cannot pass.
    int x = -1, y = -1;
    jdec.osd_layer->layer->GetCursorPosition(jdec.osd_layer->layer, &x, &y);
    EXPECT_EQ(100, x);
    EXPECT_EQ(100, y);
    EXPECT_EQ(128, sim_probe::ge_alpha());
    EXPECT_NE(nullptr, jdec.osd_layer->cursor);

    ASSERT_EQ(0, init_cursor2(&jdec, "/tmp/testcur", 100, 100)) << "again, as on every pass of the main loop";
    EXPECT_EQ(16, jdec.osd_layer->hot_x) << "the old shape was unloaded first";
}

TEST_F(Cursor, ShortFileIsNeverReadPastItsEnd) {
    // 100 bytes make 25 pixels, 0 to 24. Pixel 24 is black in the file and turns opaque; pixels 25
    // to 1023 have no file data and must stay 0.
    std::vector<uint8_t> bytes(100, 0);
    put(bytes, 0, 0x00F0F0F0);
    write_cursor_file(bytes);
    ASSERT_EQ(0, init_cursor2(&jdec, "/tmp/testcur", 100, 100));
    EXPECT_EQ(100, raw_cursor.byte_count);
    EXPECT_EQ(0xFF000000u, pixel(raw_cursor.pixels, 24)) << "the file's last pixel, keyed";
    EXPECT_EQ(0u, pixel(raw_cursor.pixels, 25)) << "past the file: transparent, not keyed";
    EXPECT_EQ(0u, pixel(raw_cursor.pixels, 1023));
}

TEST_F(Cursor, MissingFileAndExitingTwice) {
    Capture out;
    EXPECT_EQ(-1, init_cursor2(&jdec, "/tmp/nocursor", 100, 100));
    EXPECT_EQ("*E* Oen failure. (/tmp/nocursor)\n", out.text());
    write_cursor_file(std::vector<uint8_t>(CURSOR_BYTES, 0));
    ASSERT_EQ(0, init_cursor2(&jdec, "/tmp/testcur", 10, 10));
    EXPECT_EQ(0, cursor_exit(&jdec));
    EXPECT_EQ(nullptr, raw_cursor.pixels);
    EXPECT_EQ(nullptr, jdec.osd_layer->cursor);
    EXPECT_EQ(0, cursor_exit(&jdec)) << "the pixels are released once";
    EXPECT_EQ(0u, jdec.cursor_loaded);
}

// The reload re-acquires the layer surface: while a screen is being drawn on it (osd_mutex held, as the
// remote-control thread holds it for a screen) the reload waits, and loads once the screen is done.
TEST_F(Cursor, ReloadWaitsForTheScreenBeingDrawn) {
    write_cursor_file(std::vector<uint8_t>(CURSOR_BYTES, 0));
    // Declared outside the block so that it outlives the lock. The destructor of a future from
    // std::async waits for its task; inside the block it would wait with the mutex still held, and
    // the reload could never finish.
    std::future<int> reload;
    {
        MutexLock screen(osd_mutex);
        // std::launch::async forces a second thread; a deferred task would not start until get()
        // and would prove nothing about the lock.
        reload = std::async(std::launch::async, [] { return reload_test_cursor(&jdec); });
        // Nothing tells that the reload waits; unlocked, it is done many times over within this bound.
        EXPECT_EQ(std::future_status::timeout, reload.wait_for(std::chrono::milliseconds(500)))
            << "the reload ran while a screen was being drawn";
    }
    EXPECT_EQ(0, reload.get());
    EXPECT_EQ(1u, jdec.cursor_loaded);
}

} // namespace
