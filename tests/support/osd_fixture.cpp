/*
 * Brings the simulated box up for OSD tests and measures what the composed screen shows. start()
 * lays out the box root and enters it first, because the two background pictures are opened by
 * relative name, then initialises the display layer before the graphics layer. The global jdec and
 * _osdinfo carry state between the tests and the receiver's code, so TearDown() undoes the first
 * and start() zeroes the second. The pixel counters work on an image from screen() and touch no
 * box state.
 */
#include "osd_fixture.h"

#include "process.h"
#include "test_box.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <turbojpeg.h>
#include <unistd.h>

namespace {

// A file that is missing, empty or has no readable JPEG header gives a 0 x 0 image, which start()
// catches by checking the background's width.
sim::Image decode_picture(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> jpeg((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    sim::Image img;
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, ss, cs;
    if (!jpeg.empty() && tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &w, &h, &ss, &cs) == 0) {
        img.width = (uint32_t)w;
        img.height = (uint32_t)h;
        img.rgb.resize((size_t)w * h * 3);
        tjDecompress2(tj, jpeg.data(), jpeg.size(), img.rgb.data(), w, 0, h, TJPF_RGB, 0);
    }
    tjDestroy(tj);
    return img;
}

// The box's own files, laid out once per test process; the receiver works in the box root.
void lay_out_box() {
    static bool done = false;
    if (done) return;
    ProcessResult r = run_process({"/bin/bash", PROJECT_DIR "/scripts/box-root.sh", test_box_root()}, 60);
    ASSERT_EQ(0, r.status) << r.output;
    ASSERT_EQ(0, chdir(test_box_root().c_str()));
    // Set only once both steps have succeeded, so after a failed layout the next test tries again.
    done = true;
}

} // namespace

void OsdTest::start(int code, uint32_t w, uint32_t h) {
    lay_out_box();
    background = decode_picture("background.jpg");
    admin_background = decode_picture("background_admin.jpg");
    ASSERT_EQ(800u, background.width);
    sim_probe::reset();
    wmt_vpp_vout_set_resolution((int)w, (int)h, 60);
    static char *argv[4] = {const_cast<char *>("zelvnc"), const_cast<char *>("-"), nullptr, nullptr};
    ASSERT_EQ(0, nd_init(&jdec, 4, argv));
    init_ge(1, code, &jdec);
    ASSERT_NE(nullptr, jdec.osd_layer);
    std::memset(static_cast<void *>(&_osdinfo), 0, sizeof _osdinfo); // its atomic flag is a plain int inside
}

// Takes the layers down in the reverse of start()'s order. The count is tested because start() may
// have stopped before nd_init().
void OsdTest::TearDown() {
    init_ge(0, 0, &jdec);
    if (jdec_init_cnt > 0) nd_exit(&jdec);
}

sim::Image OsdTest::screen() {
    sim::Image img;
    sim::compose(img);
    return img;
}

void OsdTest::fill_info(const char *code, const char *ssid, const char *fixed_ip, const char *ip) {
    snprintf(_osdinfo.code, sizeof _osdinfo.code, "%s", code);
    snprintf(_osdinfo.ssid, sizeof _osdinfo.ssid, "%s", ssid);
    snprintf(_osdinfo.fixed_ip, sizeof _osdinfo.fixed_ip, "%s", fixed_ip);
    snprintf(_osdinfo.ip, sizeof _osdinfo.ip, "%s", ip);
}

int OsdTest::ink(const sim::Image &img, int x, int y, int w, int h) {
    int n = 0;
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) {
            uint32_t p = img.at((uint32_t)i, (uint32_t)j);
            // The weights sum to 256, so the shift brings the result back to 0..255. Pure blue
            // gives 255 * 29 >> 8 = 28 and counts as ink; pure red gives 76 and does not.
            int luma = (int)(((p >> 16) & 255) * 77 + ((p >> 8) & 255) * 150 + (p & 255) * 29) >> 8;
            n += luma < 70;
        }
    return n;
}

// The frame's origin is added on the screen side only: with x0 = 112, frame column 10 compares
// screen column 122 with picture column 10.
int OsdTest::drawn(const sim::Image &img, const Frame &f, int x, int y, int w, int h) {
    int n = 0;
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i)
            n += !near(img.at((uint32_t)(f.x0 + i), (uint32_t)(f.y0 + j)), f.picture->at((uint32_t)i, (uint32_t)j), 60);
    return n;
}

// Compares each 8-bit channel by itself, so one channel beyond the tolerance is enough to tell two
// colours apart; bits 24 and up are ignored.
bool OsdTest::near(uint32_t a, uint32_t b, int tolerance) {
    for (int s = 0; s <= 16; s += 8)
        if (std::abs((int)((a >> s) & 255) - (int)((b >> s) & 255)) > tolerance) return false;
    return true;
}
