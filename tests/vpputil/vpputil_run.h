// Runs the real vpputil as an engineer does, on this test's simulated box, with input piped to it.
#ifndef VPPUTIL_RUN_H
#define VPPUTIL_RUN_H

#include "process.h"
#include "sim_probe.h"

#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <vector>

// Runs vpputil with `args`, `input` on its standard input and the `env` assignments (NAME=value) added to
// its environment, in work_dir(). Logging stand-ins for the box's tools mu and mknod come first on its
// PATH: each appends its command line to commands_log(); mknod makes the node as a plain file, or fails
// without making it when MKNOD_FAILS=1.
ProcessResult run_vpputil(const std::vector<std::string> &args, const std::string &input = "",
                          const std::vector<std::string> &env = {});

// A step of a conversation with vpputil: once its output holds `await` (searched from where the previous
// step's text ended), `check` runs (vpputil is then waiting for input or busy in a loop), and `input` is
// written to it.
struct VpputilStep {
    std::string await;
    std::string input;
    std::function<void()> check = nullptr;
};

// Runs vpputil through `steps`; after the last one its standard input is closed, which ends it at its
// next read. A step whose text never comes ends the run at the time limit.
ProcessResult run_vpputil_steps(const std::vector<std::string> &args, const std::vector<VpputilStep> &steps,
                                const std::vector<std::string> &env = {});

// The directory vpputil runs in: the box's memory tool mu.v5t ("./mu.v5t") is there.
const std::string &work_dir();

// Writes the named pictures of make_test_pictures into work_dir(), once per test process.
void make_pictures(std::initializer_list<const char *> stems);

// The contents of a file of work_dir().
std::vector<uint8_t> work_file(const std::string &name);

// The command lines the stand-ins ran since the last clear_box().
std::string commands_log();

// A file of the box (a path under its root) written with `text`.
void write_box_file(const std::string &path, const std::string &text);

// The box back at power-on with the outputs `outputs` names (null: the default list), no command logged,
// and no /dev/pwm nor /proc/version.
void clear_box(const char *outputs = nullptr);

// Every test starts on a box just powered on.
class VpputilTest : public ::testing::Test {
  protected:
    void SetUp() override { clear_box(); }
};

// The text between the first `from` and the next `to` after it, both excluded; empty when absent.
std::string between(const std::string &text, const std::string &from, const std::string &to);

// How many times `what` occurs in `text`.
int occurrences(const std::string &text, const std::string &what);

#endif
