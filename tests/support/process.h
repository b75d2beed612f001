// Child processes for tests: bounded in time, ended by their own PID.
#ifndef TEST_PROCESS_H
#define TEST_PROCESS_H

#include <string>
#include <vector>

struct ProcessResult {
    int status = -1;     // exit status, or -1 when it did not exit by itself in time
    std::string output;  // standard output and standard error together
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
