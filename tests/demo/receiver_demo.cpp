// The main job on the simulated box, end to end: the real zelvnc on a box of its own, the control-daemon
// stand-in driving it, and presenters' PCs (Xvfb showing a generated picture, x11vnc connecting back when
// the receiver says READY). It walks through what a room sees and checks each screen:
//
//   1. the information screen with the presenter list
//   2. one presenter full screen
//   3. that presenter closed: the information screen again
//   4. four presenters in the quarters
//   5. one of them closed: its quarter goes black, the others stay
//   6. the others closed: the information screen returns
//
//   receiver_demo [--live[=PORT]] [OUTPUT_DIR]     (default: demo-output)
//
// Each step's screen is saved as a PNG in OUTPUT_DIR with a one-line summary of what was expected and what
// the screen showed; the daemon's conversation and the receiver's log go there too. The exit status is
// non-zero when a step did not show what it should. Every process it starts dies with it.
//
// --live: after step 1 a person takes over. The box serves what the projector shows on 127.0.0.1:PORT
// (5900 by default; the simulated box's live view), whose viewers press the remote's keys; the lines typed
// on standard input go to the daemon stand-in, whose lines come back on standard output, and a presenter's
// PC connects when the receiver says READY for it. It ends when the stand-in does (`quit`, or the end of
// the input), with the exit statuses of the stand-in and the receiver as in the walk-through, or at SIGINT
// or SIGTERM, each process ended by its PID.
#include "presenter_pc.h"
#include "process.h"
#include "receiver_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <poll.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kWait = 30;    // seconds for any one thing the demo waits for
constexpr double kMinPsnr = 30; // dB: a presenter's picture is on the screen
constexpr int kOutW = 1024, kOutH = 768;
const char kIp[] = "127.0.0.1";
constexpr int kLivePort = 5900; // the first display's port, where a viewer looks by default

// The information screen's frame at 1024 x 768 and its presenter list: rows of 19 px, the names from
// x 487, up to six rows a page.
constexpr int kFrameX = 112, kFrameY = 88;
constexpr int kListX = kFrameX + 375, kListY = kFrameY + 449, kRowH = 19, kRows = 6;

bool info_screen(const sim::Image &img) {
    return img.width == (uint32_t)kOutW && img.at(kFrameX / 2, kFrameY / 2) == 0xFFFFFF;
}

// The number of list rows with a name written in them (dark pixels in the name column).
int list_rows(const sim::Image &img) {
    int rows = 0;
    for (int r = 0; r < kRows; ++r) {
        bool text = false;
        for (int y = kListY + kRowH * r + 2; y < kListY + kRowH * (r + 1) - 2 && !text; ++y)
            for (int x = kListX; x < kListX + 150 && !text; ++x) text = (img.at(x, y) & 0xC0C0C0) == 0;
        rows += text;
    }
    return rows;
}

bool black_area(const sim::Image &img, int x, int y, int w, int h) {
    if (img.width != (uint32_t)kOutW) return false;
    for (int j = y; j < y + h; j += 7)
        for (int i = x; i < x + w; i += 7)
            if ((img.at(i, j) & 0xE0E0E0) != 0) return false;
    return true;
}

// The daemon stand-in as a child process: commands go to its standard input, its lines (what it sent,
// "-> ...", and what the receiver sent, "<- ...") come back and are kept in a log.
class StandIn {
  public:
    StandIn(const std::vector<std::string> &args, const std::string &log) : log_(log), process_(args) {}

    void command(const std::string &line) { type(line + "\n"); }

    // Bytes for its standard input as they come, whole lines or not.
    void type(const std::string &bytes) {
        if (write(process_.input(), bytes.data(), bytes.size()) != (ssize_t)bytes.size())
            log_ << "(the stand-in is gone)\n";
    }

    // Its standard input ends: it ends once it has run what it was given.
    void end_input() { process_.close_input(); }

    // What to poll for its lines; a line already there without waiting, false when none is or it has ended.
    int output() const { return process_.output(); }
    bool line_ready(std::string &line) { return next_line(std::chrono::steady_clock::now(), line); }
    bool ended() const { return ended_; }

