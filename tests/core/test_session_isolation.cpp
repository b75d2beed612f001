// A presenter whose PC misbehaves holds up neither the other presenters nor the daemon: with one PC in a quarter
// showing a small change whenever asked, a second presenter's PC in turn never connects, falls silent half way
// through an update, sends whole pictures over a slow link, or never reads what the receiver writes. Meanwhile
// the first PC's updates keep being taken and the daemon's echoes answered, and the faulty session ends as it
// always has. The bounds are generous (a loaded machine, the box build under qemu); a receiver that serves
// every PC from one thread misses them by seconds.
#include "jpeg_fixture.h"
#include "rfb_server.h"
#include "running_receiver.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <turbojpeg.h>

namespace {

const std::string kInfo = "GETINFO\n100\n20\n130\n5\nroom\n6\n2\n10.1.2.3\n0\n4711\n0\nhello\n0\n77\n\x1a\n";
const std::string kList = "GETUSERS\n000\nAnn\n127.0.0.1\nQueued\nx\nBob\n127.0.0.1\nQueued\nx\n\x1a\n";
const std::string kEcho = "226\nECHO\n\x1a\n";

// How long each fault is watched, and what must hold in every second of it.
constexpr int kWatchedSeconds = 3;
constexpr int kLeastUpdatesPerSecond = 10;
constexpr double kEchoBoundS = 1.0;

double steady_s() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

enum class Fault { never_connects, silent_half_way, slow_link, never_reads };

struct FaultCase {
    const char *name;
    Fault fault;
};

class SessionIsolation : public RunningReceiver, public ::testing::WithParamInterface<FaultCase> {
  protected:
    void SetUp() override {
        RunningReceiver::SetUp();
        box.send(kInfo + kList + "ACTUSER\nAnn\n127.0.0.1\nP1\nx\n\x1a\n");
        ASSERT_EQ("READY\n65002\n0\nAnn\n127.0.0.1\n\x1a\n", box.read_message(kWait));
        ASSERT_TRUE(ann.connect_from("127.0.0.1", 65002));
        ASSERT_TRUE(ann.handshake(512, 384));
        ann_thread = std::thread([this] {
            ann.answer_requests(50, stop, [this](double, double next_request) {
                std::lock_guard<std::mutex> lock(mutex);
                requests.push_back(next_request);
            });
        });
        ASSERT_TRUE(ann_is_served(kWait)) << box.output();
    }
    void TearDown() override {
        stop = true;
        if (ann_thread.joinable()) ann_thread.join();
        if (bob_thread.joinable()) bob_thread.join();
        RunningReceiver::TearDown();
    }

    size_t requests_since(double t) {
        std::lock_guard<std::mutex> lock(mutex);
        return (size_t)std::count_if(requests.begin(), requests.end(), [t](double r) { return r >= t; });
    }
    bool ann_is_served(double seconds) {
        double start = steady_s();
        while (steady_s() - start < seconds) {
            if (requests_since(start) >= 3) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Bob's activation, up to his READY.
    void activate_bob() {
        box.send("ACTUSER\nBob\n127.0.0.1\nP2\nx\n\x1a\n");
        ASSERT_EQ("READY\n65010\n1\nBob\n127.0.0.1\n\x1a\n", box.read_message(kWait));
    }
    void connect_bob(bool small_receive_buffer) {
        if (small_receive_buffer) bob.shrink_receive_buffer();
        ASSERT_TRUE(bob.connect_from("127.0.0.1", 65010));
        ASSERT_TRUE(bob.handshake(512, 384));
    }

    // While the fault lasts: the daemon's echoes each answered within the bound, and Ann's updates taken at
    // the least rate in every whole second.
    void expect_others_served() {
        double start = steady_s();
        while (steady_s() - start < kWatchedSeconds) {
            box.send("106\nx\n\x1a\n");
            double asked = steady_s();
            EXPECT_EQ(kEcho, box.read_message(kEchoBoundS * 5)) << "the daemon is answered";
            EXPECT_LT(steady_s() - asked, kEchoBoundS) << "the echo within the bound";
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        std::lock_guard<std::mutex> lock(mutex);
        for (int s = 0; s < kWatchedSeconds; ++s) {
            double from = start + s, to = from + 1;
            long n = std::count_if(requests.begin(), requests.end(), [&](double r) { return r >= from && r < to; });
            EXPECT_GE(n, kLeastUpdatesPerSecond) << "Ann's updates taken in second " << s << " of the fault";
        }
    }

    RfbServer ann, bob;
    std::thread ann_thread, bob_thread;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::vector<double> requests; // when each of Ann's next requests came
};

TEST_P(SessionIsolation, OthersAreServedWhileOnePcMisbehavesAndItsSessionEndsAsBefore) {
    const std::string bob_exit = "VNCEXIT\nBob\n127.0.0.1\n\x1a\n";
    switch (GetParam().fault) {
    case Fault::never_connects:
        activate_bob();
        expect_others_served();
        EXPECT_EQ("EXITERROR\nBob\n127.0.0.1\n1\n vnc_new faile!!!!\n\x1a\n", box.read_message(kWait))
            << "the start fails after its wait, as ever";
        break;
    case Fault::silent_half_way:
        activate_bob();
        connect_bob(false);
        ASSERT_TRUE(bob.send_half_update(256, 256));
        expect_others_served();
        EXPECT_EQ(bob_exit, box.read_message(kWait)) << "the stalled session is ended";
        break;
    case Fault::slow_link: {
        activate_bob();
        connect_bob(false);
        std::vector<uint8_t> photo = gradient_jpeg(512, 384, TJSAMP_420);
        bob_thread = std::thread([&, photo] { bob.trickle_pictures(512, 384, photo, 100 * 1000, stop); });
        expect_others_served();
        box.send("CLOSEUSER\nBob\n127.0.0.1\nx\n\x1a\n");
        EXPECT_EQ(bob_exit, box.read_message(kWait)) << "a slow session still ends when asked";
        break;
    }
    case Fault::never_reads:
        activate_bob();
        connect_bob(true);
        bob_thread = std::thread([this] { bob.flood_empty_updates(stop); });
        expect_others_served();
        EXPECT_EQ(bob_exit, box.read_message(kWait)) << "a PC that takes nothing is ended";
        break;
    }
    EXPECT_TRUE(ann_is_served(kWait)) << "Ann's session goes on";
}

INSTANTIATE_TEST_SUITE_P(Faults, SessionIsolation,
                         ::testing::Values(FaultCase{"NeverConnects", Fault::never_connects},
                                           FaultCase{"SilentHalfWay", Fault::silent_half_way},
                                           FaultCase{"SlowLink", Fault::slow_link},
                                           FaultCase{"NeverReads", Fault::never_reads}),
                         [](const ::testing::TestParamInfo<FaultCase> &info) { return std::string(info.param.name); });

} // namespace
