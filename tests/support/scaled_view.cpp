/*
 * The constructor works out where a PC's screen should sit in its area and scales the PC's picture
 * to that size as a reference. The checks then take a captured screen: psnr measures the picture
 * itself, lit_around looks for stray light in the bars beside it, and describe puts both results
 * into a failure message. The geometry is set once and never changed, so one view can judge many
 * captures. lit_pixels needs no picture and serves areas meant to be empty.
 */
#include "scaled_view.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <sstream>

namespace {

// The PC's RGB picture scaled to w x h, bilinear, pixel centres on pixel centres.
std::vector<uint8_t> scaled(const std::vector<uint8_t> &rgb, int sw, int sh, int w, int h) {
    std::vector<uint8_t> out((size_t)w * h * 3);
    for (int j = 0; j < h; ++j) {
        // Going from 768 rows to 576, row 0 samples at 0.5 * 768 / 576 - 0.5 = 0.17, so it takes
        // 83% of source row 0 and 17% of row 1. When enlarging, the outermost samples fall outside
        // the picture, and the clamp makes them repeat the edge row.
        double fy = std::clamp((j + 0.5) * sh / h - 0.5, 0.0, sh - 1.0);
        int y0 = (int)fy, y1 = std::min(y0 + 1, sh - 1);
        double ay = fy - y0;
        for (int i = 0; i < w; ++i) {
            double fx = std::clamp((i + 0.5) * sw / w - 0.5, 0.0, sw - 1.0);
            int x0 = (int)fx, x1 = std::min(x0 + 1, sw - 1);
            double ax = fx - x0;
            for (int c = 0; c < 3; ++c) {
                auto at = [&](int x, int y) { return (double)rgb[3 * ((size_t)y * sw + x) + c]; };
                double top = at(x0, y0) * (1 - ax) + at(x1, y0) * ax, bottom = at(x0, y1) * (1 - ax) + at(x1, y1) * ax;
                out[3 * ((size_t)j * w + i) + c] = (uint8_t)std::lround(top * (1 - ay) + bottom * ay);
            }
        }
    }
    return out;
}

// The mask keeps the top three bits of each channel, so black may drift up to 31 per channel
// before a pixel counts as lit.
bool dark(const sim::Image &img, int x, int y) { return (img.at((uint32_t)x, (uint32_t)y) & 0xE0E0E0) == 0; }

// Of the sizes within 2 pixels of a fitted one (even ones with `even`), the one whose ratio to the PC's size has
// the largest common factor, the fitted one when none is larger: the receiver's choice, which keeps the grid its
// scaler works on fine (a 1366 x 768 screen is shown 1024 x 576, not 575).
int finest(int in, int fitted, int limit, bool even) {
    int best = 0, best_gcd = 0;
    // The fitted size comes first and only a strictly larger factor replaces it, so ties stay with
    // it. For 768 rows fitted to 575 the factors run 1 (575), 2 (574), 192 (576), and 576 wins.
    for (int c : {fitted, fitted - 1, fitted + 1, fitted - 2, fitted + 2}) {
        if (c <= 0 || c > limit || (even && c % 2 != 0)) continue;
        int g = std::gcd(in, c);
        if (g > best_gcd) best = c, best_gcd = g;
    }
    return best;
}

} // namespace

ScaledView::ScaledView(const std::vector<uint8_t> &rgb, int pw, int ph, Area area) : area_(area) {
    // Cross-multiplied to compare the aspect ratios without rounding: 1366 x 768 in 1024 x 768
    // gives 1049088 >= 786432, so the width fills the area.
    if ((int64_t)pw * area.h >= (int64_t)ph * area.w) { // the width limits
        fit_.w = area.w;
        fit_.h = finest(ph, (int)((int64_t)ph * area.w / pw), area.h, false);
    } else {
        fit_.h = area.h;
        fit_.w = finest(pw, (int)((int64_t)pw * area.h / ph), area.w, true);
    }
    // Only the offset is rounded down to even (3 becomes 2), so the left edge is even as long as
    // the area's own is.
    fit_.x = area.x + ((area.w - fit_.w) / 2 & ~1);
    fit_.y = area.y + (area.h - fit_.h) / 2;
    reference_ = scaled(rgb, pw, ph, fit_.w, fit_.h);
    // The ticking corner is 8 PC pixels square. At double size it covers 16 columns, but column 16
    // samples at 7.75 and still blends in the last of them, hence the extra one.
    tick_ = (int)std::ceil(8.0 * fit_.w / pw) + 1;
}

double ScaledView::psnr(const sim::Image &img) const {
    if ((int)img.width < area_.x + area_.w || (int)img.height < area_.y + area_.h) return 0;
    double sum = 0;
    size_t n = 0;
    for (int j = 0; j < fit_.h; ++j)
        for (int i = j < tick_ ? tick_ : 0; i < fit_.w; ++i, ++n) {
            size_t screen = (size_t)(fit_.y + j) * img.width + fit_.x + i;
            for (int c = 0; c < 3; ++c) {
                double d = (double)img.rgb[3 * screen + c] - reference_[3 * ((size_t)j * fit_.w + i) + c];
                sum += d * d;
            }
        }
    double mse = sum / ((double)n * 3);
    // Identical pictures would divide by zero, so they score 99. A mean squared error of 1 gives
    // about 48 dB.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

int ScaledView::lit_around(const sim::Image &img) const {
    // The -1 also makes shown() fail, since it accepts exactly 0.
    if ((int)img.width < area_.x + area_.w || (int)img.height < area_.y + area_.h) return -1;
    int lit = 0;
    for (int y = area_.y; y < area_.y + area_.h; ++y)
        for (int x = area_.x; x < area_.x + area_.w; ++x) {
            bool in_picture = x >= fit_.x && x < fit_.x + fit_.w && y >= fit_.y && y < fit_.y + fit_.h;
            if (!in_picture && !dark(img, x, y)) ++lit;
        }
    return lit;
}

std::string ScaledView::describe(const sim::Image &img) const {
    std::ostringstream s;
    s << "picture " << fit_.w << "x" << fit_.h << " at (" << fit_.x << ", " << fit_.y << "): PSNR " << psnr(img)
      << " dB, " << lit_around(img) << " pixels lit around it";
    return s.str();
}

int lit_pixels(const sim::Image &img, Area a) {
    if ((int)img.width < a.x + a.w || (int)img.height < a.y + a.h) return -1;
    int lit = 0;
    for (int y = a.y; y < a.y + a.h; ++y)
        for (int x = a.x; x < a.x + a.w; ++x) lit += dark(img, x, y) ? 0 : 1;
    return lit;
}

