// Presenters whose PC screens are not the size of their area, end to end: real PCs (Xvfb and x11vnc) at the
// sizes presenters bring, shown scaled to fit the whole output or a quarter of it, aspect kept, centred, black
// around. The screen is compared with the PC's picture scaled by the test itself. The listen ports are fixed,
// so these tests never run beside the other end-to-end tests.
#include "presenter_pc.h"
#include "running_receiver.h"
#include "scaled_view.h"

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
                if (!v.shown(img, kMinPsnr)) return false;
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
