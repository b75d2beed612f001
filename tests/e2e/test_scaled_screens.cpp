// Presenters whose PC screens are not the size of their area, end to end: real PCs (Xvfb and x11vnc) at the
// sizes presenters bring, shown scaled to fit the whole output or a quarter of it, aspect kept, centred, black
// around. The screen is compared with the PC's picture scaled by the test itself. The listen ports are fixed,
// so these tests never run beside the other end-to-end tests.
#include "presenter_pc.h"
#include "running_receiver.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <numeric>
#include <sstream>

namespace {

constexpr double kMinPsnr = 28;
// How long a picture the receiver has in hand may take to appear (it needs nothing from the PC): well within
// the 10 s after which a silent PC's session is ended.
constexpr double kAtOnce = 4;
constexpr int kPorts[] = {65002, 65010, 65011, 65012};
const char *const kQuarterCodes[] = {"P1", "P2", "P3", "P4"};

const std::string kInfo = "GETINFO\n100\n20\n130\n5\nroom\n6\n2\n10.1.2.3\n0\n4711\n0\nhello\n0\n77\n\x1a\n";

std::string ready(int port, int position, const std::string &name) {
    return "READY\n" + std::to_string(port) + "\n" + std::to_string(position) + "\n" + name + "\n127.0.0.1\n\x1a\n";
}
std::string vncexit(const std::string &name) { return "VNCEXIT\n" + name + "\n127.0.0.1\n\x1a\n"; }

struct Output {
    int code, w, h;
};

struct Area {
    int x, y, w, h;
};

Area whole(const Output &o) { return {0, 0, o.w, o.h}; }
Area quarter(const Output &o, int i) { return {o.w / 2 * (i % 2), o.h / 2 * (i / 2), o.w / 2, o.h / 2}; }

// The PC's RGB picture scaled to w x h, bilinear, pixel centres on pixel centres.
std::vector<uint8_t> scaled(const std::vector<uint8_t> &rgb, int sw, int sh, int w, int h) {
    std::vector<uint8_t> out((size_t)w * h * 3);
    for (int j = 0; j < h; ++j) {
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

bool dark(const sim::Image &img, int x, int y) { return (img.at((uint32_t)x, (uint32_t)y) & 0xE0E0E0) == 0; }

// Of the sizes within 2 pixels of a fitted one (even ones with `even`), the one whose ratio to the PC's size has
// the largest common factor, the fitted one when none is larger: the receiver's choice, which keeps the grid its
// scaler works on fine (a 1366 x 768 screen is shown 1024 x 576, not 575).
int finest(int in, int fitted, int limit, bool even) {
    int best = 0, best_gcd = 0;
    for (int c : {fitted, fitted - 1, fitted + 1, fitted - 2, fitted + 2}) {
        if (c <= 0 || c > limit || (even && c % 2 != 0)) continue;
        int g = std::gcd(in, c);
        if (g > best_gcd) best = c, best_gcd = g;
    }
    return best;
}

// A PC's screen as it should look in its area: the largest rectangle of the PC's aspect ratio that fits the
// area (its side that does not fill the area moved to the finest size within 2 pixels, the width even), centred
// (the left edge on an even column), the PC's picture scaled into it, black in the rest of the area. Every
// pixel is compared but the corner where the PC's display ticks.
class ScaledView {
  public:
    ScaledView(const PresenterPc &pc, Area area) : area_(area) {
        int pw = pc.width(), ph = pc.height();
        if ((int64_t)pw * area.h >= (int64_t)ph * area.w) { // the width limits
            fit_.w = area.w;
            fit_.h = finest(ph, (int)((int64_t)ph * area.w / pw), area.h, false);
        } else {
            fit_.h = area.h;
            fit_.w = finest(pw, (int)((int64_t)pw * area.h / ph), area.w, true);
        }
        fit_.x = area.x + ((area.w - fit_.w) / 2 & ~1);
        fit_.y = area.y + (area.h - fit_.h) / 2;
        reference_ = scaled(pc.picture(), pw, ph, fit_.w, fit_.h);
        tick_ = (int)std::ceil(8.0 * fit_.w / pw) + 1;
    }

    // PSNR in dB of the picture against the reference; 0 when the screen is smaller than the area.
    double psnr(const sim::Image &img) const {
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
        return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
    }

    // Pixels of the area around the picture that are not black; -1 when the screen is smaller than the area.
    int lit_around(const sim::Image &img) const {
        if ((int)img.width < area_.x + area_.w || (int)img.height < area_.y + area_.h) return -1;
        int lit = 0;
        for (int y = area_.y; y < area_.y + area_.h; ++y)
            for (int x = area_.x; x < area_.x + area_.w; ++x) {
                bool in_picture = x >= fit_.x && x < fit_.x + fit_.w && y >= fit_.y && y < fit_.y + fit_.h;
                if (!in_picture && !dark(img, x, y)) ++lit;
            }
        return lit;
    }

    bool shown(const sim::Image &img) const { return psnr(img) >= kMinPsnr && lit_around(img) == 0; }

    std::string describe(const sim::Image &img) const {
        std::ostringstream s;
        s << "picture " << fit_.w << "x" << fit_.h << " at (" << fit_.x << ", " << fit_.y << "): PSNR " << psnr(img)
          << " dB, " << lit_around(img) << " pixels lit around it";
        return s.str();
    }

  private:
    Area area_, fit_{};
    std::vector<uint8_t> reference_;
    int tick_;
};

int lit_pixels(const sim::Image &img, Area a) {
    if ((int)img.width < a.x + a.w || (int)img.height < a.y + a.h) return -1;
    int lit = 0;
    for (int y = a.y; y < a.y + a.h; ++y)
        for (int x = a.x; x < a.x + a.w; ++x) lit += dark(img, x, y) ? 0 : 1;
    return lit;
}

class ScaledScreens : public RunningReceiver {
  protected:
    void SetUp() override {
        RunningReceiver::SetUp();
        box.send(kInfo);
    }

    void list(const std::vector<std::string> &names) {
        std::string m = "GETUSERS\n000\n";
        for (const std::string &n : names) m += n + "\n127.0.0.1\nQueued\nx\n";
        box.send(m + "\x1a\n");
    }

    std::string actuser(const std::string &name, const std::string &code) {
        box.send("ACTUSER\n" + name + "\n127.0.0.1\n" + code + "\nx\n\x1a\n");
        return box.read_message(kWait);
    }

    void close_session(const std::string &name) {
        box.send("CLOSEUSER\n" + name + "\n127.0.0.1\nx\n\x1a\n");
        std::string got = box.read_message(kWait);
        if (got == "GETUSERS\n\x1a\n") got = box.read_message(kWait); // the one open session ended
        EXPECT_EQ(vncexit(name), got);
    }

    bool move(int from, int to) {
        box.send("270\n" + std::to_string(from) + "\n" + std::to_string(to) + "\n\x1a\n");
        return box.read_message(kWait) == "CHANGE_DISP_OK\n\x1a\n";
    }

    // The screen, at the output's size, shows each view, and the areas named black are black.
    bool shows(const Output &o, const std::vector<ScaledView> &views, const std::vector<Area> &black = {},
               double seconds = kWait) {
        auto ok = [&](const sim::Image &img) {
            if ((int)img.width != o.w || (int)img.height != o.h) return false;
            for (const ScaledView &v : views)
                if (!v.shown(img)) return false;
            for (const Area &a : black)
                if (lit_pixels(img, a) != 0) return false;
            return true;
        };
        sim::Image last;
        if (box.await_screen(ok, seconds, &last)) return true;
        std::ostringstream why;
        why << "screen " << last.width << "x" << last.height;
        for (const ScaledView &v : views) why << "\n  " << v.describe(last);
        for (const Area &a : black) why << "\n  " << lit_pixels(last, a) << " pixels lit where black is due";
        ADD_FAILURE() << why.str();
        return false;
    }
};

struct OutputCase {
    const char *name;
    Output output;
    PresenterPc::Content first; // the content of the first and third PCs; the others show the other kind
};

class EveryArea : public ScaledScreens, public ::testing::WithParamInterface<OutputCase> {};

// Four PCs of the sizes presenters bring, each alone on the whole output, then all four in the quarters at
// once (a quarter of each size and each place).
TEST_P(EveryArea, EachPcIsShownScaledOnTheWholeOutputAndInTheQuarters) {
    const Output o = GetParam().output;
    if (o.code != 1) {
        box.send("CHANGERESOL\n" + std::to_string(o.code) + "\n\x1a\n");
        ASSERT_TRUE(box.await_screen([&](const sim::Image &img) { return (int)img.width == o.w; }, kWait));
    }
    const PresenterPc::Content other =
        GetParam().first == PresenterPc::photo ? PresenterPc::slide : PresenterPc::photo;
    const struct {
        std::string name;
        int w, h;
    } rows[] = {{"Wide", 1280, 800}, {"Laptop", 1366, 768}, {"FullHd", 1920, 1080}, {"Svga", 800, 600}};
    std::vector<std::string> names;
    std::vector<std::unique_ptr<PresenterPc>> pcs;
    for (int i = 0; i < 4; ++i) {
        names.push_back(rows[i].name);
        pcs.push_back(std::make_unique<PresenterPc>(rows[i].w, rows[i].h, 30 + i, i % 2 ? other : GetParam().first));
        ASSERT_TRUE(pcs[i]->ready());
    }
    list(names);

    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(names[i] + " on the whole output");
        ASSERT_EQ(ready(kPorts[0], 4, names[i]), actuser(names[i], "P"));
        pcs[i]->connect_to(kPorts[0]);
        EXPECT_TRUE(shows(o, {ScaledView(*pcs[i], whole(o))})) << pcs[i]->server_log();
        close_session(names[i]);
    }

    std::vector<ScaledView> views;
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(ready(kPorts[i], i, names[i]), actuser(names[i], kQuarterCodes[i]));
        pcs[i]->connect_to(kPorts[i]);
        views.emplace_back(*pcs[i], quarter(o, i));
        // The next activation waits until this one's PC is connected; its picture proves it.
        ASSERT_TRUE(shows(o, {views.back()})) << names[i] << " in quarter " << i;
    }
    EXPECT_TRUE(shows(o, views)) << "all four at once";
}

INSTANTIATE_TEST_SUITE_P(Outputs, EveryArea,
                         ::testing::Values(OutputCase{"code1_1024x768", {1, 1024, 768}, PresenterPc::photo},
                                           OutputCase{"code3_1400x1050", {3, 1400, 1050}, PresenterPc::slide}),
                         [](const auto &info) { return std::string(info.param.name); });

// The receiver keeps the picture of a screen shown scaled: moved between a quarter and the whole output, it is
// there at once, drawn from that picture, while the PC's server is stopped and can send nothing.
TEST_F(ScaledScreens, MovedBetweenAQuarterAndTheWholeOutputWithoutWaitingForThePc) {
    const Output o{1, 1024, 768};
    PresenterPc pc(1280, 800, 41, PresenterPc::slide);
    ASSERT_TRUE(pc.ready());
    list({"Mover"});
    ASSERT_EQ(ready(kPorts[0], 1, "Mover"), actuser("Mover", "P2"));
    pc.connect_to(kPorts[0]);
    ASSERT_TRUE(shows(o, {ScaledView(pc, quarter(o, 1))}, {quarter(o, 0), quarter(o, 2), quarter(o, 3)}));

    pc.hold_server(true);
    ASSERT_TRUE(move(1, 4));
    EXPECT_TRUE(shows(o, {ScaledView(pc, whole(o))}, {}, kAtOnce)) << "moved to the whole output";
    ASSERT_TRUE(move(4, 2));
    EXPECT_TRUE(shows(o, {ScaledView(pc, quarter(o, 2))}, {quarter(o, 0), quarter(o, 1), quarter(o, 3)}, kAtOnce))
        << "moved to the bottom-left quarter, the rest of the whole-output picture gone";
    pc.hold_server(false);

    ASSERT_TRUE(pc.show_picture(42));
    EXPECT_TRUE(shows(o, {ScaledView(pc, quarter(o, 2))})) << "the PC's updates go on in the new place";
}

// A PC whose display settings change its screen's size mid-session: the box follows each new size, shown scaled
// or, at the area's own size, straight.
TEST_F(ScaledScreens, APcWhoseScreenChangesSizeIsShownAtEachNewSize) {
    const Output o{1, 1024, 768};
    PresenterPc pc(1920, 1080, 50); // the largest size first: Xvfb takes no larger one later
    ASSERT_TRUE(pc.ready());
    ASSERT_TRUE(pc.resize(1280, 800, 51));
    list({"Resizer"});
    ASSERT_EQ(ready(kPorts[0], 4, "Resizer"), actuser("Resizer", "P"));
    pc.connect_to(kPorts[0]);
    ASSERT_TRUE(shows(o, {ScaledView(pc, whole(o))})) << pc.server_log();

    const struct {
        int w, h;
    } sizes[] = {{1920, 1080}, {1024, 768}, {800, 600}, {1366, 768}};
    int seed = 52;
    for (const auto &s : sizes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        ASSERT_TRUE(pc.resize(s.w, s.h, seed++));
        EXPECT_TRUE(shows(o, {ScaledView(pc, whole(o))})) << pc.server_log();
    }
}

} // namespace
