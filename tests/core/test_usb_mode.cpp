// USB picture mode on the real zelvnc: a writer drops numbered pictures into the box's USB volume, the
// receiver asks the daemon for the mode, shows the pictures in turn and gives the box back when the
// sequence ends.
#include "running_receiver.h"
#include "screen_pictures.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

const char kCache[] = "/mnt/disk/cache/";
const std::string kModeOn("REQ_USBMODE\n1\n\x1a\n");
const std::string kModeOff("REQ_USBMODE\n0\n\x1a\n");
const std::string kGetUsers("GETUSERS\n\x1a\n");

constexpr uint32_t kRed = 0xE02020, kGreen = 0x20C040, kBlue = 0x2040E0;
bool shows_red(const sim::Image &img) { return shows_colour_1024x768(img, kRed); }
bool shows_green(const sim::Image &img) { return shows_colour_1024x768(img, kGreen); }
bool shows_blue(const sim::Image &img) { return shows_colour_1024x768(img, kBlue); }

// The information screen of output code 1: its frame at (112, 88) on a white fill.
bool shows_info_screen_code1(const sim::Image &img) {
    return img.width == 1024 && img.at(50, 50) == 0xFFFFFF && img.at(112 + 400, 88 + 590) != 0xFFFFFF;
}

class UsbMode : public RunningReceiver {
  protected:
    std::string cache(const std::string &name) const { return box.path(kCache + name); }

    // Picture n as the writer leaves it: the file first, then its marker.
    void write_picture(int n, const std::vector<uint8_t> &bytes) {
        write_bytes(cache(std::to_string(n) + ".jpg"), bytes);
        box.touch(kCache + std::to_string(n) + ".0");
    }
    void write_picture(int n, uint32_t rgb) { write_picture(n, solid_jpeg(rgb, 1024, 768)); }

    void start_sequence() {
        box.touch(std::string(kCache) + "0usbstart");
        ASSERT_EQ(kModeOn, box.read_message(kWait)) << box.output();
    }

