// A stand-in for the box's control daemon, to drive a receiver by hand, from a script or from a demonstration.
// It connects to the receiver's control socket, answers every information request with the settings given
// here and every presenter-list request with the last list, sends the commands given on its command line
// (one argument each, then it ends) or read line by line from standard input (until "quit" or its end), and
// prints every message of the receiver as one line, "<- " and its fields; what it sends it prints with "-> ".
//
//   daemon_standin [-s SOCKET] [-n NETWORK] [-a ADDRESS] [-c CODE] [COMMAND ...]
//     -s   the control socket (default: $BOX_ROOT/tmp/wps_vnc)
//     -n -a -c   network name, box address and code for the information screen
//
// Commands:
//   list NAME=IP[=STATE] ...   the presenter list (state default Queued)
//   show NAME[=IP] POSITION    show a presenter: P full screen, P1..P4 the quarters
//   close NAME[=IP]            end a presenter's session
//   move OLD NEW               move what is shown at display position OLD (0-3 quarters, 4 full) to NEW
//   resolution CODE            change the output resolution (0-4)
//   forcelogin                 set the force-login flag
//   echo [TEXT]                echo request (the receiver answers 226 ECHO)
//   wait WORD [SECONDS]        wait for a message of the receiver beginning with WORD (default 30 s)
//   quit
// The exit status is 0 when every command went through, 1 when a wait timed out or the connection failed
// or closed, 2 for a bad command (on the command line; a bad line on standard input is reported and skipped).
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kConnectSeconds = 30; // the receiver may still be starting
constexpr double kWaitSeconds = 30;
const char kEnd[] = "\x1a\n";

struct Presenter {
    std::string name, ip, state;
};

struct Daemon {
    int fd = -1;
    std::string network = "zelbox", address = "10.0.0.1", code = "4711";
    std::vector<Presenter> list;
    std::string pending; // bytes of the receiver beyond the last whole message
};

using Clock = std::chrono::steady_clock;

int ms_left(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? (int)left : 0;
}

std::vector<std::string> words(const std::string &line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;) w.push_back(s);
    return w;
}

// A message from its fields: each ends with a line feed, the message with the terminator.
std::string message(const std::vector<std::string> &fields) {
    std::string m;
    for (const std::string &f : fields) m += f + "\n";
    return m + kEnd;
}

// A message as one printable line: its fields with blanks between, the terminator left out.
std::string one_line(const std::string &m) {
    std::string line = m.substr(0, m.size() - 2);
    while (!line.empty() && line.back() == '\n') line.pop_back();
    for (char &c : line)
        if (c == '\n') c = ' ';
    return line;
}

bool send(Daemon &d, const std::vector<std::string> &fields) {
    std::string m = message(fields);
    printf("-> %s\n", one_line(m).c_str());
    fflush(stdout);
    return write(d.fd, m.data(), m.size()) == (ssize_t)m.size();
}

bool send_info(Daemon &d) {
    // Contrast, brightness, saturation and hue at the box's defaults; WPA on channel 6; the code shown;
    // not in administrator mode.
    return send(d, {"GETINFO", "128", "0", "128", "0", d.network, "6", "2", d.address, "0", d.code, "0", "-", "0",
                    "0"});
}

bool send_list(Daemon &d) {
    std::vector<std::string> fields = {"GETUSERS", "000"};
    for (const Presenter &p : d.list) fields.insert(fields.end(), {p.name, p.ip, p.state, "x"});
    return send(d, fields);
}

// Handles one message of the receiver: prints it and answers the requests a daemon answers.
bool on_message(Daemon &d, const std::string &m) {
    printf("<- %s\n", one_line(m).c_str());
    fflush(stdout);
    if (m == std::string("GETINFO\n") + kEnd) return send_info(d);
    if (m == std::string("GETUSERS\n") + kEnd) return send_list(d);
    return true;
}

