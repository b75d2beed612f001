// Reading the daemon's messages: framing, fields, continued reads, and what the information reply and the
// presenter list leave behind. The daemon is the other end of a socket pair.
#include "box_root.h"
#include "capture.h"
#include "commands.h"
#include "control_socket.h"
#include "presenters.h"
#include "protocol.h"
#include "sim_probe.h"
#include "screen.h"
#include "test_box.h"

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <fstream>
#include <pthread.h>
#include <random>
#include <sys/syscall.h>
#include <thread>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

class Protocol : public ::testing::Test {
  protected:
    void SetUp() override {
        sim_probe::reset();
        presenter_table_alloc();
        std::memset(gpj_user, 0, USER_MAX * sizeof(user_entry));
        std::memset(static_cast<void *>(&_osdinfo), 0, sizeof _osdinfo); // its atomic flag is a plain int inside
        NOofUsers = user_count = 0;
        page_no = Focus_no = 0;
        screen_set(SCREEN_OWN); // no screen to draw in these tests (osd_enabled 0)
        screen_inited = 0;
        control_closed = 0;
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
        connection = fds[0];
        daemon = fds[1];
    }
    void TearDown() override {
        close(fds[0]);
        close(fds[1]);
        connection = 0;
    }

    void send(const std::string &bytes) { ASSERT_EQ((ssize_t)bytes.size(), write(daemon, bytes.data(), bytes.size())); }

    // What the receiver has written back, without waiting for more.
    std::string replies() {
        std::string out;
        char buf[4096];
        struct pollfd p = {daemon, POLLIN, 0};
        while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
            ssize_t n = read(daemon, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, (size_t)n);
        }
        return out;
    }

    static std::string info_reply(const std::string &ssid, const std::string &flag, const std::string &flag_text = "") {
        std::string m = "GETINFO\n100\n20\n130\n5\n" + ssid + "\n6\n2\n10.1.2.3\n0\n4711\n0\nhello\n" + flag + "\n";
        if (!flag_text.empty()) m += flag_text + "\n";
        return m + "77\n\x1a\n";
    }

    int fds[2];
    int daemon = -1;
};

TEST_F(Protocol, InformationReplyFillsTheSettingsAndTheScreenInformation) {
    send(info_reply("Room 4", "0"));
    EXPECT_EQ(0, handle_read_sock());
    EXPECT_EQ(100, Contrast);
    EXPECT_EQ(20, Brightness);
    EXPECT_EQ(130, Saturation);
    EXPECT_EQ(5, Hue);
    EXPECT_STREQ("Room 4", _osdinfo.ssid);
    EXPECT_STREQ("Room 4", tmp_SSID);
    EXPECT_STREQ("6", Channel);
    EXPECT_STREQ("WPA", Encryption);
    EXPECT_STREQ("10.1.2.3", _osdinfo.ip);
    EXPECT_STREQ("4711", _osdinfo.code);
    EXPECT_EQ(0, _osdinfo.admin);
    EXPECT_STREQ("hello", _osdinfo.info_text);
    EXPECT_EQ(77, _osdinfo.info_value);
    EXPECT_STREQ(FIXED_IP_TEXT, _osdinfo.fixed_ip);
    EXPECT_EQ(1, screen_inited);
    EXPECT_EQ("", replies()) << "no reply to an information reply";
}

TEST_F(Protocol, FieldThirteenOfOneBringsItsText) {
    send(info_reply("net", "1", "extra text"));
    EXPECT_EQ(0, handle_read_sock());
    EXPECT_STREQ("extra text", _osdinfo.info_flag_text);
    EXPECT_EQ(77, _osdinfo.info_value);
}

TEST_F(Protocol, EmptyFieldsAreSkippedAndTheLaterFieldsMoveUp) {
    const struct {
        const char *condition;
        const char *after_hue; // the reply from its network name on
        const char *ssid, *channel, *encryption, *ip;
        int code_hidden;
    } rows[] = {
        // The channel becomes the name, and every later field lands one place early.
        {"empty network name", "\n6\n2\n10.1.2.3\n0\n4711\n0\nhello\n0\n77\n", "6", "2", "None", "0", 4711},
        // A whole run of empty fields is skipped, not just the first: the security code becomes the name, and
        // the address the channel, cut to its width.
        {"empty network name and channel", "\n\n2\n10.1.2.3\n0\n4711\n0\nhello\n0\n77\n5\n", "2", "10.1", "None",
         "4711", 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.condition);
        send(std::string("GETINFO\n100\n20\n130\n5\n") + r.after_hue + "\x1a\n");
        handle_read_sock();
        EXPECT_STREQ(r.ssid, _osdinfo.ssid);
        EXPECT_STREQ(r.channel, Channel);
        EXPECT_STREQ(r.encryption, Encryption);
        EXPECT_STREQ(r.ip, _osdinfo.ip);
        EXPECT_EQ(r.code_hidden, _osdinfo.code_hidden);
    }
}

