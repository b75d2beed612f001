// Presenters on a room's Wi-Fi, end to end: real PCs (x11vnc on Xvfb, and TigerVNC's Xvnc) reach the box
// through the link emulator at a room's rates and round trips, and show detailed photos, each of which takes
// the link one to several seconds and arrives in hundreds of segments. A session must stay open while its PC
// makes progress, however slowly a picture comes, and end when the PC makes none for the box's bound. The
// listen ports are fixed, so these tests never run beside the other end-to-end tests.
#include "jpeg_fixture.h"
#include "link_emulator.h"
#include "picture.h"
#include "presenter_pc.h"
#include "rfb_server.h"
#include "running_receiver.h"
#include "scaled_view.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <tuple>
#include <turbojpeg.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kMinPsnr = 30;
constexpr int kPort = 65002;
// The receiver's bound on a PC that makes no progress, and what a test allows beyond it for the session's end
// to reach the daemon.
constexpr double kStallS = 10, kEndMargin = 3;
// The least a detailed screen of 1024 x 768 comes to as the PC codes it for the receiver (Tight, JPEG): a
// quarter of a megabyte, where a smooth photo is a few tens of kB.
constexpr uint64_t kDetailedBytes = 240 * 1000;
const Output kOutput{1, 1024, 768};

const std::string kInfo = "GETINFO\n100\n20\n130\n5\nroom\n6\n2\n10.1.2.3\n0\n4711\n0\nhello\n0\n77\n\x1a\n";
const std::string kName = "Alice";

LinkShape wifi(double rate, double delay_ms) {
    LinkShape s;
    s.rate = rate;
    s.delay_ms = delay_ms;
    s.segment = 1448;
    return s;
}

struct LinkCase {
    const char *name;
    double rate;     // bytes per second, each way
    double delay_ms; // one way
};

// A room's Wi-Fi, slower and faster.
const LinkCase kLinks[] = {{"250kBps_40ms_round_trip", 250e3, 20}, {"1MBps_20ms_round_trip", 1e6, 10}};

struct ServerCase {
    const char *name;
    PresenterPc::Server server;
};

void PrintTo(const LinkCase &c, std::ostream *os) { *os << c.name; }
void PrintTo(const ServerCase &c, std::ostream *os) { *os << c.name; }

class SlowLinks : public RunningReceiver {
  protected:
    void SetUp() override {
        RunningReceiver::SetUp();
        box.send(kInfo);
        box.send("GETUSERS\n000\n" + kName + "\n127.0.0.1\nQueued\nx\n\x1a\n");
    }

    // The presenter is to be shown full screen: the box listens for its PC.
    bool activate() {
        box.send("ACTUSER\n" + kName + "\n127.0.0.1\nP\nx\n\x1a\n");
        std::string got = box.read_message(kWait);
        EXPECT_EQ("READY\n" + std::to_string(kPort) + "\n4\n" + kName + "\n127.0.0.1\n\x1a\n", got);
        return got.rfind("READY", 0) == 0;
    }
    // A PC of w x h showing a detailed photo connects to the box through a link of that shape, as pc and link;
    // true once its screen is shown (within `seconds`).
    bool present(int w, int h, int seed, PresenterPc::Server server, const LinkShape &shape, double seconds = kWait) {
        pc = std::make_unique<PresenterPc>(w, h, seed, PresenterPc::detailed, server);
        link = std::make_unique<LinkEmulator>(kPort, shape);
        EXPECT_TRUE(pc->ready() && link->ok());
        if (!pc->ready() || !link->ok() || !activate()) return false;
        pc->connect_to(link->port());
        bool shown = shows(*pc, seconds);
        if (!shown) ADD_FAILURE() << pc->server_log();
        return shown;
    }

    // The PC's screen fills the output, scaled to fit when it is of another size.
    bool shows(const PresenterPc &pc, double seconds = kWait) { return shows(ScaledView(pc, whole(kOutput)), seconds); }
    bool shows(const ScaledView &view, double seconds = kWait) {
        sim::Image last;
        if (box.await_screen([&](const sim::Image &img) { return view.shown(img, kMinPsnr); }, seconds, &last))
            return true;
        ADD_FAILURE() << view.describe(last) << "\n" << box.output();
        return false;
    }

    // The session is open: the daemon's echo request is answered with nothing before it (a session's end
    // reaches the daemon as VNCEXIT ahead of any later answer).
    bool still_open() {
        box.send("106\nping\n\x1a\n");
        std::string got = box.read_message(kWait);
        if (got == "226\nECHO\n\x1a\n") return true;
        ADD_FAILURE() << "the daemon heard " << got << "\n" << box.output();
        return false;
    }

    uint64_t to_box() const { return link->forwarded(LinkEmulator::to_box); }

    std::unique_ptr<PresenterPc> pc;
    std::unique_ptr<LinkEmulator> link;
};

class OverWifi : public SlowLinks, public ::testing::WithParamInterface<std::tuple<ServerCase, LinkCase>> {
  protected:
    PresenterPc::Server server() const { return std::get<0>(GetParam()).server; }
    LinkShape link_shape() const { return wifi(std::get<1>(GetParam()).rate, std::get<1>(GetParam()).delay_ms); }
};