    // The next line beginning with `prefix`, the lines before it passed over; "" after kWait seconds.
    std::string expect(const std::string &prefix) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds((int)kWait);
        std::string line;
        while (next_line(deadline, line))
            if (line.compare(0, prefix.size(), prefix) == 0) return line;
        return "";
    }

    // Ends the stand-in with "quit"; its exit status, or -1 when it did not end by itself in time.
    int quit() {
        command("quit");
        return wait_end();
    }

    // Its exit status once it has ended by itself, its last lines logged; -1 when it did not in time.
    int wait_end() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds((int)kWait);
        std::string line;
        while (next_line(deadline, line)) { // what it still says goes into the log, up to its end
        }
        return process_.wait_exit(ms_left(deadline));
    }

  private:
    static int ms_left(std::chrono::steady_clock::time_point deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return left.count() > 0 ? (int)left.count() : 0;
    }

    // The stand-in's next line, logged; false at its end or at the deadline.
    bool next_line(std::chrono::steady_clock::time_point deadline, std::string &line) {
        for (;;) {
            size_t nl = buffered_.find('\n');
            if (nl != std::string::npos) {
                line = buffered_.substr(0, nl);
                buffered_.erase(0, nl + 1);
                log_ << line << "\n";
                return true;
            }
            struct pollfd p = {process_.output(), POLLIN, 0};
            if (poll(&p, 1, ms_left(deadline)) <= 0) return false;
            char buf[4096];
            ssize_t n = read(process_.output(), buf, sizeof buf);
            if (n <= 0) {
                ended_ = true;
                return false;
            }
            buffered_.append(buf, (size_t)n);
        }
    }

    std::ofstream log_;
    PipedProcess process_;
    bool ended_ = false;
    std::string buffered_;
};

// SIGINT and SIGTERM as a byte in a pipe, so that the live mode's one poll sees them with its other inputs.
int signal_pipe[2] = {-1, -1};

void on_signal(int) {
    char byte = 0;
    ssize_t n = write(signal_pipe[1], &byte, 1);
    (void)n; // a full pipe already holds a signal
}

bool catch_signals() {
    if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    return sigaction(SIGINT, &sa, nullptr) == 0 && sigaction(SIGTERM, &sa, nullptr) == 0;
}

// What the live mode prints for the person: the viewer's keys (platform/sim/sim_live_view.h) and a few
// commands of the stand-in (its table is in the README).
const char kLiveHelp[] =
    "Keys in the viewer (the box's remote): arrows; Enter OK; m or F1 MENU; space or p PLAYPAUSE;\n"
    "  BackSpace CLEAR; F12 POWER; F10 MUTE; + and - volume; Page Up/Down the presenters' pages;\n"
    "  F7 the viewer's keyboard and mouse become the box's USB keyboard and mouse (F7 again: the remote).\n"
    "Type the daemon's commands here, one a line, for example:\n"
    "  show Alice P        Alice full screen\n"
    "  close Alice         her session ends: the information screen again\n"
    "  show Bob P1         Bob in the top left quarter (P2 top right, P3 bottom left, P4 bottom right)\n"
    "  show Carol P4       Carol in the bottom right quarter\n"
    "  close Bob           his quarter goes black, Carol's stays\n"
    "The presenters are Alice, Bob, Carol, Dave and Erin. `quit` or Ctrl-D ends the demo, as does Ctrl-C.\n";

struct Presenter {
    std::string name;
    std::unique_ptr<PresenterPc> pc;
    int x = 0, y = 0; // where its picture belongs on the screen
};

class Demo {
  public:
    // live_port 0: the walk-through; else the live mode with the box's live view on that port.
    Demo(const std::string &out, int live_port) : out_(out), live_port_(live_port) {}

    int run() {
        std::filesystem::create_directories(out_);
        printf("The wireless presentation receiver on the simulated box; screens in %s/\n", out_.c_str());
        fflush(stdout);
        if (live_port_) setenv("WMT_SIM_VNC", std::to_string(live_port_).c_str(), 1); // for the box alone
        box_.start({"-w", "1"});
        unsetenv("WMT_SIM_VNC");
        if (!box_.wait_for_socket(kWait)) return fail("the receiver did not start");
        daemon_ = std::make_unique<StandIn>(
            std::vector<std::string>{TOOLS_DIR "/daemon_standin", "-s", box_.path("/tmp/wps_vnc"), "-n",
                                     "Room 204", "-a", "10.1.20.5", "-c", "4711"},
            out_ + "/daemon.log");
        if (daemon_->expect("-> GETINFO").empty()) return fail("the receiver did not ask for its settings");

        // The presenters' PCs are up before they are shown: the receiver waits only 10 s for a connection.
        // What presenters show: slides (Alice, Bob and Dave) and photos (Carol and Erin).
        alice_ = {"Alice", std::make_unique<PresenterPc>(kOutW, kOutH, 3, PresenterPc::slide)};
        const char *names[] = {"Bob", "Carol", "Dave", "Erin"};
        for (int i = 0; i < 4; ++i)
            quarter_[i] = {names[i],
                           std::make_unique<PresenterPc>(kOutW / 2, kOutH / 2, 10 + i,
                                                         i % 2 ? PresenterPc::photo : PresenterPc::slide),
                           kOutW / 2 * (i % 2), kOutH / 2 * (i / 2)};
        for (const Presenter *p : {&alice_, &quarter_[0], &quarter_[1], &quarter_[2], &quarter_[3]})
            if (!p->pc->ready()) return fail("a presenter's PC did not start (Xvfb)");

        std::string list = "list Alice=" + std::string(kIp);
        for (const Presenter &p : quarter_) list += " " + p.name + "=" + kIp;
        daemon_->command(list);
        step_info("information screen", 5);
        return live_port_ ? live() : walk();
    }

