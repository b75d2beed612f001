#include "vpputil_run.h"

#include "test_box.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

std::string standin_dir() { return test_box_root() + "/standins"; }
std::string log_path() { return test_box_root() + "/commands.log"; }

void write_script(const std::string &name, const std::string &body) {
    std::string path = standin_dir() + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    chmod(path.c_str(), 0755);
}

void make_standins() {
    static bool made = false;
    if (made) return;
    made = true;
    std::filesystem::create_directories(standin_dir());
    write_script("mu", "echo \"mu $*\" >> '" + log_path() + "'\n");
    write_script("mknod", "echo \"mknod $*\" >> '" + log_path() + "'\n"
                          "[ \"$MKNOD_FAILS\" = 1 ] && exit 1\n"
                          ": > \"$1\"\n");
}

} // namespace

ProcessResult run_vpputil(const std::vector<std::string> &args, const std::string &input,
                          const std::vector<std::string> &env) {
    make_standins();
    std::vector<std::string> argv = {"env", "PATH=" + standin_dir() + ":" + std::getenv("PATH")};
    argv.insert(argv.end(), env.begin(), env.end());
    for (const std::string &a : box_program("vpputil")) argv.push_back(a);
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv, 120, "", input);
}

std::string commands_log() {
    std::ifstream in(log_path());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_box_file(const std::string &path, const std::string &text) {
    std::filesystem::path p = test_box_root() + path;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

void clear_box(const char *outputs) {
    if (outputs)
        setenv("WMT_SIM_OUTPUTS", outputs, 1);
    else
        unsetenv("WMT_SIM_OUTPUTS");
    sim_inspect::reset();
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

int occurrences(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t i = text.find(what); i != std::string::npos; i = text.find(what, i + what.size())) ++n;
    return n;
}