TEST_P(OverWifi, DetailedPhotoIsShownWholeAndEachNewScreenAfterItWithTheSessionOpen) {
    ASSERT_TRUE(present(1024, 768, 60, server(), link_shape()));
    EXPECT_GE(to_box(), kDetailedBytes) << "a detailed screen as the PC codes it";
    EXPECT_TRUE(still_open());

    const struct {
        PresenterPc::Content content;
        int seed;
    } screens[] = {{PresenterPc::slide, 61}, {PresenterPc::detailed, 62}, {PresenterPc::slide, 63},
                   {PresenterPc::detailed, 64}};
    for (const auto &s : screens) {
        SCOPED_TRACE((s.content == PresenterPc::slide ? "slide " : "detailed photo ") + std::to_string(s.seed));
        uint64_t before = to_box();
        ASSERT_TRUE(pc->show_picture(s.content, s.seed));
        EXPECT_TRUE(shows(*pc)) << pc->server_log();
        if (s.content == PresenterPc::detailed) {
            EXPECT_GE(to_box() - before, kDetailedBytes);
        }
        EXPECT_TRUE(still_open());
    }
}

TEST_P(OverWifi, DetailedFullHdPhotoIsShownScaledToFitWithTheSessionOpen) {
    EXPECT_TRUE(present(1920, 1080, 65, server(), link_shape()));
    EXPECT_GE(to_box(), 2 * kDetailedBytes);
    EXPECT_TRUE(still_open());
}

// The box's bound is on progress, not on a picture's time: a PC that stops sending half way through a picture,
// its connection open, is ended that long after the last byte that reached the box, and no sooner.
TEST_P(OverWifi, PcFallingSilentHalfWayThroughAPictureIsEndedAtTheBoxsBound) {
    ASSERT_TRUE(present(1024, 768, 66, server(), link_shape()));
    ASSERT_TRUE(still_open());

    // The next picture is of the same size and kind as the first: the link stops half way through it.
    uint64_t first = to_box(), silent_from = first + first / 2;
    link->stop_forwarding(LinkEmulator::to_box, silent_from);
    ASSERT_TRUE(pc->show_picture(67));
    ASSERT_TRUE(link->await_forwarded(LinkEmulator::to_box, silent_from, kWait)) << pc->server_log();
    Clock::time_point last_byte = link->last_forwarded(LinkEmulator::to_box);

    double bound = std::chrono::duration<double>(last_byte + std::chrono::duration<double>(kStallS + kEndMargin) -
                                                 Clock::now())
                       .count();
    std::string got = box.read_message(bound);
    double after = std::chrono::duration<double>(Clock::now() - last_byte).count();
    EXPECT_EQ("VNCEXIT\n" + kName + "\n127.0.0.1\n\x1a\n", got) << after << " s after the last byte\n" << box.output();
    EXPECT_GE(after, kStallS - 1) << "ended before the box's bound on a PC that makes no progress\n" << box.output();
    EXPECT_EQ(silent_from, to_box()) << "nothing more reached the box";
}

INSTANTIATE_TEST_SUITE_P(
    Links, OverWifi,
    ::testing::Combine(::testing::Values(ServerCase{"x11vnc", PresenterPc::x11vnc}, ServerCase{"Xvnc", PresenterPc::xvnc}),
                       ::testing::ValuesIn(kLinks)),
    [](const auto &info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

class OneJpegOverWifi : public SlowLinks, public ::testing::WithParamInterface<LinkCase> {};

// A server that codes a whole screen as one JPEG rectangle (the box reads its data in one piece): a quarter of a
// megabyte, arriving in some two hundred segments, each a partial arrival of the same read.
TEST_P(OneJpegOverWifi, DetailedPhotoSentAsOneRectangleIsShownWithTheSessionOpen) {
    link = std::make_unique<LinkEmulator>(kPort, wifi(GetParam().rate, GetParam().delay_ms));
    ASSERT_TRUE(link->ok());
    ASSERT_TRUE(activate());
    RfbServer server;
    ASSERT_TRUE(server.connect_from("127.0.0.1", link->port()));
    ASSERT_TRUE(server.handshake(kOutput.w, kOutput.h));
    std::vector<uint8_t> rgb = detailed_rgb(kOutput.w, kOutput.h, 69);
    std::vector<uint8_t> jpeg = encode_jpeg(rgb, kOutput.w, kOutput.h, TJSAMP_422, 77);
    ASSERT_GE(jpeg.size(), kDetailedBytes);
    ASSERT_TRUE(server.send_update({{0, 0, kOutput.w, kOutput.h, jpeg}}));
    EXPECT_TRUE(shows(ScaledView(rgb, kOutput.w, kOutput.h, whole(kOutput))));
    EXPECT_TRUE(still_open());
}

INSTANTIATE_TEST_SUITE_P(Links, OneJpegOverWifi, ::testing::ValuesIn(kLinks),
                         [](const auto &info) { return std::string(info.param.name); });

// A picture that takes the link about half a minute, three times the box's bound, arrives byte by byte and is
// shown; the session stays open. Xvnc sends its whole first screen as one update.
TEST_F(SlowLinks, PictureTakingHalfAMinuteIsShownWithTheSessionOpen) {
    constexpr double kRate = 26e3; // bytes per second: a full-HD detailed screen in about 30 s
    EXPECT_TRUE(present(1920, 1080, 68, PresenterPc::xvnc, wifi(kRate, 20), 90));
    EXPECT_GE(to_box() / kRate, 2 * kStallS) << "the picture took the link that long";
    EXPECT_TRUE(still_open());
}

} // namespace