  private:
    int walk() {
        show(alice_, "P");
        step_shown("Alice full screen", {&alice_});

        close_session(alice_);
        step_info("Alice closed", 5);

        for (int i = 0; i < 4; ++i) {
            // The next activation waits until this one's PC is connected; its picture on the screen shows it.
            show(quarter_[i], "P" + std::to_string(i + 1));
            shown(quarter_[i]);
        }
        step_shown("four presenters in quarters", {&quarter_[0], &quarter_[1], &quarter_[2], &quarter_[3]});

        close_session(quarter_[3]);
        step_shown("Erin closed", {&quarter_[0], &quarter_[1], &quarter_[2]}, &quarter_[3]);

        for (int i = 0; i < 3; ++i) close_session(quarter_[i]);
        step_info("all closed", 5);

        return end(daemon_->quit());
    }

    // The person drives the stand-in, the demo connects the PCs, until the stand-in ends or a signal comes.
    int live() {
        if (box_.output().find("live view: cannot listen") != std::string::npos)
            return fail("the live view cannot listen on port " + std::to_string(live_port_) +
                        "; choose another with --live=PORT");
        if (!catch_signals()) return fail("cannot catch signals");
        const char *address = getenv("WMT_SIM_VNC_ADDRESS");
        address = address && *address ? address : kIp;
        printf("\nThe box runs. Watch it and press its keys with a VNC viewer:\n"
               "  xtightvncviewer %s::%d    (Debian package xtightvncviewer; or vncviewer, package "
               "tigervnc-viewer)\n"
               "What the projector shows is also written to %s\n%s\n",
               address, live_port_, box_.path("/screen.png").c_str(), kLiveHelp);
        fflush(stdout);
        bool typing = true;
        for (;;) {
            struct pollfd p[3] = {
                {signal_pipe[0], POLLIN, 0}, {daemon_->output(), POLLIN, 0}, {typing ? 0 : -1, POLLIN, 0}};
            if (poll(p, 3, -1) < 0 && errno != EINTR) return fail("poll failed");
            if (p[0].revents) {
                printf("\nending: every process ends by its PID\n");
                std::ofstream(out_ + "/zelvnc.log") << box_.output();
                return 130;
            }
            std::string line;
            while (daemon_->line_ready(line)) on_live_line(line);
            if (daemon_->ended()) return end(daemon_->wait_end());
            if (!p[2].revents) continue;
            char buf[1024];
            ssize_t n = read(0, buf, sizeof buf);
            if (n > 0) {
                daemon_->type(std::string(buf, (size_t)n));
            } else {
                daemon_->end_input();
                typing = false;
            }
        }
    }

    // A line of the stand-in, shown to the person; READY for one of the presenters connects its PC.
    void on_live_line(const std::string &line) {
        printf("%s\n", line.c_str());
        fflush(stdout);
        std::istringstream ready(line);
        std::string arrow, word, name;
        int port = 0, position = 0;
        if (!(ready >> arrow >> word >> port >> position >> name) || arrow != "<-" || word != "READY") return;
        for (Presenter *p : {&alice_, &quarter_[0], &quarter_[1], &quarter_[2], &quarter_[3]})
            if (p->name == name) {
                p->pc->connect_to(port);
                return;
            }
        printf("  (no PC here for %s: the receiver waits in vain)\n", name.c_str());
    }

    // The stand-in has ended with this status: the receiver is asked to end too, and both must have ended well.
    int end(int standin_status) {
        box_.touch("/tmp/11");
        int receiver_status = box_.wait_exit(kWait);
        std::ofstream(out_ + "/zelvnc.log") << box_.output();
        printf("end: daemon stand-in exit %d, receiver exit %d (0 0 expected)\n", standin_status, receiver_status);
        if (standin_status != 0 || receiver_status != 0) ++failures_;
        if (failures_) printf("%d step(s) did not show what they should; logs in %s/\n", failures_, out_.c_str());
        return failures_ ? 1 : 0;
    }

    int fail(const std::string &what) {
        std::ofstream(out_ + "/zelvnc.log") << box_.output();
        printf("FAILED: %s; logs in %s/\n", what.c_str(), out_.c_str());
        return 1;
    }

