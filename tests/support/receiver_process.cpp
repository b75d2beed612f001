/*
 * Runs the program under test as a child process in a temporary box root and plays the daemon at
 * the other end of its Unix socket. The constructor lays out the root, a start method forks the
 * child, connect_daemon() opens the socket, and send() and read_message() then exchange terminated
 * messages over it. The await methods sleep on inotify and look at the files again after a change,
 * so a test need not poll them. pid_ and daemon_ are -1 while there is no child or connection,
 * which the clean-up relies on.
 */
#include "receiver_process.h"

#include "process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Goes negative once the deadline has passed. Callers check for that before poll(), to which a
// negative time-out means waiting without limit.
double left_ms(std::chrono::steady_clock::time_point deadline) {
    return std::chrono::duration<double, std::milli>(deadline - std::chrono::steady_clock::now()).count();
}

std::chrono::steady_clock::time_point after(double seconds) {
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

} // namespace

// EXPECT_EQ records a failed layout with the script's output but does not stop the test, so the
// object is still constructed.
ReceiverProcess::ReceiverProcess() {
    root_ = make_temp_dir("zelvnc-test");
    ProcessResult r = run_process({"/bin/bash", PROJECT_DIR "/scripts/box-root.sh", root_}, 60);
    EXPECT_EQ(0, r.status) << r.output; // it lays out logging stand-ins for the box's tools and scripts too
}

ReceiverProcess::~ReceiverProcess() {
    // The child is killed and reaped before its root is removed, so it cannot write into a
    // directory being deleted. With a bound of 0 ms it gets no time to end by itself.
    close_daemon();
    if (pid_ > 0) end_child(pid_, 0);
    std::filesystem::remove_all(root_);
}

void ReceiverProcess::start(const std::vector<std::string> &args) {
    std::vector<std::string> argv = box_program("zelvnc");
    // The arguments go last because box_program() may return an emulator followed by the program.
    argv.insert(argv.end(), args.begin(), args.end());
    start_command(argv, root_);
}

void ReceiverProcess::start_command(const std::vector<std::string> &argv, const std::string &work_dir) {
    std::string path_env = root_ + "/standins:" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    ExecSpec program(argv, {"BOX_ROOT=" + root_, "WMT_SIM_MEM=" + root_ + "/tmp/wmt_sim_mem",
                            "WMT_SIM_SCREEN=" + root_ + "/screen.png", "PATH=" + path_env,
                            "ZELVNC_LISTEN_ADDRESS=127.0.0.1"}); // presenters are on loopback
    // Built before the fork, like the ExecSpec: joining strings allocates memory, which the child
    // must not do.
    std::string out_log = root_ + "/out.log";
    // The receiver dies with the test or demonstration that started it, however that ends.
    pid_ = fork_tied();
    // Both output streams share one open file, hence one offset, so neither overwrites the other.
    // O_TRUNC makes out.log hold the latest start only. Exit status 126 tells a failed chdir()
    // from the 127 of a failed exec.
    if (pid_ == 0) {
        int out = open(out_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        if (chdir(work_dir.c_str()) != 0) _exit(126);
        program.exec();
    }
}

bool ReceiverProcess::wait_for_socket(double seconds) { return await_exists("/tmp/wps_vnc", true, seconds); }

int ReceiverProcess::wait_exit(double seconds) {
    if (pid_ <= 0) return -1;
    // child_ended() leaves the child unreaped, so the waitpid() below returns at once with its
    // status. Clearing pid_ afterwards keeps the destructor from signalling a PID that the system
    // may have given to another process.
    if (!child_ended(pid_, (int)(seconds * 1000))) return -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    // A signal is reported the way a shell does it: SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool ReceiverProcess::connect_daemon(double seconds) {
    struct sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s/tmp/wps_vnc", root_.c_str());
    // The socket file appears at bind(), a moment before the receiver listens: a refused connection is
    // tried again until the deadline.
    auto deadline = after(seconds);
    for (;;) {
        daemon_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(daemon_, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) == 0) return true;
        close(daemon_);
        daemon_ = -1;
        // ENOENT means the socket file is not there yet. Errors other than these two would not
        // pass with time, so they end the attempt at once.
        if ((errno != ECONNREFUSED && errno != ENOENT) || left_ms(deadline) <= 0) return false;
        usleep(10 * 1000);
    }
}

void ReceiverProcess::close_daemon() {
    if (daemon_ >= 0) close(daemon_);
    daemon_ = -1;
    // Half a message left from the old connection would otherwise be joined to the first one of
    // the next.
    pending_.clear();
}

