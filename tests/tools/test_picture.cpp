// The generated pictures of tools/picture.h: a slide of any size keeps every mark inside its own pixels (the
// sanitizers' build sees any write past them).
#include "picture.h"

#include <gtest/gtest.h>

namespace {

struct SlideCase {
    const char *name;
    int w, h;
};

const SlideCase kSlides[] = {
    {"one_pixel", 1, 1},
    {"rows_fewer_than_the_text_block_needs", 64, 4},    // the photo's rows would count below zero
    {"rows_fewer_than_the_chart_axis_needs", 200, 23}, // the axis under the bars is two rows below the base
    {"columns_fewer_than_a_glyph", 5, 300},
    {"the_tests_screen", 512, 384},
};

TEST(Slide, EveryMarkStaysInsideThePicture) {
    for (const SlideCase &c : kSlides) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> rgb = slide_rgb(c.w, c.h, 3);
        EXPECT_EQ((size_t)c.w * c.h * 3, rgb.size());
    }
}

} // namespace