    // Asks the daemon to show a presenter and connects its PC to the port the receiver names.
    void show(Presenter &p, const std::string &position) {
        daemon_->command("show " + p.name + " " + position);
        std::istringstream ready(daemon_->expect("<- READY"));
        std::string arrow, word;
        int port = 0;
        ready >> arrow >> word >> port;
        if (port > 0) p.pc->connect_to(port);
        else printf("  no READY for %s\n", p.name.c_str());
    }

    void close_session(const Presenter &p) {
        daemon_->command("close " + p.name);
        if (daemon_->expect("<- VNCEXIT " + p.name + " ").empty()) printf("  no VNCEXIT for %s\n", p.name.c_str());
    }

    double psnr_of(const sim::Image &img, const Presenter &p) {
        return psnr(img, p.x, p.y, p.pc->picture(), p.pc->width(), p.pc->height());
    }

    bool shown(const Presenter &p) {
        return box_.await_screen([&](const sim::Image &img) { return psnr_of(img, p) >= kMinPsnr; }, kWait);
    }

    std::string save(const std::string &title, const sim::Image &img) {
        std::string name = std::to_string(++step_) + "-";
        for (char c : title) name += isalnum((unsigned char)c) ? (char)tolower((unsigned char)c) : '-';
        std::string path = out_ + "/" + name + ".png";
        sim::write_png(path.c_str(), img);
        return path;
    }

    void report(const std::string &title, bool ok, const std::string &expected, const std::string &showed,
                const std::string &png) {
        printf("%-32s %s  expected %s; showed %s  (%s)\n", (std::to_string(step_) + ". " + title).c_str(),
               ok ? "ok    " : "FAILED", expected.c_str(), showed.c_str(), png.c_str());
        fflush(stdout);
        failures_ += !ok;
    }

    void step_info(const std::string &title, int rows) {
        sim::Image img;
        bool ok = box_.await_screen([&](const sim::Image &i) { return info_screen(i) && list_rows(i) == rows; }, kWait,
                                    &img);
        std::string png = save(title, img);
        report(title, ok, "the information screen listing " + std::to_string(rows) + " presenters",
               std::string("information screen: ") + (info_screen(img) ? "yes" : "no") + ", " +
                   std::to_string(list_rows(img)) + " listed",
               png);
    }

    // The presenters' pictures where they belong (PSNR against each PC's own picture), and a black quarter
    // where a closed presenter was.
    void step_shown(const std::string &title, const std::vector<const Presenter *> &on, const Presenter *gone = nullptr) {
        auto good = [&](const sim::Image &img) {
            for (const Presenter *p : on)
                if (psnr_of(img, *p) < kMinPsnr) return false;
            return !gone || black_area(img, gone->x, gone->y, kOutW / 2, kOutH / 2);
        };
        sim::Image img;
        bool ok = box_.await_screen(good, kWait, &img);
        std::string png = save(title, img);
        char buf[64];
        std::string expected, showed;
        for (const Presenter *p : on) {
            snprintf(buf, sizeof buf, "%s %.1f dB, ", p->name.c_str(), psnr_of(img, *p));
            showed += buf;
            expected += p->name + ", ";
        }
        expected.resize(expected.size() - 2);
        expected += on.size() > 1 ? " in their quarters" : " over the whole screen";
        expected += " (PSNR >= " + std::to_string((int)kMinPsnr) + " dB against the PC's picture)";
        showed.resize(showed.size() - 2);
        if (gone) {
            expected += ", " + gone->name + "'s quarter black";
            showed += std::string(", ") + gone->name + "'s quarter " +
                      (black_area(img, gone->x, gone->y, kOutW / 2, kOutH / 2) ? "black" : "not black");
        }
        report(title, ok, expected, showed, png);
    }

    std::string out_;
    int live_port_;
    ReceiverProcess box_;
    std::unique_ptr<StandIn> daemon_;
    Presenter alice_;
    Presenter quarter_[4];
    int step_ = 0;
    int failures_ = 0;
};

} // namespace

int main(int argc, char **argv) {
    std::string out = "demo-output";
    int live_port = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.compare(0, 2, "--") != 0) {
            out = arg;
            continue;
        }
        live_port = arg == "--live" ? kLivePort : arg.compare(0, 7, "--live=") == 0 ? atoi(arg.c_str() + 7) : 0;
        if (live_port <= 0 || live_port > 65535) {
            fprintf(stderr, "usage: receiver_demo [--live[=PORT]] [OUTPUT_DIR]\n");
            return 2;
        }
    }
    return Demo(out, live_port).run();
}
