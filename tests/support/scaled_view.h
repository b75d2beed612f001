// A PC's screen as the box shows it in an area of its output (the whole output or a quarter): scaled to fit,
// aspect kept, centred, black around; compared with the PC's own picture scaled by the test itself. For the
// end-to-end tests of screens shown scaled, and of large screens over slow links.
#ifndef SCALED_VIEW_H
#define SCALED_VIEW_H

#include "presenter_pc.h"
#include "sim_screen.h"

#include <cstdint>
#include <string>
#include <vector>

struct Output {
    int code, w, h;
};

struct Area {
    int x, y, w, h;
};

inline Area whole(const Output &o) { return {0, 0, o.w, o.h}; }
inline Area quarter(const Output &o, int i) { return {o.w / 2 * (i % 2), o.h / 2 * (i / 2), o.w / 2, o.h / 2}; }

// A PC's screen as it should look in its area: the largest rectangle of the PC's aspect ratio that fits the
// area (its side that does not fill the area moved to the finest size within 2 pixels, the width even), centred
// (the left edge on an even column), the PC's picture scaled into it, black in the rest of the area. Every
// pixel is compared but the corner where the PC's display ticks.
class ScaledView {
  public:
    ScaledView(const PresenterPc &pc, Area area) : ScaledView(pc.picture(), pc.width(), pc.height(), area) {}
    // A PC's screen of w x h pixels (RGB, 3 bytes each).
    ScaledView(const std::vector<uint8_t> &rgb, int w, int h, Area area);

    // PSNR in dB of the picture against the reference; 0 when the screen is smaller than the area.
    double psnr(const sim::Image &img) const;
    // Pixels of the area around the picture that are not black; -1 when the screen is smaller than the area.
    int lit_around(const sim::Image &img) const;
    bool shown(const sim::Image &img, double min_psnr) const { return psnr(img) >= min_psnr && lit_around(img) == 0; }
    std::string describe(const sim::Image &img) const;

  private:
    Area area_, fit_{};
    std::vector<uint8_t> reference_;
    int tick_;
};

// Pixels of the area that are not black; -1 when the screen is smaller than the area.
int lit_pixels(const sim::Image &img, Area a);

#endif