// Reads what the receiver sent, handling each whole message; a message beginning with `word` (when given)
// ends the wait. False when the connection closed, or the deadline passed before that message came.
bool receive(Daemon &d, Clock::time_point deadline, const std::string &word = "") {
    for (;;) {
        size_t end;
        while ((end = d.pending.find(kEnd)) != std::string::npos) {
            std::string m = d.pending.substr(0, end + 2);
            d.pending.erase(0, end + 2);
            if (!on_message(d, m)) return false;
            if (!word.empty() && m.compare(0, word.size(), word) == 0) return true;
        }
        struct pollfd p = {d.fd, POLLIN, 0};
        int ready = poll(&p, 1, ms_left(deadline));
        if (ready == 0) return word.empty();
        char buf[4096];
        ssize_t n = read(d.fd, buf, sizeof buf);
        if (n <= 0) {
            fprintf(stderr, "daemon_standin: the receiver closed the connection\n");
            return false;
        }
        d.pending.append(buf, (size_t)n);
    }
}

bool connect_socket(Daemon &d, const std::string &path) {
    struct sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        fprintf(stderr, "daemon_standin: socket path too long: %s\n", path.c_str());
        return false;
    }
    strcpy(addr.sun_path, path.c_str());
    // The socket file appears before the receiver listens on it: a refused connection is tried again.
    auto deadline = Clock::now() + std::chrono::seconds((int)kConnectSeconds);
    for (;;) {
        d.fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(d.fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) == 0) return true;
        int err = errno;
        close(d.fd);
        d.fd = -1;
        if ((err != ECONNREFUSED && err != ENOENT) || ms_left(deadline) == 0) {
            fprintf(stderr, "daemon_standin: cannot connect to %s: %s\n", path.c_str(), strerror(err));
            return false;
        }
        usleep(50 * 1000);
    }
}

// NAME or NAME=IP: the address given, else the one in the list.
bool presenter(const Daemon &d, const std::string &arg, Presenter &p) {
    size_t eq = arg.find('=');
    if (eq != std::string::npos) {
        p = {arg.substr(0, eq), arg.substr(eq + 1), ""};
        return true;
    }
    for (const Presenter &q : d.list)
        if (q.name == arg) {
            p = q;
            return true;
        }
    fprintf(stderr, "daemon_standin: %s is not in the list; write %s=IP\n", arg.c_str(), arg.c_str());
    return false;
}

enum class Result { ok, failed, bad, quit };

// Checks a command's form without acting, so a command line is refused before anything is sent.
bool well_formed(const std::vector<std::string> &w) {
    static const std::map<std::string, std::pair<size_t, size_t>> arity = {
        {"list", {0, 256}}, {"show", {2, 2}}, {"close", {1, 1}},      {"move", {2, 2}}, {"resolution", {1, 1}},
        {"forcelogin", {0, 0}}, {"echo", {0, 1}}, {"wait", {1, 2}}, {"quit", {0, 0}}};
    if (w.empty()) return true;
    auto a = arity.find(w[0]);
    if (a == arity.end()) {
        fprintf(stderr, "daemon_standin: unknown command: %s\n", w[0].c_str());
        return false;
    }
    if (w.size() - 1 < a->second.first || w.size() - 1 > a->second.second) {
        fprintf(stderr, "daemon_standin: wrong number of arguments: %s\n", w[0].c_str());
        return false;
    }
    if (w[0] == "list")
        for (size_t i = 1; i < w.size(); ++i)
            if (w[i].find('=') == std::string::npos) {
                fprintf(stderr, "daemon_standin: a presenter is NAME=IP[=STATE]: %s\n", w[i].c_str());
                return false;
            }
    return true;
}

