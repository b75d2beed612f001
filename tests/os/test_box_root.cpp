// Paths and shell commands move under the box root.
#include "box_root.h"
#include "test_box.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

// Checks how paths and shell commands are moved under the box root, first by comparing strings and
// then by running a moved command and reading the file it wrote.
TEST(BoxRoot, PathsMoveUnderTheRoot) {
    const std::string &root = test_box_root();
    EXPECT_EQ(root + "/tmp/11", box_path("/tmp/11"));
    EXPECT_EQ("background.jpg", box_path("background.jpg")) << "relative paths stay";
    EXPECT_EQ("", box_path(""));
}

TEST(BoxRoot, EveryAbsoluteWordOfACommandMoves) {
    const std::string &r = test_box_root();
    struct Row {
        const char *command, *expected_after_root;
    };
    // The rows put a path after a space and directly after '>'. The last two hold no absolute
    // path: the slash in ./mu.v5t follows a dot, so the words stay.
    const Row rows[] = {
        {"rm -f /tmp/11", "rm -f @/tmp/11"},
        {"sh /bin/usb_device.sh &", "sh @/bin/usb_device.sh &"},
        {"echo 5 > /tmp/dsp_fd", "echo 5 > @/tmp/dsp_fd"},
        {"echo -n \"Wlanled FastBlinkTime 0\" >/proc/led", "echo -n \"Wlanled FastBlinkTime 0\" >@/proc/led"},
        {"mount -o loop /tmp/a.img /mnt/disk", "mount -o loop @/tmp/a.img @/mnt/disk"},
        {"./mu.v5t b 0x100000 1024x768_c1.422y 1024 1024", "./mu.v5t b 0x100000 1024x768_c1.422y 1024 1024"},
        {"i2c.v5t w 0x1a 0x02 0x79", "i2c.v5t w 0x1a 0x02 0x79"},
    };
    for (const Row &row : rows) {
        std::string want = row.expected_after_root; // '@' stands for the box root
        // Replaces the first '@' until none is left, so the mount row gets two roots. The loop
        // ends only if the root itself holds no '@'.
        for (size_t i; (i = want.find('@')) != std::string::npos;) want.replace(i, 1, r);
        EXPECT_EQ(want, box_command(row.command)) << row.command;
    }
}

TEST(BoxRoot, ShellRunsTheMovedCommand) {
    EXPECT_EQ(0, box_system("echo 42 > /tmp/echoed"));
    std::ifstream f(test_box_root() + "/tmp/echoed");
    // Starting from 0 makes a missing file fail the comparison with 42.
    int v = 0;
    f >> v;
    EXPECT_EQ(42, v);
}

} // namespace
