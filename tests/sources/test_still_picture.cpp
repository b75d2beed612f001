// Still pictures from files, end to end through the simulated box's compositor.
#include "box_root.h"
#include "capture.h"
#include "jpeg_fixture.h"
#include "nd_fixture.h"
#include "picture.h"
#include "still_picture.h"
#include "test_box.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <turbojpeg.h>

namespace {

// Shows JPEG files with showjpeg and judges the outcome by the composed screen, by the bytes of
// the display buffers and by the printed text. write_file places a file under the box's root,
// sim::compose renders what the box displays, and psnr compares an area of it with the source
// pixels. Tests about bytes that must stay alone first call dirty_all and then look for its 0x55.
// The global notfirsttime links successive showjpeg calls, so it is cleared before each
// StillPicture test.
void write_file(const std::string &box_file, const std::vector<uint8_t> &bytes) {
    std::string path = box_path(box_file);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before anything reads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), (long)bytes.size());
}

// PSNR of the screen's area [x0, x1) x [y0, y1) against `rgb` (w pixels a line) placed at the origin.
double psnr(const sim::Image &screen, const std::vector<uint8_t> &rgb, uint32_t w, uint32_t x0, uint32_t y0,
            uint32_t x1, uint32_t y1) {
    double se = 0;
    size_t n = 0;
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x)
            for (int k = 0; k < 3; ++k, ++n) {
                // Each side is indexed with its own line length: a picture 512 wide is compared on
                // a screen 1024 wide.
                double d = (double)screen.rgb[3 * ((size_t)y * screen.width + x) + k] - rgb[3 * ((size_t)y * w + x) + k];
                se += d * d;
            }
    // Equal areas would divide by zero, so 99 stands for a perfect match. The 35 dB asked for
    // below corresponds to a mean squared error of about 20.6, some 4.5 levels.
    return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * (double)n / se);
}

class StillPicture : public NdTest {
  protected:
    void SetUp() override {
        NdTest::SetUp();
        // showjpeg leaves this at 1 even after a failure; without the reset a test's first picture
        // would be handled as a later one.
        notfirsttime = 0;
    }
    sim::Image screen() {
        sim::Image img;
        sim::compose(img);
        return img;
    }
};

TEST_F(StillPicture, PictureFillsTheScreenAndASmallerOneLeavesItVisibleAround) {
    // Different seeds give different photos, so the checks can tell which picture an area comes
    // from.
    std::vector<uint8_t> first = photo_rgb(1024, 768, 4), second = photo_rgb(512, 384, 9);
    write_file("/tmp/bcpic/broadcast_pic.jpg", encode_jpeg(first, 1024, 768, TJSAMP_420, 95));
    write_file("/tmp/small.jpg", encode_jpeg(second, 512, 384, TJSAMP_420, 95));

    showjpeg("/tmp/bcpic/broadcast_pic.jpg");
    EXPECT_EQ(1u, jdec.cur_idx) << "the first picture goes into the current buffer";
    EXPECT_EQ(1, notfirsttime);
    sim::Image img = screen();
    ASSERT_EQ(1024u, img.width);
    EXPECT_GE(psnr(img, first, 1024, 0, 0, 1024, 768), 35.0);

    showjpeg("/tmp/small.jpg");
    EXPECT_EQ(2u, jdec.cur_idx) << "a later one goes into the next buffer";
    img = screen();
    EXPECT_GE(psnr(img, second, 512, 0, 0, 512, 384), 35.0);
    // This strip right of the small picture and the area below it cover the rest of the screen.
    // They can match only if the next buffer received the shown picture before the small one was
    // decoded over it.
    EXPECT_GE(psnr(img, first, 1024, 512, 0, 1024, 768), 35.0) << "the first picture around it";
    EXPECT_GE(psnr(img, first, 1024, 0, 384, 512, 768), 35.0);
}

TEST_F(StillPicture, MissingFileShowsNothingButCountsAsTheFirst) {
    dirty_all();
    // The frame on display is noted beforehand, so an unchanged address proves that the failed
    // call queued nothing.
    uint32_t shown = sim_probe::module_frame(VPP_MOD_VPU).y_phys;
    Capture out;
    showjpeg("/tmp/nothing.jpg");
    EXPECT_EQ("\n read jpeg file faile filename /tmp/nothing.jpg\n", out.text());
    EXPECT_EQ(1, notfirsttime);
    EXPECT_EQ(0x55, luma(1)[0]);
    EXPECT_EQ(shown, sim_probe::module_frame(VPP_MOD_VPU).y_phys);
}

TEST_F(StillPicture, TruncatedAndOversizedFilesStayInsideTheBuffer) {
    dirty_all();
    std::vector<uint8_t> jpeg = gradient_jpeg(300, 200, TJSAMP_420);
    // Half the data still has a valid header of 300 x 200, so decoding starts and then runs out of
    // input.
    jpeg.resize(jpeg.size() / 2);
    write_file("/tmp/cut.jpg", jpeg);
    showjpeg("/tmp/cut.jpg");
    const uint8_t *y = luma(1);
    uint32_t pitch = jdec.disp_fb[1].fb.fb_width;
    EXPECT_EQ(0x55, y[300]) << "right of the picture";
    EXPECT_EQ(0x55, y[(size_t)200 * pitch]) << "below the picture";

    write_file("/tmp/huge.jpg", gradient_jpeg(1400, 1000, TJSAMP_420)); // wider than the 1024 buffer
    Capture out;
    showjpeg("/tmp/huge.jpg");
    EXPECT_NE(std::string::npos, out.text().find("is outside the buffer"));
    // Pixel (1023, 767) would be covered by a 1400 x 1000 picture, so 0x55 there shows that none
    // of it was painted that far.
    EXPECT_EQ(0x55, luma(2)[(size_t)767 * pitch + 1023]) << "the next buffer keeps the copy only";
}

TEST_F(StillPicture, OnlyTheFirstMebibyteIsDecoded) {
    std::vector<uint8_t> file = gradient_jpeg(64, 64, TJSAMP_420);
    // The small picture sits at the front and the rest is padding, so cutting the 2 MiB file at
    // 1048576 bytes loses no picture data and no decoder error may appear.
    file.resize(2u << 20, 0xEE);
    write_file("/tmp/two_mib.jpg", file);
    Capture out;
    showjpeg("/tmp/two_mib.jpg");
    EXPECT_NE(std::string::npos, out.text().find("\n show jpegfile /tmp/two_mib.jpg pfilelen 1048576 fd "));
    EXPECT_EQ(std::string::npos, out.text().find("*E*"));
}

TEST(FileSize, SizesAndMissingFiles) {
    write_file("/tmp/empty", {});
    write_file("/tmp/five", {1, 2, 3, 4, 5});
    // An empty file gives 0, which callers can tell from the -1 of a file that does not open.
    EXPECT_EQ(0, doGetFileSize("/tmp/empty", "r"));
    EXPECT_EQ(5, doGetFileSize("/tmp/five", "r"));
    // Capturing starts after the successful calls, so the text compared is that of the failed open
    // alone.
    Capture out;
    EXPECT_EQ(-1, doGetFileSize("/tmp/none", "r"));
    EXPECT_EQ("\nFile Open Error\n", out.text());
}

} // namespace
