// Firmware notices and factory tests on the real zelvnc: the marker files of the box's other programs,
// the messages to the daemon, the files the receiver writes and removes, and the notices on the screen.
#include "running_receiver.h"
#include "screen_pictures.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>

namespace fs = std::filesystem;

namespace {

const std::string kUpgrading("UPGRADING\n\x1a\n");
const std::string kEcho("226\nECHO\n\x1a\n");

// The message box of output code 1 and the one at the top left.
constexpr int kBoxX = kNoticeX, kBoxY = kNoticeY, kBoxW = kNoticeW, kBoxH = kNoticeH;

bool box_with_text_at(const sim::Image &img, int x, int y) {
    return message_box_at(img, x, y) && dark_pixels(img, x, y, kBoxW, kBoxH) > 0;
}
bool shows_notice(const sim::Image &img) { return box_with_text_at(img, kBoxX, kBoxY); }

// The information screen of output code 1 without a notice on it.
bool shows_info_screen_only(const sim::Image &img) {
    return img.width == 1024 && img.at(50, 50) == 0xFFFFFF && img.at(kBoxX + 2, kBoxY + 2) != kNoticeTeal;
}

// The notice's pixels, over its whole width or the first `width` columns.
std::vector<uint32_t> notice_pixels(const sim::Image &img, int width = kBoxW) {
    std::vector<uint32_t> px;
    for (int y = kBoxY; y < kBoxY + kBoxH; ++y)
        for (int x = kBoxX; x < kBoxX + width; ++x) px.push_back(img.at((uint32_t)x, (uint32_t)y));
    return px;
}

class Notices : public RunningReceiver {
  protected:
    void set_size(const std::string &box_file, uintmax_t bytes) {
        box.touch(box_file);
        fs::resize_file(box.path(box_file), bytes);
    }
};

// The dark pixels of the notice last seen, for waiting until its text grows or shrinks.
int g_dark;
bool more_dots(const sim::Image &img) { return shows_notice(img) && dark_pixels(img, kBoxX, kBoxY, kBoxW, kBoxH) > g_dark; }
bool fewer_dots(const sim::Image &img) { return shows_notice(img) && dark_pixels(img, kBoxX, kBoxY, kBoxW, kBoxH) < g_dark; }

TEST_F(Notices, DownloadNoticeGrowsDotsUntilTheImageIsCompleteThenConfirmsOnEveryPass) {
    box.touch("/tmp/firmware.dwn");
    EXPECT_EQ(kUpgrading, box.read_message(kWait));
    sim::Image seen;
    ASSERT_TRUE(box.await_screen(shows_notice, kWait, &seen));
    g_dark = dark_pixels(seen, kBoxX, kBoxY, kBoxW, kBoxH);
    ASSERT_TRUE(box.await_screen(more_dots, kWait, &seen)) << "a dot a pass";
    g_dark = dark_pixels(seen, kBoxX, kBoxY, kBoxW, kBoxH);
    EXPECT_TRUE(box.await_screen(fewer_dots, kWait)) << "six dots, then the text alone again";

    set_size("/tmp/install.img", 13000000);
    ASSERT_TRUE(box.run_passes(2, kWait).empty()) << "announced once";
    EXPECT_TRUE(fs::exists(box.path("/tmp/firmware.dwn"))) << "13,000,000 bytes are not yet more";
    EXPECT_FALSE(fs::exists(box.path("/tmp/firmware.dwnok")));

    set_size("/tmp/install.img", 13000001);
    EXPECT_TRUE(box.await_exists("/tmp/firmware.dwn", false, kWait));
    EXPECT_TRUE(box.await_exists("/tmp/firmware.dwnok", true, kWait));
    fs::remove(box.path("/tmp/firmware.dwnok"));
    EXPECT_TRUE(box.await_exists("/tmp/firmware.dwnok", true, kWait)) << "touched again on every pass";
}

// The notice's first word, which its progress dots never reach: the text is drawn from the box's left.
std::vector<uint32_t> first_word(const sim::Image &img) { return notice_pixels(img, 120); }
std::vector<uint32_t> g_upgrading_word;
bool shows_another_notice(const sim::Image &img) { return shows_notice(img) && first_word(img) != g_upgrading_word; }

TEST_F(Notices, UpgradeNoticeHoldsTheDaemonsMessagesUntilItIsOver) {
    box.touch("/tmp/firmware_upgrade");
    EXPECT_EQ(kUpgrading, box.read_message(kWait));
    EXPECT_TRUE(box.await_exists("/tmp/reboot.sh", true, kWait)) << "the reboot script kept in /tmp";
    sim::Image seen;
    ASSERT_TRUE(box.await_screen(shows_notice, kWait, &seen));
    g_upgrading_word = first_word(seen);

    ASSERT_TRUE(box.send("106\nping\n\x1a\n"));
    // The marker steps go on while the socket waits: the download notice's announcement overtakes the echo.
    box.touch("/tmp/firmware.dwn");
    EXPECT_EQ(kUpgrading, box.read_message(kWait)) << "the echo request is still unread";
    fs::remove(box.path("/tmp/firmware.dwn"));
    fs::remove(box.path("/tmp/firmware_upgrade"));
    EXPECT_EQ(kEcho, box.read_message(kWait)) << "served again once the upgrade is over";
    EXPECT_TRUE(box.await_screen(shows_another_notice, kWait)) << "Upgrade success! Reboot now!";
}

// Precedence of the notice tests: a button test keeps its notice while the LED marker appears, and the LED
// test starts once the button marker is gone. The notices are told apart by their pixels.
std::vector<uint32_t> g_expected;
bool shows_expected_notice(const sim::Image &img) { return shows_notice(img) && notice_pixels(img) == g_expected; }

TEST_F(Notices, ButtonTestGoesBeforeTheLedTest) {
    sim::Image seen;
    box.touch("/tmp/ledon");
    ASSERT_TRUE(box.await_screen(shows_notice, kWait, &seen));
    std::vector<uint32_t> led = notice_pixels(seen);
    fs::remove(box.path("/tmp/ledon"));
    ASSERT_TRUE(box.await_screen(shows_info_screen_only, kWait));

    box.touch("/tmp/btn_test");
    ASSERT_TRUE(box.await_screen(shows_notice, kWait, &seen));
    std::vector<uint32_t> button = notice_pixels(seen);
    ASSERT_NE(led, button);

    box.touch("/tmp/ledon");
    ASSERT_TRUE(box.run_passes(2, kWait).empty());
    g_expected = button;
    EXPECT_TRUE(box.await_screen(shows_expected_notice, kWait)) << "the button notice, drawn again";

    fs::remove(box.path("/tmp/btn_test"));
    g_expected = led;
    EXPECT_TRUE(box.await_screen(shows_expected_notice, kWait)) << "the LED test, once the button test is over";
    fs::remove(box.path("/tmp/ledon"));
    EXPECT_TRUE(box.await_screen(shows_info_screen_only, kWait));
}

bool vga_test_screen(const sim::Image &img) {
    return img.width == 1024 && img.at(512, 384) == 0 && img.at(1000, 700) == 0 && box_with_text_at(img, 0, 0);
}

TEST_F(Notices, VgaTestShowsBlackWithItsPromptAtTheTopLeft) {
    box.touch("/tmp/vgatest");
    EXPECT_TRUE(box.await_screen(vga_test_screen, kWait));
    fs::remove(box.path("/tmp/vgatest"));
    EXPECT_TRUE(box.await_screen(shows_info_screen_only, kWait));
}

std::vector<uint8_t> test_sound(size_t bytes) {
    std::vector<uint8_t> sound(bytes);
    std::mt19937 gen(7);
    for (uint8_t &b : sound) b = (uint8_t)gen();
    return sound;
}

// The sound on the second device only: it is played whole, and the first device is still unmounted.
class UsbAudioTest : public RunningReceiver {
    void SetUp() override {} // each test lays out its devices first
};

TEST_F(UsbAudioTest, SoundIsPlayedWholeThroughTheSoundDevice) {
    box.touch("/dev/dsp"); // a sound device that keeps what it is given
    fs::create_directories(box.path("/mnt/sdb1"));
    std::vector<uint8_t> sound = test_sound(12345);
    write_bytes(box.path("/mnt/sdb1/testmusic.wav"), sound);
    start({"-w", "1"});
    std::string first_fd = box.file("/tmp/dsp_fd");
    ASSERT_NE("-1\n", first_fd);

    box.touch("/tmp/usbaudiotest");
    ASSERT_TRUE(box.await_exists("/tmp/usbaudiotest", false, kWait)) << "removed once played";
    EXPECT_TRUE(box.await_text("/tmp/commands.log", "umount " + box.path("/mnt/sda1/"), kWait));
    EXPECT_TRUE(box.await_text("/tmp/dsp_fd", "\n", kWait));
    box.touch("/tmp/11");
    ASSERT_EQ(0, box.wait_exit(kWait));

    std::string played = box.file("/dev/dsp");
    EXPECT_EQ(std::string(sound.begin(), sound.end()), played) << "all 12,345 bytes, header and all";
    std::string out = box.output();
    EXPECT_NE(std::string::npos, out.find("Support 44.1 KHz , Actual Speed : 44100 \n")) << out;
    EXPECT_NE(std::string::npos, out.find("\n tmp 12345 file ")) << out;
    EXPECT_EQ(std::string::npos, out.find("write fail")) << out;
    std::string fd = box.file("/tmp/dsp_fd");
    EXPECT_TRUE(!fd.empty() && fd != "-1\n") << "the device opened again for the rest of the box: " << fd;
}

TEST_F(UsbAudioTest, MissingSoundDeviceEndsTheTest) {
    fs::create_directories(box.path("/mnt/sda1"));
    write_bytes(box.path("/mnt/sda1/testmusic.wav"), test_sound(100));
    start({"-w", "1"});
    box.touch("/tmp/usbaudiotest");
    ASSERT_TRUE(box.await_exists("/tmp/usbaudiotest", false, kWait));
    EXPECT_TRUE(box.await_text("/tmp/commands.log", "umount " + box.path("/mnt/sda1/"), kWait));
    EXPECT_TRUE(box.await_screen(shows_info_screen_only, kWait));
    box.touch("/tmp/11");
    ASSERT_EQ(0, box.wait_exit(kWait));
    std::string out = box.output();
    EXPECT_NE(std::string::npos, out.find("\n dev_dsp -1\n")) << out;
    EXPECT_NE(std::string::npos, out.find("SNDCTL_DSP_SETFMT: Bad file descriptor")) << out;
    EXPECT_EQ(std::string::npos, out.find("\n tmp ")) << "nothing is played";
    EXPECT_EQ("-1\n", box.file("/tmp/dsp_fd"));
}

} // namespace