TEST_F(Protocol, AdministratorModeClearsTheCode) {
    send("getinfo\n1\n2\n3\n4\nnet\n0\n1\n10.0.0.1\n0\nSECRET\n1\nt\n0\n0\n\x1a\n");
    handle_read_sock();
    EXPECT_EQ(1, admin_mode) << "a lower-case word is the same word";
    EXPECT_EQ(1, _osdinfo.admin);
    EXPECT_EQ(0, std::memcmp(_osdinfo.code, std::string(OSD_TEXT_LEN, '\0').data(), OSD_TEXT_LEN));
    EXPECT_STREQ("", Channel) << "channel 0 is emptied";
    EXPECT_STREQ("WEP", Encryption);
}

TEST_F(Protocol, MissingInformationFieldsAreAwaitedFromTheNextWrite) {
    // The terminator ends the first read; the reply goes on in a later write.
    send("GETINFO\n10\n20\n\x1a\n");
    send("5\nlate net\n6\n1\n10.9.9.9\n0\nC0DE\n0\nx\n0\n1\n\x1a\n");
    EXPECT_EQ(0, handle_read_sock());
    EXPECT_EQ(10, Contrast);
    EXPECT_EQ(20, Brightness);
    EXPECT_EQ(0, Saturation) << "the terminator read where a number was due";
    EXPECT_EQ(5, Hue);
    EXPECT_STREQ("late net", _osdinfo.ssid);
    EXPECT_STREQ("C0DE", _osdinfo.code);
}

TEST_F(Protocol, InformationReplyCutShortIsAbandonedWhenTheDaemonGoes) {
    send("GETINFO\n10\n20\n");
    shutdown(daemon, SHUT_WR);
    EXPECT_EQ(-1, handle_read_sock());
    EXPECT_EQ(20, Brightness) << "what arrived stays";
    EXPECT_EQ(0, screen_inited);
}

TEST_F(Protocol, EchoIsAnsweredWhateverItsField) {
    send("106\nanything at all\n\x1a\n");
    EXPECT_EQ(0, handle_read_sock());
    EXPECT_EQ(std::string("226\nECHO\n\x1a\n"), replies());
}

TEST_F(Protocol, MessagesWithoutAWordWeKnowAreIgnored) {
    const std::string cases[] = {"\x1a\n", "HELLO\nthere\n\x1a\n", "\n\n\n\x1a\n"};
    for (const std::string &c : cases) {
        send(c);
        EXPECT_EQ(0, handle_read_sock()) << c;
    }
    EXPECT_EQ("", replies());
}

TEST_F(Protocol, LongMessageWithoutTerminatorIsHandledInTwoParts) {
    std::string body(MSG_MAX - 4, 'x');
    send("106\n" + body + "\n\x1a\n"); // the first MSG_MAX bytes end inside the field
    EXPECT_EQ(0, handle_read_sock());
    EXPECT_EQ(std::string("226\nECHO\n\x1a\n"), replies());
    EXPECT_EQ(0, handle_read_sock()) << "the rest is read as the next message, and ignored";
    EXPECT_EQ("", replies());
}

TEST_F(Protocol, ClosedDaemonGivesOneAndIsNoticed) {
    shutdown(daemon, SHUT_WR);
    EXPECT_EQ(1, handle_read_sock());
    EXPECT_EQ(1, control_closed);
}

std::string records(int n, const std::string &prefix = "Presenter ") {
    std::string m;
    for (int i = 0; i < n; ++i)
        m += prefix + std::to_string(i) + "\n10.0.0." + std::to_string(i % 250) + "\n" + (i == 2 ? "Playing" : "Queued") +
             "\nx\n";
    return m + "\x1a\n";
}

std::string list_message(const std::string &status, int n) { return "GETUSERS\n" + status + "\n" + records(n); }