    size_t count(const std::string &text, const std::string &what) const {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
};

TEST_F(UsbMode, PicturesShowInTurnAndTheEndOfTheSequenceBringsTheInformationScreenBack) {
    start_sequence();
    EXPECT_TRUE(fs::exists(box.path("/tmp/usbpic")));
    EXPECT_TRUE(box.await_exists("/tmp/usbpic_req", true, kWait));

    write_picture(1, kRed);
    EXPECT_TRUE(box.await_screen(shows_red, kWait)) << box.output();
    write_picture(2, kGreen);
    EXPECT_TRUE(box.await_screen(shows_green, kWait)) << box.output();

    fs::remove(cache("0usbstart"));
    EXPECT_EQ(kModeOff, box.read_message(kWait));
    EXPECT_EQ(kGetUsers, box.read_message(kWait)) << "a fresh presenter list is asked for";
    EXPECT_TRUE(box.await_screen(shows_info_screen_code1, kWait));
    EXPECT_FALSE(fs::exists(box.path("/tmp/usbpic")));
    EXPECT_TRUE(box.await_in_dir("/tmp", [&] { return count("\n" + box.commands(), "\nusb_device.sh") == 2; }, kWait))
        << "start-up, then the end of the mode:\n" << box.commands();

    // A new sequence is noticed by the watcher started again, and numbers from 1 again.
    for (const char *name : {"1.jpg", "1.0", "2.jpg", "2.0"}) fs::remove(cache(name));
    start_sequence();
    write_picture(1, kBlue);
    EXPECT_TRUE(box.await_screen(shows_blue, kWait)) << box.output();
}

TEST_F(UsbMode, OnlyTheNextNumberCounts) {
    start_sequence();
    write_picture(2, kGreen); // its marker comes before picture 1's
    EXPECT_TRUE(box.run_passes(3, kWait).empty());
    EXPECT_EQ(std::string::npos, box.output().find("2.jpg")) << "picture 2 waits for picture 1";
    write_picture(1, kRed);
    EXPECT_TRUE(box.await_text("/out.log", "show jpegfile /mnt/disk/cache/2.jpg", kWait));
    EXPECT_TRUE(box.await_screen(shows_green, kWait));
    std::string out = box.output();
    EXPECT_LT(out.find("/mnt/disk/cache/1.jpg"), out.find("/mnt/disk/cache/2.jpg"));
}

TEST_F(UsbMode, ThirtiethPictureRemountsTheVolume) {
    start_sequence();
    std::vector<uint8_t> small = solid_jpeg(kGreen, 64, 64);
    for (int n = 1; n <= 29; ++n) write_picture(n, small);
    ASSERT_TRUE(box.await_text("/out.log", "show jpegfile /mnt/disk/cache/29.jpg", kWait));
    EXPECT_EQ(std::string::npos, box.commands().find("umount")) << "29 pictures are not yet 30";

    write_picture(30, small);
    ASSERT_TRUE(box.await_text("/tmp/commands.log", "mount -t vfat", kWait)) << box.output();
    std::string commands = box.commands();
    std::string umount = "umount " + box.path("/mnt/disk") + "\n";
    std::string mount = "mount -t vfat -o sync " + box.path("/dev/loop/0") + " " + box.path("/mnt/disk") + "\n";
    ASSERT_NE(std::string::npos, commands.find(umount)) << commands;
    EXPECT_LT(commands.find(umount), commands.find(mount)) << "unmounted, then mounted";

    // The count starts again: 29 more pictures do not remount.
    for (int n = 31; n <= 59; ++n) write_picture(n, small);
    ASSERT_TRUE(box.await_text("/out.log", "show jpegfile /mnt/disk/cache/59.jpg", kWait));
    EXPECT_EQ(1u, count(box.commands(), umount));
}

TEST_F(UsbMode, SequenceSilentForTenSecondsAfterAPictureEnds) {
    start_sequence();
    write_picture(1, kRed);
    EXPECT_EQ(kModeOff, box.read_message(kWait)) << "no new picture for more than 10 seconds";
    EXPECT_EQ(kGetUsers, box.read_message(kWait));
    EXPECT_TRUE(box.await_text("/out.log", "time out!!!", kWait));
    EXPECT_TRUE(fs::exists(cache("0usbstart"))) << "the writer's entry is left alone";
}

TEST_F(UsbMode, PresenterShownKeepsTheUsbVolumeAway) {
    ASSERT_TRUE(box.send("GETUSERS\n000\nalice\n10.0.0.5\nPlaying\nx\n\x1a\n"));
    ASSERT_TRUE(box.run_passes(1, kWait).empty()) << "the list is taken";
    box.touch(std::string(kCache) + "0usbstart");
    ASSERT_TRUE(box.await_text("/tmp/commands.log", "remove_usb_device.sh", kWait));
    EXPECT_FALSE(fs::exists(box.path("/tmp/usbpic")));

    // The watcher keeps looking: once nobody is shown, the mode is asked for.
    ASSERT_TRUE(box.send("GETUSERS\n000\nalice\n10.0.0.5\nQueued\nx\n\x1a\n"));
    EXPECT_EQ(kModeOn, box.read_message(kWait));
}

TEST_F(UsbMode, UnusablePicturesAreSkippedAndTheNextOneShows) {
    start_sequence();
    write_bytes(cache("1.jpg"), {'n', 'o', 't', ' ', 'a', ' ', 'J', 'P', 'E', 'G'});
    box.touch(std::string(kCache) + "1.0");
    write_picture(2, std::vector<uint8_t>{});
    fs::create_directory(cache("3.jpg"));
    box.touch(std::string(kCache) + "3.0");
    std::vector<uint8_t> big = solid_jpeg(kBlue, 1024, 768);
    big.resize(5 * 1024 * 1024); // a picture followed by 5 MiB of nothing
    write_picture(4, big);
    write_picture(5, kGreen);
    EXPECT_TRUE(box.await_screen(shows_green, kWait)) << box.output();
    EXPECT_TRUE(box.await_text("/out.log", "show jpegfile /mnt/disk/cache/4.jpg pfilelen 1048576", kWait))
        << "cut to 1 MiB";
}

TEST_F(UsbMode, VolumeGoneForMoreThanHundredPassesEndsTheMode) {
    start_sequence();
    fs::rename(box.path("/mnt/disk/cache"), box.path("/mnt/disk/elsewhere"));
    std::vector<std::string> others = box.run_passes(105, kWait);
    ASSERT_EQ(2u, others.size());
    EXPECT_EQ(kModeOff, others[0]);
    EXPECT_EQ(kGetUsers, others[1]);

    // The watcher is back and finds the sequence again once the volume is.
    fs::rename(box.path("/mnt/disk/elsewhere"), box.path("/mnt/disk/cache"));
    EXPECT_EQ(kModeOn, box.read_message(kWait));
    EXPECT_TRUE(box.await_text("/out.log", "usb disk crash!!!???", kWait));
}

// A "/tmp/usbpic" from an earlier run: the receiver starts in the mode while its watcher runs, and the mode
// ends at once for want of a sequence.
class UsbLeftOver : public UsbMode {
    void SetUp() override {
        // The watchers' requests in the commands log: a touch that logs itself, then does its work.
        std::ofstream(box.path("/standins/touch")) << "#!/bin/sh\necho \"touch $*\" >> \"$BOX_ROOT/tmp/commands.log\"\n"
                                                      "exec /usr/bin/touch \"$@\"\n";
        fs::permissions(box.path("/standins/touch"), fs::perms::owner_all);
        box.touch("/tmp/usbpic");
        start({"-w", "1"});
    }

  protected:
    size_t requests() const { return count(box.commands(), "touch " + box.path("/tmp/usbpic") + "\n"); }
};

TEST_F(UsbLeftOver, ModeItEndsStartsNoSecondWatcher) {
    ASSERT_TRUE(box.await_exists("/tmp/usbpic", false, kWait)) << "no sequence: the mode ends";
    // The end step runs on the pass after the scan; two passes later it is done, whatever the daemon heard.
    box.run_passes(2, kWait);
    ASSERT_EQ(0u, requests());

    start_sequence();
    write_picture(1, kRed);
    // Ten seconds without a picture: any second watcher has looked at the running sequence many times.
    EXPECT_EQ(kModeOff, box.read_message(kWait)) << box.output();
    EXPECT_EQ(kGetUsers, box.read_message(kWait));
    // The watcher the end starts asks again for the sequence still running; by then every earlier one is done.
    EXPECT_EQ(kModeOn, box.read_message(kWait));
    EXPECT_EQ(2u, requests()) << "one watcher before the mode, one after it:\n" << box.commands();
}

class UsbVolume : public RunningReceiver {
    void SetUp() override {}
};

TEST_F(UsbVolume, MissingVolumeIsWaitedFor) {
    fs::remove_all(box.path("/mnt/disk"));
    start({"-w", "1"});
    fs::create_directories(box.path("/mnt/disk/cache"));
    box.touch("/mnt/disk/cache/0usbstart");
    EXPECT_EQ(kModeOn, box.read_message(kWait));
}

} // namespace