Result run(Daemon &d, const std::string &line) {
    std::vector<std::string> w = words(line);
    if (!well_formed(w)) return Result::bad;
    if (w.empty()) return Result::ok;
    const std::string &cmd = w[0];
    bool sent = true;
    if (cmd == "list") {
        d.list.clear();
        for (size_t i = 1; i < w.size(); ++i) {
            size_t a = w[i].find('='), b = w[i].find('=', a + 1);
            d.list.push_back({w[i].substr(0, a), w[i].substr(a + 1, b == std::string::npos ? b : b - a - 1),
                              b == std::string::npos ? "Queued" : w[i].substr(b + 1)});
        }
        sent = send_list(d);
    } else if (cmd == "show" || cmd == "close") {
        Presenter p;
        if (!presenter(d, w[1], p)) return Result::bad;
        sent = cmd == "show" ? send(d, {"ACTUSER", p.name, p.ip, w[2], "x"}) : send(d, {"CLOSEUSER", p.name, p.ip, "x"});
    } else if (cmd == "move") {
        sent = send(d, {"270", w[1], w[2]});
    } else if (cmd == "resolution") {
        sent = send(d, {"CHANGERESOL", w[1]});
    } else if (cmd == "forcelogin") {
        sent = send(d, {"FORCELOGIN"});
    } else if (cmd == "echo") {
        sent = send(d, {"106", w.size() > 1 ? w[1] : "ping"});
    } else if (cmd == "wait") {
        double seconds = w.size() > 2 ? atof(w[2].c_str()) : kWaitSeconds;
        auto deadline = Clock::now() + std::chrono::milliseconds((long)(seconds * 1000));
        if (!receive(d, deadline, w[1])) {
            fprintf(stderr, "daemon_standin: no %s within %g s\n", w[1].c_str(), seconds);
            return Result::failed;
        }
    } else if (cmd == "quit") {
        return Result::quit;
    }
    if (!sent) {
        fprintf(stderr, "daemon_standin: sending failed: %s\n", strerror(errno));
        return Result::failed;
    }
    return Result::ok;
}

// Commands from standard input while the receiver's messages are printed as they come. A bad line is
// reported and skipped, as a person typing would want.
int run_input(Daemon &d) {
    std::string typed;
    for (;;) {
        struct pollfd p[2] = {{0, POLLIN, 0}, {d.fd, POLLIN, 0}};
        if (poll(p, 2, -1) < 0) return 1;
        if (p[1].revents && !receive(d, Clock::now())) return 1;
        if (!p[0].revents) continue;
        char buf[1024];
        ssize_t n = read(0, buf, sizeof buf);
        if (n <= 0) return 0;
        typed.append(buf, (size_t)n);
        for (size_t nl; (nl = typed.find('\n')) != std::string::npos;) {
            std::string line = typed.substr(0, nl);
            typed.erase(0, nl + 1);
            Result r = run(d, line);
            if (r == Result::quit) return 0;
            if (r == Result::failed) return 1;
        }
    }
}

void usage() {
    fprintf(stderr, "usage: daemon_standin [-s SOCKET] [-n NETWORK] [-a ADDRESS] [-c CODE] [COMMAND ...]\n"
                    "commands: list NAME=IP[=STATE] ... | show NAME[=IP] P|P1..P4 | close NAME[=IP] |\n"
                    "          move OLD NEW | resolution CODE | forcelogin | echo [TEXT] |\n"
                    "          wait WORD [SECONDS] | quit\n"
                    "without commands it reads them from standard input, one a line\n");
}

} // namespace

int main(int argc, char **argv) {
    Daemon d;
    const char *root = getenv("BOX_ROOT");
    std::string socket_path = std::string(root ? root : "") + "/tmp/wps_vnc";
    int opt;
    while ((opt = getopt(argc, argv, "s:n:a:c:h")) != -1) {
        switch (opt) {
        case 's': socket_path = optarg; break;
        case 'n': d.network = optarg; break;
        case 'a': d.address = optarg; break;
        case 'c': d.code = optarg; break;
        default: usage(); return 2;
        }
    }
    std::vector<std::string> commands(argv + optind, argv + argc);
    for (const std::string &c : commands)
        if (!well_formed(words(c))) return 2;

    if (!connect_socket(d, socket_path)) return 1;
    // The receiver asks for the settings first; nothing else is taken before they have come.
    if (!receive(d, Clock::now() + std::chrono::seconds((int)kWaitSeconds), "GETINFO")) {
        fprintf(stderr, "daemon_standin: the receiver did not ask for its settings\n");
        return 1;
    }
    if (commands.empty()) return run_input(d);
    for (const std::string &c : commands) {
        Result r = run(d, c);
        if (r == Result::quit) break;
        if (r == Result::bad) return 2;
        if (r == Result::failed) return 1;
    }
    return 0;
}
