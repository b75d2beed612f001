// Input event devices under the box root: a FIFO stands for a device, sysfs names it.
#include "input_dev.h"
#include "test_box.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds an input device out of a FIFO and two sysfs text files, then opens it, asks its name and
// version, and passes one event through it. The second test takes parts away to see the calls
// fail.
TEST(InputDevice, FifoWithSysfsNameServesEvents) {
    const std::string &root = test_box_root();
    std::filesystem::create_directories(root + "/dev/input");
    std::filesystem::create_directories(root + "/sys/class/input/event3/device/id");
    std::ofstream(root + "/sys/class/input/event3/device/name") << "rmtctl\n";
    std::ofstream(root + "/sys/class/input/event3/device/id/version") << "0001\n";
    // mkfifo fails if the path exists, so each test that makes a FIFO uses an event number of its
    // own.
    ASSERT_EQ(0, mkfifo((root + "/dev/input/event3").c_str(), 0600));

    // A blocking read-only open of a FIFO waits for a writer, and none exists yet. With this
    // reader in place, the later O_WRONLY open returns at once.
    int fd = input_open(3, O_NONBLOCK);
    ASSERT_GE(fd, 0);
    char name[256] = "Unknown";
    ASSERT_EQ(0, input_get_name(fd, 3, name, sizeof name));
    EXPECT_STREQ("rmtctl", name);
    int version = 0;
    // "0001" is 1 in octal, decimal and hexadecimal alike, so this does not pin down the base.
    ASSERT_EQ(0, input_get_version(fd, 3, &version));
    EXPECT_EQ(1, version);

    int writer = open((root + "/dev/input/event3").c_str(), O_WRONLY);
    struct input_event sent {};
    sent.type = EV_KEY;
    sent.code = KEY_OK;
    sent.value = 1;
    ASSERT_EQ((ssize_t)sizeof sent, write(writer, &sent, sizeof sent));
    struct input_event got {};
    EXPECT_EQ((long)sizeof got, input_read_event(fd, &got));
    EXPECT_EQ(EV_KEY, got.type);
    EXPECT_EQ(KEY_OK, got.code);
    EXPECT_EQ(1, got.value);
    close(writer);
    close(fd);
}

TEST(InputDevice, MissingDeviceAndMissingNameFail) {
    EXPECT_LT(input_open(7, 0), 0);
    const std::string &root = test_box_root();
    std::filesystem::create_directories(root + "/dev/input");
    ASSERT_EQ(0, mkfifo((root + "/dev/input/event5").c_str(), 0600));
    int fd = input_open(5, O_NONBLOCK);
    ASSERT_GE(fd, 0);
    char name[16] = "Unknown";
    EXPECT_NE(0, input_get_name(fd, 5, name, sizeof name));
    EXPECT_STREQ("Unknown", name) << "left as it was";
    close(fd);
}

} // namespace
