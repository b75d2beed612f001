/*
 * Starts child programs, feeds and reads them through pipes, and ends them by PID. The path,
 * arguments and environment are prepared in an ExecSpec before the fork, so the child has little
 * left to do but redirect its descriptors and exec. Pipes are close-on-exec, and dup2 onto 0, 1
 * and 2 makes the copies the program keeps. Waiting goes through child_ended(), which leaves the
 * child unreaped; waitpid() then collects it, and until then its PID cannot pass to another
 * process.
 */
#include "process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::vector<std::string> environment_with(const std::vector<std::string> &set) {
    std::vector<std::string> env = set;
    for (char **e = environ; *e; ++e) {
        std::string entry = *e;
        bool replaced = false;
        // Compares names up to and including the '=', so "DISPLAY=:1" replaces "DISPLAY=:0" but
        // leaves "DISPLAYX=1" alone. Entries in `set` need their '='.
        for (const std::string &s : set) replaced = replaced || entry.compare(0, s.find('=') + 1, s, 0, s.find('=') + 1) == 0;
        if (!replaced) env.push_back(entry);
    }
    return env;
}

// Searches PATH as a shell does, since execve() does not. A name found nowhere comes back
// unchanged, and the failure shows up as exit status 127.
std::string program_path(const std::string &name) {
    if (name.find('/') != std::string::npos) return name;
    std::string path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
    for (size_t start = 0, end; start <= path.size(); start = end + 1) {
        end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string candidate = path.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return name;
}

// The result points into the strings themselves, which must stay alive and unmodified as long as
// it is used. The closing null is what execve() needs to find the end.
std::vector<char *> pointers(std::vector<std::string> &strings) {
    std::vector<char *> p;
    for (std::string &s : strings) p.push_back(&s[0]);
    p.push_back(nullptr);
    return p;
}

} // namespace

ExecSpec::ExecSpec(std::vector<std::string> argv, const std::vector<std::string> &set)
    : program_(program_path(argv.at(0))), argv_(std::move(argv)), env_(environment_with(set)),
      argv_p_(pointers(argv_)), env_p_(pointers(env_)) {}

void ExecSpec::exec() const {
    execve(program_.c_str(), argv_p_.data(), env_p_.data());
    // _exit() rather than exit(): the forked child must not run the parent's exit handlers or
    // flush its copied stdio buffers.
    _exit(127);
}

std::string make_temp_dir(const std::string &stem) {
    const char *tmp = getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + stem + ".XXXXXX";
    // mkdtemp() replaces the six X's in place, so `dir` then holds the real name.
    if (!mkdtemp(&dir[0])) std::abort();
    return dir;
}

std::vector<std::string> box_program(const std::string &name) {
    return box_program_at(std::string(TOOLS_DIR) + "/" + name);
}

std::vector<std::string> box_program_at(const std::string &path) {
    std::vector<std::string> argv;
    std::string launcher = TOOL_LAUNCHER;
    for (size_t start = 0, end; start < launcher.size(); start = end + 1) {
        end = launcher.find(' ', start);
        if (end == std::string::npos) end = launcher.size();
        // Skips empty pieces: "a  b" gives two arguments, and an empty launcher leaves the path
        // alone.
        if (end > start) argv.push_back(launcher.substr(start, end - start));
    }
    argv.push_back(path);
    return argv;
}

// A pidfd becomes readable when its process ends, which allows a wait with a timeout that
// waitpid() lacks. Zero or negative `ms` only looks at the present state. False also covers a
// pidfd that could not be opened.
bool child_ended(pid_t pid, int ms) {
    int pidfd = (int)syscall(SYS_pidfd_open, pid, 0);
    struct pollfd p = {pidfd, POLLIN, 0};
    bool ended = pidfd >= 0 && poll(&p, 1, ms > 0 ? ms : 0) > 0;
    if (pidfd >= 0) close(pidfd);
    return ended;
}

pid_t fork_tied() {
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // The signal is tied to the thread that forked, so the child also dies when that thread
        // ends before the process does.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(1); // the parent died before the request above took hold
    }
    return pid;
}

// Returns the raw wait status, to be taken apart with WIFEXITED and the like. The final wait can
// block without a limit because the child has either ended or been sent SIGKILL.
int end_child(pid_t pid, int ms) {
    if (!child_ended(pid, ms)) kill(pid, SIGKILL);
    int status;
    return waitpid(pid, &status, 0) == pid ? status : -1;
}

PipedProcess::PipedProcess(const std::vector<std::string> &argv) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return;
    }
    ExecSpec program(argv);
    pid_ = fork_tied();
    if (pid_ == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        program.exec();
    }
    // The parent must drop the child's ends: while it held out[1] itself, reading from_ would
    // never reach end of file.
    close(in[0]);
    close(out[1]);
    if (pid_ < 0) {
        close(in[1]);
        close(out[0]);
        return;
    }
    to_ = in[1];
    from_ = out[0];
}

PipedProcess::~PipedProcess() {
    close_input();
    if (from_ >= 0) close(from_);
    if (pid_ > 0) end_child(pid_, 0);
}

void PipedProcess::close_input() {
    if (to_ >= 0) close(to_);
    to_ = -1;
}

// After a timeout pid_ is kept, so the wait can be repeated. Once reaped it is cleared, so the
// destructor cannot signal a reused PID. A child ended by a signal gives -1 too.
int PipedProcess::wait_exit(int ms) {
    int status = 0;
    if (pid_ <= 0 || !child_ended(pid_, ms) || waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ProcessResult run_process(const std::vector<std::string> &argv, double timeout_s, const std::string &cwd,
                          const std::string &input) {
    ProcessResult result;
    int out[2], in[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) return result;
    ExecSpec program(argv);
    pid_t pid = fork();
    if (pid < 0) {
        for (int fd : {out[0], out[1], in[0], in[1]}) close(fd);
        return result;
    }
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        program.exec();
    }
    close(out[1]);
    close(in[0]);
    if (!input.empty() && write(in[1], input.data(), input.size()) < 0) {
    }
    // Gives the child end of file on its input, without which a program that reads to the end
    // would hang until the deadline.
    close(in[1]);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    char buf[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        struct pollfd p = {out[0], POLLIN, 0};
        // A timeout or an interrupted poll goes back to the top, where the time left is worked out
        // afresh and ends the loop if used up.
        if (poll(&p, 1, (int)left.count()) <= 0) continue;
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        result.output.append(buf, (size_t)n);
    }
    close(out[0]);
    // Wait for the child to end, until the deadline; past it the child is ended here, by its PID.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A negative remainder counts as zero, so a child still running past the deadline is killed at
    // once. result.status is then left at its initial value.
    int status = end_child(pid, (int)left.count());
    if (status != -1 && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}