bool ReceiverProcess::send(const std::string &bytes) {
    return write(daemon_, bytes.data(), bytes.size()) == (ssize_t)bytes.size();
}

// Bytes already held are searched before the socket is read, since one read may bring several
// messages. If "A\x1a\nB" arrives, "A\x1a\n" is returned, terminator included, and "B" waits in
// pending_ for the next call. An end of the connection also gives "".
std::string ReceiverProcess::read_message(double seconds) {
    auto deadline = after(seconds);
    for (;;) {
        size_t end = pending_.find("\x1a\n");
        if (end != std::string::npos) {
            std::string message = pending_.substr(0, end + 2);
            pending_.erase(0, end + 2);
            return message;
        }
        struct pollfd p = {daemon_, POLLIN, 0};
        if (left_ms(deadline) <= 0 || poll(&p, 1, (int)left_ms(deadline)) <= 0) return "";
        char buf[4096];
        ssize_t n = read(daemon_, buf, sizeof buf);
        if (n <= 0) return "";
        pending_.append(buf, (size_t)n);
    }
}

// The requests go out in one write, so the next is already waiting when a pass ends. `seconds`
// bounds the wait for each message, not the whole run.
std::vector<std::string> ReceiverProcess::run_passes(int passes, double seconds) {
    const std::string echo = "226\nECHO\n\x1a\n";
    std::string requests;
    for (int i = 0; i < passes; ++i) requests += "106\npass\n\x1a\n";
    std::vector<std::string> others;
    if (!send(requests)) return {""};
    for (int answered = 0; answered < passes;) {
        std::string m = read_message(seconds);
        if (m == echo) ++answered;
        else others.push_back(m);
        // Checked after the push above, so the caller finds the empty string as the last element.
        if (m.empty()) break;
    }
    return others;
}

bool ReceiverProcess::await_screen(const std::function<bool(const sim::Image &)> &ok, double seconds,
                                   sim::Image *last) {
    int fd = inotify_init1(IN_CLOEXEC);
    // The watch is set before the first look at the file; a picture renamed into place between
    // that look and poll() then still wakes the loop.
    inotify_add_watch(fd, root_.c_str(), IN_MOVED_TO);
    auto deadline = after(seconds);
    sim::Image img;
    bool good;
    // The picture is judged before the time is checked, so it is looked at even with a limit of 0,
    // and once more after the last wait runs out.
    while (!(good = sim::read_png((root_ + "/screen.png").c_str(), img) && ok(img)) && left_ms(deadline) > 0) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, (int)left_ms(deadline)) > 0) {
            char events[4096];
            if (read(fd, events, sizeof events) < 0) break;
        }
    }
    close(fd);
    if (last) *last = img;
    return good;
}

// Only entries directly in `dir` are watched; a change in a subdirectory does not wake the loop.
bool ReceiverProcess::await_in_dir(const std::string &dir, const std::function<bool()> &done, double seconds) {
    int fd = inotify_init1(IN_CLOEXEC);
    inotify_add_watch(fd, (root_ + dir).c_str(),
                      IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM);
    auto deadline = after(seconds);
    bool good;
    while (!(good = done()) && left_ms(deadline) > 0) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, (int)left_ms(deadline)) > 0) {
            char events[4096];
            if (read(fd, events, sizeof events) < 0) break;
        }
    }
    close(fd);
    return good;
}

bool ReceiverProcess::await_exists(const std::string &box_file, bool exists, double seconds) {
    std::string full = root_ + box_file;
    // The parent directory is watched because the file itself may not exist yet: for /tmp/wps_vnc
    // that is /tmp in the box root.
    return await_in_dir(std::filesystem::path(box_file).parent_path().string(),
                        [&] { return std::filesystem::exists(full) == exists; }, seconds);
}

// A missing file reads as "", so it simply does not hold the text yet. An empty `text` is found at
// once.
bool ReceiverProcess::await_text(const std::string &box_file, const std::string &text, double seconds) {
    return await_in_dir(std::filesystem::path(box_file).parent_path().string(),
                        [&] { return file(box_file).find(text) != std::string::npos; }, seconds);
}

std::string ReceiverProcess::file(const std::string &box_file) const {
    std::ifstream f(root_ + box_file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Opening the stream creates the file, and empties one that already exists.
void ReceiverProcess::touch(const std::string &box_file) const { std::ofstream(root_ + box_file).flush(); }
