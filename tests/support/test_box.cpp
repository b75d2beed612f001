/*
 * main creates the root and sets the environment variables before GoogleTest starts, so tests and
 * the programs they launch inherit them; the registered environment deletes the directory after
 * the last test.
 */
#include "test_box.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

std::string make_root() {
    char dir[] = "/tmp/boxtest.XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    std::string root = dir;
    std::filesystem::create_directories(root + "/tmp");
    setenv("BOX_ROOT", root.c_str(), 1);
    setenv("WMT_SIM_MEM", (root + "/tmp/wmt_sim_mem").c_str(), 1);
    // A value inherited from the caller's shell would otherwise reach the tests.
    unsetenv("WMT_SIM_SCREEN");
    return root;
}

class BoxEnvironment : public ::testing::Environment {
  public:
    void TearDown() override { std::filesystem::remove_all(test_box_root()); }
};

} // namespace

const std::string &test_box_root() {
    // Initialised on the first call only, so later callers get the same directory.
    static const std::string root = make_root();
    return root;
}

int main(int argc, char **argv) {
    test_box_root();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new BoxEnvironment);
    return RUN_ALL_TESTS();
}
