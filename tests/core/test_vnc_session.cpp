// The session slots and their listen ports, and a set-up whose READY cannot be delivered.
#include "capture.h"
#include "state.h"
#include "presenters.h"
#include "vnc_session.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The slot tables are globals shared by the tests in this process, so each slot test empties them
// before it starts and, where it leaves slots taken, again at its end.
void free_all_slots() {
    for (int i = 0; i < SESSION_SLOT_COUNT; ++i) free_used_port(listenPort[i]);
}

TEST(SessionSlots, GetPortTakesTheFirstFreeSlotAndNothingWhenAllAreTaken) {
    free_all_slots();
    // With slots 0 and 2 taken, the calls must hand out 1, then 3, then 4, which is one past the
    // last slot and marks none as used.
    used_port[0] = used_port[2] = 1;
    EXPECT_EQ(1, get_port());
    EXPECT_EQ(1, used_port[1]);
    EXPECT_EQ(3, get_port());
    EXPECT_EQ(4, get_port()) << "all four taken";
    EXPECT_EQ(65013, listenPort[4]);
    for (int i = 0; i < SESSION_SLOT_COUNT; ++i) EXPECT_EQ(1, used_port[i]);
    free_all_slots();
}

TEST(SessionSlots, FreeingAPortEmptiesItsSlotOnlyAndTheFifthPortFreesNothing) {
    free_all_slots();
    for (int i = 0; i < SESSION_SLOT_COUNT; ++i) {
        used_port[i] = 1;
        present_pos[i] = i;
    }
    // 65013 is listenPort[4], which has no slot behind it, so the four flags must stay set.
    free_used_port(65013);
    for (int i = 0; i < SESSION_SLOT_COUNT; ++i) EXPECT_EQ(1, used_port[i]);
    free_used_port(65011);
    EXPECT_EQ(0, used_port[2]);
    EXPECT_EQ(-1, present_pos[2]);
    EXPECT_EQ(1, used_port[1]);
    EXPECT_EQ(1, present_pos[1]);
    free_all_slots();
}

TEST(SessionSlots, WaitCounterWrapsAfterTen) {
    vnc_wait_time = 0;
    for (int i = 1; i <= 10; ++i) {
        EXPECT_EQ(0, vnc_call_back());
        EXPECT_EQ(i, vnc_wait_time);
    }
    // Ten calls have taken the counter from 0 to 10; the eleventh puts it back to 0.
    vnc_call_back();
    EXPECT_EQ(0, vnc_wait_time);
}

TEST(SessionSetUp, UndeliveredReadyFailsWithoutListening) {
    int fds[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
    close(fds[1]); // the daemon has gone: the write fails
    // Without this, writing to the closed pair would kill the test process instead of returning an
    // error to vnc_new.
    signal(SIGPIPE, SIG_IGN);
    Capture err(2);
    EXPECT_EQ(-1, vnc_new(fds[0], 0, 4, "Alice", "127.0.0.1", 65002));
    EXPECT_NE(std::string::npos, err.text().find("socket write:")) << err.text();
    EXPECT_EQ(std::string::npos, err.text().find("before rfbInitClient")) << "the library is not started";
    EXPECT_EQ(0, disp_userno);
    close(fds[0]);
}

} // namespace
