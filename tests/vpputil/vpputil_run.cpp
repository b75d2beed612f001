#include "vpputil_run.h"

#include "test_box.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string standin_dir() { return test_box_root() + "/standins"; }
std::string log_path() { return test_box_root() + "/commands.log"; }

void write_script(const std::string &name, const std::string &body) {
    std::string path = standin_dir() + "/" + name;
    // The temporary stream closes the file at the end of this statement, so the script is complete
    // before it is made executable.
    std::ofstream(path) << "#!/bin/sh\n" << body;
    chmod(path.c_str(), 0755);
}

void make_standins() {
    static bool made = false;
    if (made) return;
    made = true;
    std::filesystem::create_directories(standin_dir());
    write_script("mu", "echo \"mu $*\" >> '" + log_path() + "'\n");
    // The call is logged before MKNOD_FAILS is looked at, so failed calls appear in the log too.
    // On success an empty file stands in for the device node.
    write_script("mknod", "echo \"mknod $*\" >> '" + log_path() + "'\n"
                          "[ \"$MKNOD_FAILS\" = 1 ] && exit 1\n"
                          ": > \"$1\"\n");
}

constexpr double kRunLimitS = 120;

// Single quotes keep the shell from splitting or expanding a word; the words themselves must not
// contain one.
std::string quoted(const std::vector<std::string> &words) {
    std::string text;
    for (const std::string &w : words) text += " '" + w + "'";
    return text;
}

std::vector<std::string> vpputil_argv(const std::vector<std::string> &args, const std::vector<std::string> &env) {
    make_standins();
    // Called for its effect: the directory and its mu.v5t wrapper must exist before the child
    // starts there.
    work_dir();
    std::vector<std::string> argv = {"env", "PATH=" + standin_dir() + ":" + std::getenv("PATH")};
    // The caller's variables follow PATH and precede the program, since env takes the first word
    // without an equals sign as the command.
    argv.insert(argv.end(), env.begin(), env.end());
    for (const std::string &a : box_program("vpputil")) argv.push_back(a);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// Writes all of `text` to the child's input; a child that has gone makes it a no-op.
void write_all(int fd, const std::string &text) {
    for (size_t done = 0; done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += (size_t)n;
    }
}

} // namespace

const std::string &work_dir() {
    static const std::string dir = [] {
        std::string d = test_box_root() + "/work";
        std::filesystem::create_directories(d);
        std::ofstream(d + "/mu.v5t") << "#!/bin/sh\nexec" << quoted(box_program("mu.v5t")) << " \"$@\"\n";
        chmod((d + "/mu.v5t").c_str(), 0755);
        return d;
    }();
    return dir;
}

void make_pictures(std::initializer_list<const char *> stems) {
    static std::set<std::string> made;
    std::vector<std::string> argv = box_program("make_test_pictures");
    argv.push_back(work_dir());
    size_t before = argv.size();
    for (const char *s : stems)
        if (made.insert(s).second) argv.push_back(s);
    if (argv.size() == before) return;
    ProcessResult r = run_process(argv, kRunLimitS);
    ASSERT_EQ(0, r.status) << r.output;
}

