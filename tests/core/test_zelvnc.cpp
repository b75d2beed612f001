// The real zelvnc process on its own simulated box, driven by a test daemon over its control socket.
#include "receiver_process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

constexpr double kStart = 60; // seconds: generous for the box build under qemu
constexpr double kWait = 30;

// The predicates below test the size first, so a screen of another size is rejected before a pixel
// is read.
bool is_1024x768(const sim::Image &img) { return img.width == 1024 && img.height == 768; }

// The information screen of output code 1: its frame at (112, 88) on a white fill.
bool shows_info_screen_code1(const sim::Image &img) {
    // (50, 50) lies outside the frame and must be white; (512, 678) lies inside it and must not
    // be.
    return is_1024x768(img) && img.at(50, 50) == 0xFFFFFF && img.at(112 + 400, 88 + 590) != 0xFFFFFF;
}

// Black at the centre and near a corner rules out the information screen, whose fill is white.
bool is_black_1024x768(const sim::Image &img) { return is_1024x768(img) && img.at(512, 384) == 0 && img.at(5, 5) == 0; }

TEST(Zelvnc, StartsAsksForInformationAndEndsOnTheMarker) {
    ReceiverProcess box;
    box.start({"-w", "1"});
    ASSERT_TRUE(box.wait_for_socket(kStart)) << box.output();
    struct stat st;
    ASSERT_EQ(0, stat(box.path("/tmp/wps_vnc").c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777) << "only the owner may talk to the receiver";

    // Reading GETINFO here also synchronises the test: the files checked next are looked at only
    // after start-up has written them.
    ASSERT_TRUE(box.connect_daemon());
    EXPECT_EQ(std::string("GETINFO\n\x1a\n"), box.read_message(kWait)) << box.output();
    // Start-up is complete once the main loop asks for information.
    EXPECT_EQ(std::to_string(box.pid()), box.file("/var/run/zelvnc.pid")) << "the pid, no line end";
    EXPECT_EQ("-1\n", box.file("/tmp/dsp_fd")) << "no sound device on this box";
    EXPECT_TRUE(box.await_screen(shows_info_screen_code1, kWait)) << "the information screen without the list";

    box.touch("/tmp/11");
    EXPECT_EQ(0, box.wait_exit(kWait)) << box.output();
    // An empty string would also fit an empty file still in place, so the stat below has to fail
    // as well.
    EXPECT_EQ("", box.file("/tmp/11")) << "the marker is removed";
    struct stat gone;
    EXPECT_NE(0, stat(box.path("/tmp/11").c_str(), &gone));
    std::string commands = box.commands();
    EXPECT_NE(std::string::npos, commands.find("i2c.v5t 0x1A 0x05 0x7f")) << "volume 100 set at start";
    EXPECT_NE(std::string::npos, commands.find("usb_device.sh")) << commands;
    EXPECT_NE(std::string::npos, commands.find("killall -9 wpsd")) << commands;
}

// The marker is there before the process starts, so no socket is awaited, and the exit gets the
// longer kStart because it includes start-up.
TEST(Zelvnc, ShutDownMarkerPresentAtStartEndsTheFirstPass) {
    ReceiverProcess box;
    box.touch("/tmp/11");
    box.start({"-w", "1"});
    EXPECT_EQ(0, box.wait_exit(kStart)) << box.output();
    EXPECT_NE(std::string::npos, box.commands().find("killall -9 wpsd"));
}

// One command line with the screen it must lead to and whether the log must report a resolution
// change. The name becomes part of the test's name, so it keeps to letters, digits and
// underscores.
struct OptionCase {
    const char *name;
    std::vector<std::string> args;
    bool (*screen)(const sim::Image &);
    bool resolution_changed;
};

class Options : public ::testing::TestWithParam<OptionCase> {};

TEST_P(Options, OnlyValidCodesSetTheOutputUp) {
    const OptionCase &c = GetParam();
    ReceiverProcess box;
    box.start(c.args);
    ASSERT_TRUE(box.wait_for_socket(kStart)) << box.output();
    ASSERT_TRUE(box.connect_daemon());
    ASSERT_EQ(std::string("GETINFO\n\x1a\n"), box.read_message(kWait)) << "start-up is complete";
    sim::Image last;
    EXPECT_TRUE(box.await_screen(c.screen, kWait, &last)) << last.width << "x" << last.height;
    box.touch("/tmp/11");
    EXPECT_EQ(0, box.wait_exit(kWait));
    // The output is read after the exit, so a missing line means it was not printed rather than
    // not printed yet.
    std::string out = box.output();
    // Comparing for equality checks both ways: a rejected code must leave the line out, just as an
    // accepted one must print it.
    EXPECT_EQ(c.resolution_changed, out.find("Change resolution from") != std::string::npos) << out;
    EXPECT_EQ(c.resolution_changed, out.find("ge init general") != std::string::npos) << "the graphics layer";
}

// A lenient number conversion would read "01" and "+1" as 1, so these rows hold the option to the
// exact text. In the last row -w is given twice, and the screen must be that of the second value,
// 1.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, Options,
    ::testing::Values(OptionCase{"none", {}, is_black_1024x768, false},
                      OptionCase{"code_5", {"-w", "5"}, is_black_1024x768, false},
                      OptionCase{"not_a_number", {"-w", "x"}, is_black_1024x768, false},
                      OptionCase{"leading_zero", {"-w", "01"}, is_black_1024x768, false},
                      OptionCase{"signed", {"-w", "+1"}, is_black_1024x768, false},
                      OptionCase{"other_letter", {"-x", "-w"}, is_black_1024x768, false},
                      OptionCase{"three_then_one", {"-w", "3", "-w", "1"}, shows_info_screen_code1, true}),
    [](const ::testing::TestParamInfo<OptionCase> &i) { return std::string(i.param.name); });

TEST(Zelvnc, ClosedDaemonIsLetGoAndANewOneDrivesTheBox) {
    ReceiverProcess box;
    box.start({"-w", "1"});
    ASSERT_TRUE(box.wait_for_socket(kStart));
    ASSERT_TRUE(box.connect_daemon());
    ASSERT_EQ(std::string("GETINFO\n\x1a\n"), box.read_message(kWait));
    box.close_daemon();
    ASSERT_TRUE(box.connect_daemon());
    // This message has to be read before the ping is sent, or it would be taken for the reply
    // below.
    EXPECT_EQ(std::string("GETINFO\n\x1a\n"), box.read_message(kWait)) << "asked again, of the new daemon";
    // A message is lines of text closed by a line holding only the byte 0x1a. The answer to 106 is
    // 226 with the word ECHO, not the text that was sent.
    ASSERT_TRUE(box.send("106\nping\n\x1a\n"));
    EXPECT_EQ(std::string("226\nECHO\n\x1a\n"), box.read_message(kWait));
    box.touch("/tmp/11");
    EXPECT_EQ(0, box.wait_exit(kWait));
}

} // namespace
