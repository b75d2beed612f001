// The blackout and broadcast screens on the real zelvnc: marker files switch them, alone and during USB
// picture mode, and an output change that waited during USB picture mode is applied when a blackout begins.
#include "running_receiver.h"
#include "screen_pictures.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

const std::string kModeOn("REQ_USBMODE\n1\n\x1a\n");
const std::string kModeOff("REQ_USBMODE\n0\n\x1a\n");

constexpr uint32_t kRed = 0xE02020, kGreen = 0x20C040;
bool shows_red(const sim::Image &img) { return shows_colour_1024x768(img, kRed); }
bool shows_green(const sim::Image &img) { return shows_colour_1024x768(img, kGreen); }
bool is_black(const sim::Image &img) { return img.width > 0 && img.at(img.width / 2, img.height / 2) == 0 && img.at(5, 5) == 0; }
bool is_black_1024x768(const sim::Image &img) { return img.width == 1024 && img.height == 768 && is_black(img); }

// The information screen of output code 1: its frame at (112, 88) on a white fill.
bool shows_info_screen_code1(const sim::Image &img) {
    return img.width == 1024 && img.at(50, 50) == 0xFFFFFF && img.at(112 + 400, 88 + 590) != 0xFFFFFF;
}

class Screens : public RunningReceiver {
  protected:
    void start_usb_mode() {
        box.touch("/mnt/disk/cache/0usbstart");
        ASSERT_EQ(kModeOn, box.read_message(kWait)) << box.output();
    }

    void write_usb_picture(int n, const std::vector<uint8_t> &jpeg) {
        write_bytes(box.path("/mnt/disk/cache/" + std::to_string(n) + ".jpg"), jpeg);
        box.touch("/mnt/disk/cache/" + std::to_string(n) + ".0");
    }

    // The broadcast screen showing a red picture on the video plane.
    void broadcast_red() {
        fs::create_directories(box.path("/tmp/bcpic"));
        write_bytes(box.path("/tmp/bcpic/broadcast_pic.jpg"), solid_jpeg(kRed, 1024, 768));
        box.touch("/tmp/broadcasting");
        ASSERT_TRUE(box.await_screen(shows_red, kWait)) << box.output();
    }

    void presenter_list(const char *state) {
        ASSERT_TRUE(box.send(std::string("GETUSERS\n000\nalice\n10.0.0.5\n") + state + "\nx\n\x1a\n"));
        ASSERT_TRUE(box.run_passes(1, kWait).empty()) << "the list is taken";
    }
};

TEST_F(Screens, BlackoutCoversTheInformationScreenAndGivesItBack) {
    ASSERT_TRUE(box.await_screen(shows_info_screen_code1, kWait));
    box.touch("/tmp/blackout");
    EXPECT_TRUE(box.await_screen(is_black_1024x768, kWait));
    fs::remove(box.path("/tmp/blackout"));
    EXPECT_TRUE(box.await_screen(shows_info_screen_code1, kWait));
}

// How a blackout ends: with a presenter "Playing" the video plane returns as it was; in USB picture mode it
// returns cleared, so that a smaller picture shows on black.
TEST_F(Screens, BlackoutEndingWithAPresenterPlayingShowsTheVideoAsItWas) {
    presenter_list("Playing");
    broadcast_red();
    box.touch("/tmp/blackout");
    ASSERT_TRUE(box.await_screen(is_black_1024x768, kWait));
    fs::remove(box.path("/tmp/blackout"));
    EXPECT_TRUE(box.await_screen(shows_red, kWait)) << "the video plane, not cleared";
}

TEST_F(Screens, BlackoutEndingInUsbPictureModeClearsTheVideoForTheNextPicture) {
    start_usb_mode();
    broadcast_red();
    box.touch("/tmp/blackout");
    ASSERT_TRUE(box.await_screen(is_black_1024x768, kWait));
    fs::remove(box.path("/tmp/blackout"));
    write_usb_picture(1, solid_jpeg(kGreen, 256, 256));
    EXPECT_TRUE(box.await_screen(
        [](const sim::Image &img) {
            return img.width == 1024 && near_colour(img.at(8, 8), kGreen) && img.at(512, 384) == 0 && img.at(1000, 700) == 0;
        },
        kWait))
        << box.output();
}