TEST_F(Protocol, PresenterListsReplaceTheTableWhole) {
    send(list_message("000", 7));
    handle_read_sock();
    EXPECT_EQ(7, NOofUsers);
    EXPECT_STREQ("Presenter 6", gpj_user[6].login_name);
    EXPECT_STREQ("Presenter 6", gpj_user[6].disp_name);
    EXPECT_STREQ("Playing", gpj_user[2].state);
    EXPECT_EQ('\0', gpj_user[7].ip[0]);

    send(list_message("000", 3));
    handle_read_sock();
    EXPECT_EQ(3, NOofUsers);
    EXPECT_EQ('\0', gpj_user[3].ip[0]) << "nothing of the longer list remains";
    EXPECT_EQ('\0', gpj_user[6].login_name[0]);

    send(list_message("001", 9));
    handle_read_sock();
    EXPECT_EQ(3, NOofUsers) << "a list whose status is not 000 changes nothing";

    send("GETUSERS\n000\n\x1a\n");
    handle_read_sock();
    EXPECT_EQ(0, NOofUsers) << "an empty list";
    EXPECT_EQ('\0', gpj_user[0].ip[0]);
}

TEST_F(Protocol, ShrinkingListBringsPageAndFocusBack) {
    const struct {
        int before, page, focus, after, page_after, focus_after;
    } rows[] = {
        {13, 2, 0, 5, 0, 0},  // the shown page is gone: back to the first, focus on its first row
        {8, 1, 1, 7, 1, 0},   // the focused row is gone: the last row of the page (7 mod 6 - 1)
        {6, 0, 3, 0, 0, -1},  // empty: no row focused
        {8, 1, 0, 8, 1, 0},   // nothing gone
    };
    for (const auto &r : rows) {
        send(list_message("000", r.before));
        handle_read_sock();
        page_no = r.page;
        Focus_no = r.focus;
        send(list_message("000", r.after));
        handle_read_sock();
        EXPECT_EQ(r.page_after, page_no) << r.before << " -> " << r.after;
        EXPECT_EQ(r.focus_after, Focus_no) << r.before << " -> " << r.after;
    }
}

// A list longer than one read: the first MSG_MAX bytes end after one field of a record, the rest of the
// list and an echo request arrive with the continued read. Each row puts the cut after another field.
class LongList : public Protocol, public ::testing::WithParamInterface<int> {};

TEST_P(LongList, IsReadOnWholeAndTextAfterItIsAFurtherMessage) {
    int field = GetParam(); // 0: after a name, 1: after an address, 2: after a state, 3: after a fourth field
    std::string list = records(200, "A presenter with quite a long name, number ");
    std::string head = "GETUSERS\n000\n";
    // The record whose field ends last before the limit; the status is padded to put that line end at the
    // last byte of the first read.
    size_t line_end = 0, at = head.size();
    for (int n = 0; at < list.size() + head.size(); ++n) {
        size_t end = (head + list).find('\n', at);
        if (end > MSG_MAX - 1 - 16) break;
        if (n % 4 == field) line_end = end;
        at = end + 1;
    }
    std::string m = "GETUSERS\n000" + std::string(MSG_MAX - 1 - line_end, '0') + "\n" + list;
    ASSERT_EQ('\n', m[MSG_MAX - 1]);
    Capture err(2);
    send(m + "106\nping\n\x1a\n");
    EXPECT_EQ(0, handle_read_sock());
    EXPECT_EQ(200, user_count);
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ("A presenter with quite a long name, number " + std::to_string(i), gpj_user[i].login_name) << i;
        ASSERT_EQ("10.0.0." + std::to_string(i % 250), gpj_user[i].ip) << i;
    }
    EXPECT_EQ(std::string("226\nECHO\n\x1a\n"), replies()) << "the text after the list";
    EXPECT_NE(std::string::npos, err.text().find("1227 not finished, p2= 106\nping\n\x1a\n"));
}

INSTANTIATE_TEST_SUITE_P(CutAfterField, LongList, ::testing::Values(0, 1, 2, 3));

// The first MSG_MAX bytes end three bytes into a field: the continued read completes that field, so no
// record is cut in two and the message after the list is still a message. Each row cuts another field.
class CutField : public Protocol, public ::testing::WithParamInterface<int> {};

