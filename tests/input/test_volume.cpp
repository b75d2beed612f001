// The volume and mute, in-process: the codec registers written through a logging i2c.v5t, the mixer of the
// simulated box.
#include "sim_probe.h"
#include "test_box.h"
#include "volume.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace {

// Runs the mute and volume functions inside the test process. They change the shared `volume` and
// start i2c.v5t, which SetUp replaces with a script that logs its arguments.
class Volume : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string &root = test_box_root();
        std::filesystem::create_directories(root + "/standins");
        std::filesystem::create_directories(root + "/dev");
        std::filesystem::create_directories(root + "/tmp");
        std::ofstream(root + "/standins/i2c.v5t") << "#!/bin/sh\necho \"i2c.v5t $*\" >> \"$BOX_ROOT/tmp/i2c.log\"\n";
        std::filesystem::permissions(root + "/standins/i2c.v5t", std::filesystem::perms::owner_all);
        std::ofstream(root + "/dev/mixer").flush();
        std::filesystem::remove(root + "/tmp/i2c.log");
        // Static, so it is built once from the PATH found at the first test; later tests set the
        // same value again and the directory is not added twice.
        static const std::string path = root + "/standins:" + std::getenv("PATH");
        setenv("PATH", path.c_str(), 1);
    }

    // Returns the commands since the last call and removes the file, so each check sees only its
    // own step.
    static std::string log() {
        std::ifstream f(test_box_root() + "/tmp/i2c.log");
        std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        std::filesystem::remove(test_box_root() + "/tmp/i2c.log");
        return text;
    }
};

// Mute writes 0 to the output registers, unmute the saved volume on the scale volume * 124 / 100, always
// as two hex digits; the mixer takes the volume in its second byte.
TEST_F(Volume, MuteAndUnmuteWriteTheOutputRegistersOnTheirOwnScale) {
    const struct {
        int volume;
        // Whole-number division drops the rest: 57 * 124 / 100 = 70 = 0x46, and 10 gives 12 =
        // 0x0c.
        const char *unmuted;
    } cases[] = {{57, "0x46"}, {100, "0x7c"}, {10, "0x0c"}, {1, "0x01"}};
    for (const auto &c : cases) {
        volume = c.volume;
        mute_state mute;
        toggle_mute(mute);
        EXPECT_EQ(0, volume);
        EXPECT_EQ(0, sim_probe::mixer_volume());
        EXPECT_EQ("i2c.v5t 0x1A 0x51 0x00\ni2c.v5t 0x1A 0x53 0x00\n", log()) << c.volume;
        toggle_mute(mute);
        EXPECT_EQ(c.volume, volume);
        // Second byte means times 256: 57 gives 14592.
        EXPECT_EQ(c.volume * 256, sim_probe::mixer_volume());
        std::string u = c.unmuted;
        EXPECT_EQ("i2c.v5t 0x1A 0x51 " + u + "\ni2c.v5t 0x1A 0x53 " + u + "\n", log()) << c.volume;
    }
}

TEST_F(Volume, VolumeKeysStayWithinTheRangeAndTheRemotesLeaveMuteFirst) {
    volume = 100;
    // A null mute state steps `volume` as it stands and leaves any mute alone.
    step_volume(+1, nullptr);
    EXPECT_EQ(100, volume);
    volume = 0;
    step_volume(-1, nullptr);
    EXPECT_EQ(0, volume);

    volume = 57;
    mute_state mute;
    toggle_mute(mute);
    step_volume(-1, &mute);
    // Muting had set `volume` to 0; the step first restores 57, then takes one off.
    EXPECT_EQ(56, volume) << "from the saved volume";
    EXPECT_FALSE(mute.muted);
    toggle_mute(mute);
    step_volume(+1, nullptr);
    EXPECT_EQ(1, volume) << "the keyboard's keys step from the muted volume";
    EXPECT_TRUE(mute.muted);
}

} // namespace
