// The real zelvnc on a simulated box of its own, and a test daemon on its control socket.
#ifndef RECEIVER_PROCESS_H
#define RECEIVER_PROCESS_H

#include "sim_screen.h"

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

class ReceiverProcess {
  public:
    // Lays out a fresh box root (the box's files, logging stand-ins for the box's tools and scripts).
    ReceiverProcess();
    ~ReceiverProcess(); // ends the process by its PID if it still runs, removes the box root

    // Starts zelvnc with these arguments; its output goes to out.log in the box root.
    void start(const std::vector<std::string> &args);
    // The same with a whole command line (e.g. a zelvnc installed in the box root), in `work_dir`.
    void start_command(const std::vector<std::string> &argv, const std::string &work_dir);
    // Waits (at most `seconds`) for the control socket to appear.
    bool wait_for_socket(double seconds);
    // Waits (at most `seconds`) for the process to end; its exit status, or -1 when it did not end.
    int wait_exit(double seconds);

    // The test daemon.
    bool connect_daemon(double seconds = 30);
    void close_daemon();
    bool send(const std::string &bytes);
    // One message from the receiver (up to its terminator), or "" after `seconds` without one.
    std::string read_message(double seconds);

    // Runs at least `passes` passes of the main loop without waiting for its one-second cycles: each echo
    // request is read in a pass of its own, and its answer comes back in that pass. The other messages that
    // arrived meanwhile, in order; empty strings stand for answers that did not come in `seconds`.
    std::vector<std::string> run_passes(int passes, double seconds);

    // Waits until WMT_SIM_SCREEN holds a picture for which `ok` holds; the last picture read.
    bool await_screen(const std::function<bool(const sim::Image &)> &ok, double seconds, sim::Image *last = nullptr);

    // Wait (at most `seconds`) until the box file exists or is gone, or until it holds `text`.
    bool await_exists(const std::string &box_file, bool exists, double seconds);
    bool await_text(const std::string &box_file, const std::string &text, double seconds);
    // Waits until `done` holds, looking again whenever something changes in the box directory `dir`.
    bool await_in_dir(const std::string &dir, const std::function<bool()> &done, double seconds);

    std::string path(const std::string &box_file) const { return root_ + box_file; }
    std::string file(const std::string &box_file) const; // its content, "" when missing
    void touch(const std::string &box_file) const;
    std::string commands() const { return file("/tmp/commands.log"); }
    std::string output() const { return file("/out.log"); }
    pid_t pid() const { return pid_; }

  private:
    std::string root_;
    pid_t pid_ = -1;
    int daemon_ = -1;
    std::string pending_; // bytes read beyond the last message
};

#endif