TEST_P(CutField, IsCompletedFromTheNextRead) {
    int field = GetParam(); // 0: a name, 1: an address, 2: a state
    std::string list = records(200, "A presenter with quite a long name, number ");
    std::string head = "GETUSERS\n000\n";
    size_t start = 0, at = head.size();
    for (int n = 0; at + 3 < MSG_MAX; ++n) {
        if (n % 4 == field) start = at;
        at = (head + list).find('\n', at) + 1;
    }
    std::string m = "GETUSERS\n000" + std::string(MSG_MAX - 3 - start, '0') + "\n" + list;
    ASSERT_NE('\n', m[MSG_MAX - 1]);
    ASSERT_NE('\n', m[MSG_MAX]);
    send(m + "106\nping\n\x1a\n");
    shutdown(daemon, SHUT_WR); // a list that does not end where it should ends with the connection
    EXPECT_EQ(0, handle_read_sock());
    EXPECT_EQ(200, NOofUsers);
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ("A presenter with quite a long name, number " + std::to_string(i), gpj_user[i].login_name) << i;
        ASSERT_EQ("10.0.0." + std::to_string(i % 250), gpj_user[i].ip) << i;
        ASSERT_STREQ(i == 2 ? "Playing" : "Queued", gpj_user[i].state) << i;
    }
    EXPECT_EQ(std::string("226\nECHO\n\x1a\n"), replies()) << "the message after the list";
}

INSTANTIATE_TEST_SUITE_P(CutInside, CutField, ::testing::Values(0, 1, 2));

// A list longer than one read brings what follows it with its continued read: that is handled with the new
// list in force, and line feeds alone are no message.
TEST_F(Protocol, MessageAfterALongListSeesThatList) {
    const std::string name = "A presenter with quite a long name, number ";
    send("GETUSERS\n000\n" + records(200, name) + "ACTUSER\n" + name + "150\n10.0.0.150\nP\nx\n\x1a\n");
    EXPECT_EQ(0, handle_read_sock());
    EXPECT_EQ(200, NOofUsers);
    EXPECT_EQ("", replies()) << "the presenter of the new list is known: no EXITERROR";
    EXPECT_EQ(2, _pvcb.state) << "its session is due";
    _pvcb.state = 0;

    Capture err(2);
    send("GETUSERS\n000\n" + records(199, name) + "\n\n");
    shutdown(daemon, SHUT_WR);
    EXPECT_EQ(0, handle_read_sock()) << "trailing line feeds are not an empty message";
    EXPECT_EQ(199, NOofUsers);
    EXPECT_EQ(std::string::npos, err.text().find("not finished")) << err.text();
}

TEST_F(Protocol, OnlyANameOrFourthFieldEndsAList) {
    send("GETUSERS\n000\nAnna\n\x1a odd address\nQueued\nx\nBert\n10.0.0.2\nQueued\n\x1a\n");
    handle_read_sock();
    EXPECT_EQ(1, NOofUsers) << "the fourth field of Bert ends the list";
    EXPECT_STREQ("\x1a odd address", gpj_user[0].ip);
}

TEST_F(Protocol, OversizedFieldsAndListsStayInTheirRecords) {
    std::string long_name(300, 'N'), long_ip(100, '9');
    std::string m = "GETUSERS\n000\n" + long_name + "\n" + long_ip + "\nQueued\n" + std::string(80, 'e') + "\n";
    for (int i = 1; i < 300; ++i) m += "p" + std::to_string(i) + "\n10.0.0.1\nQueued\nx\n";
    send(m + "\x1a\n");
    handle_read_sock();
    EXPECT_EQ(USER_MAX, NOofUsers) << "the table holds 256";
    EXPECT_EQ(std::string(USER_NAME_LEN - 1, 'N'), gpj_user[0].login_name);
    EXPECT_EQ(std::string(USER_IP_LEN - 1, '9'), gpj_user[0].ip);
    EXPECT_STREQ("p255", gpj_user[255].login_name);

    send("GETINFO\n1\n2\n3\n4\n" + std::string(500, 'S') + "\n6\n0\n" + std::string(99, '1') + "\n0\n" +
         std::string(50, 'C') + "\n0\n" + std::string(70, 'T') + "\n0\n0\n\x1a\n");
    handle_read_sock();
    EXPECT_EQ(OSD_SSID_LEN - 1, (int)std::strlen(_osdinfo.ssid));
    EXPECT_EQ(OSD_TEXT_LEN - 1, (int)std::strlen(_osdinfo.ip));
    EXPECT_EQ(OSD_TEXT_LEN - 1, (int)std::strlen(_osdinfo.code));
}

TEST_F(Protocol, RandomBytesNeverStopLaterMessages) {
    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round) {
        std::string junk(1 + rng() % 3000, '\0');
        for (char &c : junk) c = (char)(rng() % 256);
        send(junk + "\x1a\n");
        handle_read_sock();
        replies();
    }
    send("106\nstill here\n\x1a\n");
    EXPECT_EQ(0, handle_read_sock());
    EXPECT_EQ(std::string("226\nECHO\n\x1a\n"), replies().substr(0, 11));
}

