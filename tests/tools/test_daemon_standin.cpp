// The control-daemon stand-in (tools/daemon_standin) against the real zelvnc: what a developer typing its
// commands relies on, and the exit status a script relies on.
#include "process.h"
#include "receiver_process.h"

#include <gtest/gtest.h>

namespace {

constexpr double kStart = 60; // seconds: generous for the box build under qemu
constexpr double kRun = 90;

class DaemonStandIn : public ::testing::Test {
  protected:
    void SetUp() override {
        box.start({"-w", "1"});
        ASSERT_TRUE(box.wait_for_socket(kStart)) << box.output();
    }

    ProcessResult standin(const std::vector<std::string> &args, const std::string &input = "") {
        std::vector<std::string> argv = box_program("daemon_standin");
        // The name, address and code given here come back in the GETINFO reply that the first test
        // expects.
        argv.insert(argv.end(), {"-s", box.path("/tmp/wps_vnc"), "-n", "Room 7", "-a", "10.0.0.9", "-c", "1234"});
        argv.insert(argv.end(), args.begin(), args.end());
        return run_process(argv, kRun, "", input);
    }

    ReceiverProcess box;
};

TEST_F(DaemonStandIn, CommandLineAnswersTheSettingsRequestAndWaitsForReplies) {
    ProcessResult r = standin({"list Ann=127.0.0.1=Playing Ben=127.0.0.2", "echo", "wait 226", "move 0 3",
                               "wait CHANGE_DISP_OK"});
    EXPECT_EQ(0, r.status) << r.output;
    EXPECT_NE(std::string::npos,
              r.output.find("<- GETINFO\n-> GETINFO 128 0 128 0 Room 7 6 2 10.0.0.9 0 1234 0 - 0 0\n"))
        << r.output;
    // Ben was listed without a state and is sent as Queued, while Ann keeps the one she was given.
    EXPECT_NE(std::string::npos, r.output.find("-> GETUSERS 000 Ann 127.0.0.1 Playing x Ben 127.0.0.2 Queued x\n"));
    EXPECT_NE(std::string::npos, r.output.find("<- 226 ECHO\n-> 270 0 3\n<- CHANGE_DISP_OK\n")) << r.output;
    EXPECT_NE(std::string::npos, box.output().find("Ann\n127.0.0.1\nPlaying\nx\n")) << "the list reached the receiver";
}

TEST_F(DaemonStandIn, StandardInputSkipsABadLineAndEndsAtQuit) {
    ProcessResult r = standin({}, "bogus line\necho hello\nwait 226\nquit\necho never\n");
    // The bad line is reported but does not spoil the exit status, unlike an unknown command on
    // the command line, which ends with 2.
    EXPECT_EQ(0, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("unknown command: bogus")) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("-> 106 hello\n<- 226 ECHO\n")) << r.output;
    EXPECT_EQ(std::string::npos, r.output.find("never")) << "nothing after quit";
}

TEST_F(DaemonStandIn, FailuresAreReportedInTheExitStatus) {
    struct Case {
        const char *condition;
        std::vector<std::string> args;
        int status;
        const char *says;
        // In the second case a valid echo precedes the unknown word and still nothing is sent, so
        // the whole line is checked before connecting. "close Zed" is well formed and fails only
        // once the session is up.
        bool connected; // a command line that is wrong in form is refused before anything is sent
    } cases[] = {
        {"a wait that times out", {"wait NOTHING 1"}, 1, "no NOTHING within 1 s", true},
        {"an unknown command", {"echo", "frobnicate"}, 2, "unknown command: frobnicate", false},
        {"a list entry without address", {"list Ann"}, 2, "NAME=IP[=STATE]: Ann", false},
        {"a presenter given without address and not listed", {"close Zed"}, 2, "Zed is not in the list", true},
    };
    for (const Case &c : cases) {
        ProcessResult r = standin(c.args);
        EXPECT_EQ(c.status, r.status) << c.condition << "\n" << r.output;
        EXPECT_NE(std::string::npos, r.output.find(c.says)) << c.condition << "\n" << r.output;
        // Compared both ways: a refused command line must leave no GETINFO in the log, and the
        // other failures must show one.
        EXPECT_EQ(c.connected, r.output.find("<- GETINFO") != std::string::npos) << c.condition << "\n" << r.output;
    }
}

} // namespace