std::vector<uint8_t> work_file(const std::string &name) {
    std::ifstream in(work_dir() + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

ProcessResult run_vpputil(const std::vector<std::string> &args, const std::string &input,
                          const std::vector<std::string> &env) {
    return run_process(vpputil_argv(args, env), kRunLimitS, work_dir(), input);
}

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds until `deadline`, none or fewer once it has passed.
long ms_left(Clock::time_point deadline) {
    return (long)std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
}

// True when `fd` becomes readable before `deadline`.
bool ready_before(int fd, Clock::time_point deadline) {
    long left = ms_left(deadline);
    struct pollfd p = {fd, POLLIN, 0};
    // A hang-up also makes poll return, so the end of the output counts as ready and the read that
    // follows returns 0.
    return fd >= 0 && left > 0 && poll(&p, 1, (int)left) > 0;
}

// vpputil started in work_dir() with its input and output on the pipe ends given; 0 when it cannot start.
pid_t spawn_in_work_dir(const std::vector<std::string> &argv, int input, int output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The pipe ends are close-on-exec, but the copies made by dup2 are not, so the child keeps
    // just descriptors 0, 1 and 2 of them.
    posix_spawn_file_actions_adddup2(&actions, input, 0);
    posix_spawn_file_actions_adddup2(&actions, output, 1);
    posix_spawn_file_actions_adddup2(&actions, output, 2);
    posix_spawn_file_actions_addchdir_np(&actions, work_dir().c_str());
    std::vector<char *> words;
    for (const std::string &w : argv) words.push_back(const_cast<char *>(w.c_str()));
    words.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, words[0], &actions, nullptr, words.data(), environ) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

} // namespace

ProcessResult run_vpputil_steps(const std::vector<std::string> &args, const std::vector<VpputilStep> &steps,
                                const std::vector<std::string> &env) {
    ProcessResult result;
    int out[2], in[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) return result;
    pid_t pid = spawn_in_work_dir(vpputil_argv(args, env), in[0], out[1]);
    // The child's ends must be closed here: while this process held the writing end open, reading
    // would never meet the end of the output.
    close(out[1]);
    close(in[0]);
    if (!pid) {
        close(in[1]);
        close(out[0]);
        return result;
    }
    signal(SIGPIPE, SIG_IGN); // a vpputil that has ended takes no more input; the steps go on reading
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds((long)kRunLimitS);
    size_t step = 0, from = 0;
    int input = in[1];
    for (char buf[4096];;) {
        // One read may bring the text of several steps, so this goes on until the next text is not
        // there yet. The search resumes behind the last match, so a prompt printed twice can serve
        // two steps. The check runs before the input is sent, while the program still waits; after
        // the last step the input is closed.
        for (size_t at; input >= 0 && step < steps.size() && (at = result.output.find(steps[step].await, from)) != std::string::npos;) {
            from = at + steps[step].await.size();
            if (steps[step].check) steps[step].check();
            write_all(input, steps[step].input);
            if (++step == steps.size()) {
                close(input);
                input = -1;
            }
        }
        // Passing the deadline gives 0, which ends the loop just as the end of the output does.
        ssize_t n = ready_before(out[0], deadline) ? read(out[0], buf, sizeof buf) : 0;
        if (n <= 0) break;
        result.output.append(buf, (size_t)n);
    }
    if (input >= 0) close(input);
    close(out[0]);
    // Its output closed, vpputil ends by itself before the deadline, or it is ended here by its PID.
    int status = end_child(pid, (int)ms_left(deadline));
    // A child that was ended by a signal has no exit status, so the result keeps its initial one.
    if (status != -1 && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

std::string commands_log() {
    std::ifstream in(log_path());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_box_file(const std::string &path, const std::string &text) {
    // The strings are joined, so `path` has to begin with a slash.
    std::filesystem::path p = test_box_root() + path;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

void clear_box(const char *outputs) {
    // Null removes the variable, so a setting from an earlier test does not last.
    if (outputs)
        setenv("WMT_SIM_OUTPUTS", outputs, 1);
    else
        unsetenv("WMT_SIM_OUTPUTS");
    sim_probe::reset();
    std::filesystem::remove(log_path());
    std::filesystem::remove(test_box_root() + "/dev/pwm");
    std::filesystem::remove(test_box_root() + "/proc/version");
}

std::string between(const std::string &text, const std::string &from, const std::string &to) {
    size_t a = text.find(from);
    if (a == std::string::npos) return "";
    a += from.size();
    size_t b = text.find(to, a);
    return b == std::string::npos ? "" : text.substr(a, b - a);
}

// Counts matches that do not overlap: "aa" occurs once in "aaa". `what` must not be empty, because
// its length is what moves the search on.
int occurrences(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t i = text.find(what); i != std::string::npos; i = text.find(what, i + what.size())) ++n;
    return n;
}