// Whether thread `tid` of this process sleeps (blocked on a lock), looked at until `seconds` have passed.
bool thread_sleeps(pid_t tid, double seconds) {
    std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
    for (auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
         std::chrono::steady_clock::now() < end;) {
        std::ifstream stat(path);
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        size_t paren = text.rfind(')');
        if (paren != std::string::npos && text.compare(paren + 2, 1, "S") == 0) return true;
        std::this_thread::yield();
    }
    return false;
}

// A message that waits for the lock while the connection is dropped and its number reused (here by a file)
// must not land in the file: the writer takes the connection under the lock.
TEST_F(Protocol, MessageWaitingForTheLockNeverReachesTheNumbersNextOwner) {
    pthread_mutex_lock(&rw_sock_mutex);
    std::atomic<pid_t> tid{0};
    std::thread remote([&] {
        tid = (pid_t)syscall(SYS_gettid);
        send_msg(MSG_ECHO);
    });
    while (tid == 0) std::this_thread::yield();
    bool waiting = thread_sleeps(tid, 10);
    // The drop, as the main thread does it: cleared under the lock; the number goes to a file.
    connection = 0;
    std::string path = test_box_root() + "/tmp/reused";
    int file = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    dup2(file, fds[0]);
    close(file);
    pthread_mutex_unlock(&rw_sock_mutex);
    remote.join();
    EXPECT_TRUE(waiting) << "the writer waited for the lock";
    std::ifstream reused(path);
    EXPECT_EQ("", std::string((std::istreambuf_iterator<char>(reused)), std::istreambuf_iterator<char>()));
}

// A daemon's connection that the system numbers 0 ("no daemon" to the loop) is kept under another number.
TEST_F(Protocol, DaemonAcceptedAsDescriptorZeroIsKept) {
    connection = 0;
    ASSERT_EQ(0, init_socket());
    int peer = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", box_path(CONTROL_SOCKET_PATH).c_str());
    ASSERT_EQ(0, connect(peer, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr));
    int saved_stdin = dup(0);
    close(0);
    for (int i = 0; i < 5 && connection == 0; ++i) handle_socket();
    bool zero_free = fcntl(0, F_GETFD) == -1;
    int conn = connection;
    dup2(saved_stdin, 0);
    close(saved_stdin);
    EXPECT_GT(conn, 0) << "accepted";
    EXPECT_TRUE(zero_free) << "descriptor 0 is not kept as well";
    if (conn > 0) {
        ASSERT_EQ(9, write(peer, "106\nx\n\x1a\n", 9));
        EXPECT_EQ(0, handle_read_sock());
        char reply[16] = {};
        EXPECT_EQ(11, read(peer, reply, sizeof reply)) << "the daemon is served on it";
    }
    close(peer);
    if (conn > 0) close(conn);
    connection = 0;
    close(sockfd);
}

TEST(PresenterTable, LookupsByNameAndAddress) {
    presenter_table_alloc();
    std::memset(gpj_user, 0, USER_MAX * sizeof(user_entry));
    const char *rows[][3] = {{"Anna", "10.0.0.1", "Queued"}, {"anna", "10.0.0.2", "Queued"}, {"Bert", "10.0.0.3", "pLaYiNg"}};
    for (int i = 0; i < 3; ++i) {
        snprintf(gpj_user[i].login_name, USER_NAME_LEN, "%s", rows[i][0]);
        snprintf(gpj_user[i].ip, USER_IP_LEN, "%s", rows[i][1]);
        snprintf(gpj_user[i].state, USER_TEXT_LEN, "%s", rows[i][2]);
    }
    NOofUsers = 3;
    EXPECT_EQ(0, getuserID("Anna", "10.0.0.1"));
    EXPECT_EQ(1, getuserID("anna", "10.0.0.2")) << "names compared with case";
    EXPECT_EQ(-1, getuserID("Anna", "10.0.0.2")) << "right name, other address";
    EXPECT_EQ(2, who_is_playing()) << "the state in any letter case";
    snprintf(gpj_user[4].ip, USER_IP_LEN, "10.0.0.5");
    snprintf(gpj_user[4].state, USER_TEXT_LEN, "Playing");
    snprintf(gpj_user[2].state, USER_TEXT_LEN, "Queued");
    EXPECT_EQ(-1, who_is_playing()) << "the scan stops at the first empty address";
    NOofUsers = 0;
    EXPECT_EQ(-1, getuserID("Anna", "10.0.0.1")) << "an empty table";
}

} // namespace
