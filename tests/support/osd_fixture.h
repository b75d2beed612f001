// A test of the OSD: the simulated box laid out as the box's firmware leaves it (face, backgrounds), the
// native display layer and the graphics layer up for an output code, and the composed screen to look at.
#ifndef OSD_FIXTURE_H
#define OSD_FIXTURE_H

#include "nd.h"
#include "osd_screens.h"
#include "sim_probe.h"
#include "wmtapi.h"

#include <gtest/gtest.h>
#include <string>

class OsdTest : public ::testing::Test {
  protected:
    // Brings the box up at the output size w x h and creates the graphics layer for `code`.
    void start(int code, uint32_t w, uint32_t h);
    void TearDown() override;

    sim::Image screen();
    void fill_info(const char *code, const char *ssid, const char *fixed_ip, const char *ip);

    // Where a screen's 800 x 600 frame lies, and the background picture it shows there.
    struct Frame {
        int x0, y0;
        const sim::Image *picture;
    };
    // Pixels of a rectangle of the frame (frame coordinates) that differ clearly from the background:
    // what was drawn over it.
    static int drawn(const sim::Image &img, const Frame &f, int x, int y, int w, int h);
    // Dark (text) pixels in a rectangle of the screen.
    static int ink(const sim::Image &img, int x, int y, int w, int h);
    static bool near(uint32_t a, uint32_t b, int tolerance);

    sim::Image background, admin_background; // the pictures as decoded, 800 x 600
};

#endif
