#include "presenter_pc.h"

#include "picture.h"
#include "process.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kStartMs = 20000, kEndMs = 3000;
constexpr int kTick = 8; // the corner presenter_screen keeps changing

// Starts argv with standard output into `out_fd` (or the log file), on `display` when one is given.
pid_t spawn(const std::vector<std::string> &argv, const std::string &log, int out_fd = -1, int keep_fd = -1,
            const std::string &display = "") {
    ExecSpec program(argv, display.empty() ? std::vector<std::string>{} : std::vector<std::string>{"DISPLAY=" + display});
    // A display or server outlives nobody: when the test or demonstration dies, so does it.
    pid_t pid = fork_tied();
    if (pid != 0) return pid;
    int logfd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(out_fd >= 0 ? out_fd : logfd, 1);
    dup2(logfd, 2);
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    if (keep_fd >= 0) fcntl(keep_fd, F_SETFD, 0);
    program.exec();
}

// Reads what a child writes to the pipe up to a line end, for at most kStartMs.
std::string read_line(int fd) {
    std::string line;
    struct pollfd p = {fd, POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&p, 1, kStartMs) > 0) {
        char buf[64];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, (size_t)n);
    }
    return line;
}

std::vector<uint8_t> picture_of(PresenterPc::Content content, int w, int h, int seed) {
    return content == PresenterPc::slide      ? slide_rgb(w, h, seed)
           : content == PresenterPc::detailed ? detailed_rgb(w, h, seed)
                                              : photo_rgb(w, h, seed);
}

// Ends the process by its PID. It is asked first: x11vnc then removes the shared-memory segments it made for
// the X display, which it leaves behind when killed outright, until the system's few thousand run out and no
// x11vnc starts. Killed when it has not ended within kEndMs.
void end(pid_t &pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    kill(pid, SIGCONT); // a server held stopped takes the request too
    end_child(pid, kEndMs);
    pid = -1;
}

} // namespace

PresenterPc::PresenterPc(int width, int height, int seed, Content content, Server server)
    : width_(width), height_(height), content_(content), server_(server),
      picture_(picture_of(content, width, height, seed)) {
    dir_ = make_temp_dir("zelvnc-pc");
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return;
    std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::vector<std::string> argv = {"Xvfb", "-screen", "0", size + "x24"};
    // Xvnc serves no port of its own (-rfbport -1): it only connects out, when told to.
    if (server == xvnc) argv = {"Xvnc", "-geometry", size, "-depth", "24", "-rfbport", "-1", "-SecurityTypes", "None"};
    argv.insert(argv.end(), {"-displayfd", std::to_string(p[1]), "-nolisten", "tcp", "-noreset"});
    xvfb_ = spawn(argv, dir_ + "/xvfb.log", -1, p[1]);
    close(p[1]);
    std::string number = read_line(p[0]);
    close(p[0]);
    if (number.empty()) return;
    display_ = ":" + number.substr(0, number.find('\n'));
    ready_ = start_screen(seed);
}

bool PresenterPc::start_screen(int seed) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return false;
    std::vector<std::string> argv = {TOOLS_DIR "/presenter_screen", std::to_string(seed)};
    if (content_ == slide || content_ == detailed) argv.insert(argv.begin() + 1, content_ == slide ? "--slide" : "--detailed");
    if (content_ == stamps_small || content_ == stamps_whole)
        argv.insert(argv.begin() + 1, {"--stamps", content_ == stamps_small ? "small" : "whole"});
    screen_ = spawn(argv, dir_ + "/screen.log", p[1], -1, display_);
    close(p[1]);
    bool shown = read_line(p[0]) == "ready\n";
    close(p[0]);
    return shown;
}

bool PresenterPc::show_picture(Content content, int seed) {
    end(screen_);
    content_ = content;
    picture_ = picture_of(content_, width_, height_, seed);
    return start_screen(seed);
}

PresenterPc::~PresenterPc() {
    end(viewer_vnc_);
    end(vnc_);
    end(screen_);
    end(xvfb_);
    std::filesystem::remove_all(dir_);
}

void PresenterPc::connect_to(int port, const std::vector<std::string> &options) {
    if (server_ == xvnc) {
        run_process({"vncconfig", "-display", display_, "-connect", "127.0.0.1:" + std::to_string(port)}, 10);
        return;
    }
    end(vnc_); // the server of an earlier session, which ended with it
    // At once, as a PC told the port does: x11vnc gives up when it is refused, and the receiver listens
    // before it says READY.
    // -xrandr: a screen that changes size is announced to the receiver at its new size.
    vnc_ = spawn(server_argv({"-connect_or_exit", "127.0.0.1:" + std::to_string(port), "-rfbport", "0"}, options),
                 dir_ + "/x11vnc.log", -1, -1, display_);
}

// x11vnc on the display, reached by `connection`, with further options (a later -rfbport overrides an earlier).
std::vector<std::string> PresenterPc::server_argv(const std::vector<std::string> &connection,
                                                  const std::vector<std::string> &options) const {
    std::vector<std::string> argv = {"x11vnc", "-display", display_};
    argv.insert(argv.end(), connection.begin(), connection.end());
    argv.insert(argv.end(), {"-rfbportv6", "-1", "-localhost", "-nopw", "-norc", "-noipv6", "-nocursor", "-xrandr", "-q"});
    argv.insert(argv.end(), options.begin(), options.end());
    return argv;
}

void PresenterPc::serve_viewer(int port, const std::vector<std::string> &options) {
    end(viewer_vnc_);
    viewer_vnc_ = spawn(server_argv({"-rfbport", std::to_string(port), "-forever"}, options), dir_ + "/x11vnc-viewer.log",
                        -1, -1, display_);
}

void PresenterPc::kill_server() {
    if (server_ == xvnc)
        run_process({"vncconfig", "-display", display_, "-disconnect"}, 10);
    else
        end(vnc_);
}

void PresenterPc::hold_server(bool held) {
    pid_t server = server_ == xvnc ? xvfb_ : vnc_;
    if (server > 0) kill(server, held ? SIGSTOP : SIGCONT);
}

bool PresenterPc::resize(int width, int height, int seed) {
    std::string size = std::to_string(width) + "x" + std::to_string(height), w = std::to_string(width),
                h = std::to_string(height);
    // Xvfb lists only the size it started at; another size is a mode of its own first. A mode that is there
    // already is refused, harmlessly.
    ProcessResult last;
    for (const std::vector<std::string> &step : {std::vector<std::string>{"--newmode", size, "60", w, w, w, w, h, h, h, h},
                                                  {"--addmode", "screen", size}, {"-s", size}}) {
        std::vector<std::string> argv = {"xrandr", "-display", display_};
        argv.insert(argv.end(), step.begin(), step.end());
        last = run_process(argv, 10);
    }
    if (last.status != 0) return false;
    width_ = width;
    height_ = height;
    return show_picture(seed);
}

std::string PresenterPc::server_log() const {
    std::ifstream f(dir_ + (server_ == xvnc ? "/xvfb.log" : "/x11vnc.log"));
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

double psnr(const sim::Image &screen, int x, int y, const std::vector<uint8_t> &rgb, int w, int h) {
    if (screen.width < (uint32_t)(x + w) || screen.height < (uint32_t)(y + h)) return 0;
    double sum = 0;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            for (int c = 0; c < 3 && (i >= kTick || j >= kTick); ++c) {
                double d = (double)screen.rgb[3 * ((size_t)(y + j) * screen.width + x + i) + c] -
                           rgb[3 * ((size_t)j * w + i) + c];
                sum += d * d;
            }
    double mse = sum / ((double)w * h * 3);
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}
