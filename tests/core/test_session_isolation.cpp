// A presenter whose PC misbehaves holds up neither the other presenters nor the daemon: with one PC in a quarter
// showing a small change whenever asked, a second presenter's PC in turn never connects, falls silent half way
// through an update, sends whole pictures over a slow link, or never reads what the receiver writes. Meanwhile
// the first PC's updates keep being taken and the daemon's echoes answered, and the faulty session ends as it
// always has. The bounds are generous (a loaded machine, the box build under qemu); a receiver that serves
// every PC from one thread misses them by seconds.
#include "presenter_faults.h"
#include "running_receiver.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

const std::string kInfo = "GETINFO\n100\n20\n130\n5\nroom\n6\n2\n10.1.2.3\n0\n4711\n0\nhello\n0\n77\n\x1a\n";
const std::string kList = "GETUSERS\n000\nAnn\n127.0.0.1\nQueued\nx\nBob\n127.0.0.1\nQueued\nx\n\x1a\n";
const std::string kEcho = "226\nECHO\n\x1a\n";
const std::string kBobExit = "VNCEXIT\nBob\n127.0.0.1\n\x1a\n";

// How long each fault is watched, and what must hold in every second of it.
constexpr int kWatchedSeconds = 3;
constexpr int kLeastUpdatesPerSecond = 10;
constexpr double kEchoBoundS = 1.0;

class SessionIsolation : public RunningReceiver, public ::testing::WithParamInterface<PcFault> {
  protected:
    void SetUp() override {
        RunningReceiver::SetUp();
        box.send(kInfo + kList + "ACTUSER\nAnn\n127.0.0.1\nP1\nx\n\x1a\n");
        ASSERT_EQ("READY\n65002\n0\nAnn\n127.0.0.1\n\x1a\n", box.read_message(kWait));
        ASSERT_TRUE(ann.start(65002, 512, 384, 50));
        ASSERT_TRUE(ann_is_served()) << box.output();
    }

    bool ann_is_served() {
        double start = steady_s();
        while (steady_s() - start < kWait) {
            if (ann.requests_between(start, start + kWait) >= 3) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // While the fault lasts: the daemon's echoes each answered within the bound, and Ann's updates taken at
    // the least rate in every whole second.
    void expect_others_served() {
        double start = steady_s();
        while (steady_s() - start < kWatchedSeconds) {
            box.send("106\nx\n\x1a\n");
            double asked = steady_s();
            EXPECT_EQ(kEcho, box.read_message(kWait)) << "the daemon is answered";
            EXPECT_LT(steady_s() - asked, kEchoBoundS) << "the echo within the bound";
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        for (int s = 0; s < kWatchedSeconds; ++s)
            EXPECT_GE(ann.requests_between(start + s, start + s + 1), kLeastUpdatesPerSecond)
                << "Ann's updates taken in second " << s << " of the fault";
    }

    ResponsivePc ann;
};

TEST_P(SessionIsolation, OthersAreServedWhileOnePcMisbehavesAndItsSessionEndsAsBefore) {
    PcFault fault = GetParam();
    box.send("ACTUSER\nBob\n127.0.0.1\nP2\nx\n\x1a\n");
    ASSERT_EQ("READY\n65010\n1\nBob\n127.0.0.1\n\x1a\n", box.read_message(kWait));
    auto bob = std::make_unique<FaultyPc>();
    ASSERT_TRUE(bob->begin(fault, 65010, 512, 384));
    expect_others_served();
    switch (fault) {
    case PcFault::never_connects:
        EXPECT_EQ("EXITERROR\nBob\n127.0.0.1\n1\n vnc_new faile!!!!\n\x1a\n", box.read_message(kWait))
            << "the start fails after its wait, as ever";
        break;
    case PcFault::slow_link:
        box.send("CLOSEUSER\nBob\n127.0.0.1\nx\n\x1a\n");
        EXPECT_EQ(kBobExit, box.read_message(kWait)) << "a slow session still ends when asked";
        break;
    case PcFault::silent_half_way:
    case PcFault::never_reads:
        EXPECT_EQ(kBobExit, box.read_message(kWait)) << "the stalled session is ended";
        break;
    }
    bob.reset();
    EXPECT_TRUE(ann_is_served()) << "Ann's session goes on";
}

std::string case_name(const ::testing::TestParamInfo<PcFault> &info) {
    static const char *const kNames[] = {"NeverConnects", "SilentHalfWay", "SlowLink", "NeverReads"};
    return kNames[(int)info.param];
}

INSTANTIATE_TEST_SUITE_P(Faults, SessionIsolation,
                         ::testing::Values(PcFault::never_connects, PcFault::silent_half_way, PcFault::slow_link,
                                           PcFault::never_reads),
                         case_name);

} // namespace