// An output code that arrived during USB picture mode waits; a blackout applies it, and from 1400 x 1050
// the graphics layer is made anew and the output takes the waiting size.
TEST_F(Screens, OutputChangeWaitingFromUsbPictureModeIsAppliedWhenABlackoutBegins) {
    box.touch("/tmp/11");
    ASSERT_EQ(0, box.wait_exit(kWait));
    box.close_daemon();
    start({"-w", "3"});
    start_usb_mode();
    ASSERT_TRUE(box.send("CHANGERESOL\n2\n\x1a\n"));
    ASSERT_TRUE(box.run_passes(1, kWait).empty());
    box.touch("/tmp/blackout");
    EXPECT_TRUE(box.await_screen([](const sim::Image &img) { return img.width == 1280 && img.height == 800 && is_black(img); },
                                 kWait))
        << box.output();
    box.touch("/tmp/11");
    ASSERT_EQ(0, box.wait_exit(kWait));
    std::string out = box.output();
    EXPECT_NE(std::string::npos, out.find("just save but change after usb mode!")) << out;
    EXPECT_NE(std::string::npos, out.find(" \n cur_resol_w 1400 cur_resol_h 1050\n"));
    EXPECT_NE(std::string::npos, out.find(" \n 111need_reinit_geneed_reinit_geneed_reinit_ge")) << "made anew";
}

TEST_F(Screens, BroadcastPicturesReplaceEachOtherAndAreRemovedOnceShown) {
    const std::string picture = "/tmp/bcpic/broadcast_pic.jpg";
    fs::create_directories(box.path("/tmp/bcpic"));
    write_bytes(box.path(picture), solid_jpeg(kRed, 1024, 768));
    ASSERT_TRUE(box.run_passes(2, kWait).empty());
    EXPECT_TRUE(fs::exists(box.path(picture))) << "no broadcast: the file is neither shown nor removed";

    box.touch("/tmp/broadcasting");
    EXPECT_TRUE(box.await_screen(shows_red, kWait)) << box.output();
    EXPECT_TRUE(box.await_exists(picture, false, kWait));
    write_bytes(box.path(picture + ".part"), solid_jpeg(kGreen, 1024, 768));
    fs::rename(box.path(picture + ".part"), box.path(picture));
    EXPECT_TRUE(box.await_screen(shows_green, kWait));
    EXPECT_TRUE(box.await_exists(picture, false, kWait));

    write_bytes(box.path(picture + ".part"), {'n', 'o', 't', ' ', 'J', 'P', 'E', 'G'});
    fs::rename(box.path(picture + ".part"), box.path(picture));
    EXPECT_TRUE(box.await_exists(picture, false, kWait)) << "a picture that cannot be shown is removed too";

    fs::remove(box.path("/tmp/broadcasting"));
    EXPECT_TRUE(box.await_screen(shows_info_screen_code1, kWait));
}

TEST_F(Screens, BroadcastDoesNotEndWhileUsbPictureModeIsOn) {
    box.touch("/tmp/broadcasting");
    ASSERT_TRUE(box.await_screen(is_black_1024x768, kWait));
    start_usb_mode();
    fs::remove(box.path("/tmp/broadcasting"));
    ASSERT_TRUE(box.run_passes(2, kWait).empty());
    // Had the broadcast ended, the information screen would hide the video plane and this picture.
    write_usb_picture(1, solid_jpeg(kGreen, 1024, 768));
    EXPECT_TRUE(box.await_screen(shows_green, kWait)) << box.output();

    fs::remove(box.path("/mnt/disk/cache/0usbstart"));
    EXPECT_EQ(kModeOff, box.read_message(kWait));
    EXPECT_TRUE(box.await_screen(shows_info_screen_code1, kWait));
}

TEST_F(Screens, BlackoutAndBroadcastTogetherShowTheBlackVideoPlane) {
    fs::create_directories(box.path("/tmp/bcpic"));
    write_bytes(box.path("/tmp/bcpic/broadcast_pic.jpg"), solid_jpeg(kRed, 1024, 768));
    box.touch("/tmp/blackout");
    box.touch("/tmp/broadcasting");
    EXPECT_TRUE(box.await_screen(shows_red, kWait)) << "the broadcast picture shows, not the blackout's fill";
}

} // namespace
