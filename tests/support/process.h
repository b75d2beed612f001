// Child processes for tests: bounded in time, ended by their own PID.
#ifndef TEST_PROCESS_H
#define TEST_PROCESS_H

#include <string>
#include <sys/types.h>
#include <vector>

struct ProcessResult {
    int status = -1;     // exit status, or -1 when it did not exit by itself in time
    std::string output;  // standard output and standard error together
};

// A program to start in a forked child, everything the start needs made before the fork: a test or
// demonstration has threads (its own, the libraries', the emulator's), one of which may hold a lock (the
// allocator's, the environment's, the dynamic linker's) at the fork, which the child then waits on for ever.
// The child calls only what is safe after a fork, then exec().
class ExecSpec {
  public:
    // argv[0] is found on PATH unless it names a directory; `set` (NAME=VALUE each) replaces those names in
    // this process's environment.
    explicit ExecSpec(std::vector<std::string> argv, const std::vector<std::string> &set = {});
    ExecSpec(const ExecSpec &) = delete;
    ExecSpec &operator=(const ExecSpec &) = delete;
    // In the child: execve, or _exit(127) when it fails.
    [[noreturn]] void exec() const;

  private:
    std::string program_;
    std::vector<std::string> argv_, env_;
    std::vector<char *> argv_p_, env_p_;
};

// Waits at most `ms` milliseconds for the child `pid` to end, leaving it to be reaped: true when it has ended.
bool child_ended(pid_t pid, int ms);

// fork(), the child (0 returned) killed (SIGKILL) when this process ends, however it ends: a test that
// crashes or is killed at its time bound leaves no display, server or receiver behind. What the child does
// next is bound by ExecSpec's rule: nothing but what is safe after a fork, then exec().
pid_t fork_tied();

// Waits at most `ms` milliseconds for the child `pid` to end by itself, else ends it by its PID (SIGKILL);
// reaps it either way, so that no child outlives the bound its test gave it. Its wait status, or -1 when it
// could not be reaped.
int end_child(pid_t pid, int ms);

// A program driven through its standard input, whose standard output and error come back through a pipe (a
// daemon stand-in fed commands a line at a time). The child dies with the test or demonstration that started
// it, however that ends, and is ended by its PID (SIGKILL) when this is dropped while it runs.
class PipedProcess {
  public:
    explicit PipedProcess(const std::vector<std::string> &argv);
    ~PipedProcess();
    PipedProcess(const PipedProcess &) = delete;
    PipedProcess &operator=(const PipedProcess &) = delete;

    // The write end of its standard input (-1 once closed), the read end of its output.
    int input() const { return to_; }
    int output() const { return from_; }
    // Its standard input ends: it sees the end of its input once it has read what was written.
    void close_input();
    // Its exit status once it has ended by itself within `ms` milliseconds, the child reaped; -1 when it has
    // not ended in time (it runs on) or a signal ended it.
    int wait_exit(int ms);

  private:
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
};

// Runs argv[0] (a path) with the arguments, in `cwd` when not empty, killing it after `timeout_s`.
ProcessResult run_process(const std::vector<std::string> &argv, double timeout_s, const std::string &cwd = "",
                          const std::string &input = "");

// A new directory STEM.XXXXXX under $TMPDIR (default /tmp), so that whoever runs a test or demonstration can
// put its files in a place of its own and remove them whatever happens.
std::string make_temp_dir(const std::string &stem);

// The command line that runs the program `name` of this build (build/bin), through the cross build's
// emulator when there is one.
std::vector<std::string> box_program(const std::string &name);
// The same for the box's program at `path`, wherever it is (e.g. installed into a box root).
std::vector<std::string> box_program_at(const std::string &path);

#endif
