// The marker file of the output resolution, which the box's other programs read.
#include "box_root.h"
#include "capture.h"
#include "output_change.h"
#include "sim_probe.h"
#include "wmtapi.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

// Sets the output to 1280x800 and calls check_res_file twice: the first call must report and
// create an empty marker named after the resolution, the second must find it and print nothing.
TEST(ResolutionMarker, CreatedOnceForTheCurrentOutput) {
    sim_probe::reset();
    wmt_vpp_vout_set_resolution(1280, 800, 60);
    std::filesystem::create_directories(box_path("/tmp/res"));
    std::filesystem::remove(box_path("/tmp/res/1280x800"));
    {
        // The inner block ends this capture before the second one begins.
        Capture out;
        check_res_file();
        EXPECT_EQ("Cannot find resolution file!!! Open a new one.", out.text());
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(box_path("/tmp/res/1280x800")));
    EXPECT_EQ(0u, std::filesystem::file_size(box_path("/tmp/res/1280x800")));
    Capture out;
    check_res_file();
    EXPECT_EQ("", out.text());
}

} // namespace
