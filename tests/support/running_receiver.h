// A test with the real zelvnc running on its own box at output code 1 (1024 x 768), its start-up complete
// and a test daemon connected; ended by the shut-down marker unless the test ended it.
#ifndef RUNNING_RECEIVER_H
#define RUNNING_RECEIVER_H

#include "receiver_process.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

class RunningReceiver : public ::testing::Test {
  protected:
    static constexpr double kStart = 60; // seconds: generous for the box build under qemu
    static constexpr double kWait = 30;

    void SetUp() override { start({"-w", "1"}); }
    void TearDown() override {
        if (box.pid() < 0) return;
        box.touch("/tmp/11");
        EXPECT_EQ(0, box.wait_exit(kWait)) << "the receiver kept running:\n" << box.output();
    }

    // Starts the receiver and waits until its first pass asks the daemon for information.
    void start(const std::vector<std::string> &args) {
        box.start(args);
        ASSERT_TRUE(box.wait_for_socket(kStart)) << box.output();
        ASSERT_TRUE(box.connect_daemon());
        ASSERT_EQ(std::string("GETINFO\n\x1a\n"), box.read_message(kWait)) << "start-up is complete";
    }

    ReceiverProcess box;
};

#endif
