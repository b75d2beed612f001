// CPU cost of a presenter's screen shown scaled, as ratios in one run: full-screen updates of a 1280 x 800 PC
// on the 1024 x 768 output, on the whole output and in a quarter, against a PC of the area's own size
// (1024 x 768, 512 x 384), whose rectangles go straight into the display buffer. Each stream is generated
// (generated_session: photo-like screens in x11vnc's JPEG strips, the same bytes every run) and replayed
// through the receiver's own session code: the library's message handling, the decode into the presenter's
// own picture or the display buffer, the scaling at the end of the update, the show. On the box the scaling is
// the SCL hardware's; the simulated scaler runs on the CPU, so the receiver's time is given with it and
// without it (sim_probe::scaler_cpu_s). Reports ratios of thread CPU time; not a test.
//
//   bench_scaled [UPDATES]
#include "replay.h"
#include "sim_probe.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kOutW = 1024, kOutH = 768, kRuns = 5;

struct Case {
    const char *name;
    int w, h;     // the PC's screen
    int position; // 0: the top-left quarter, 4: the whole output
    std::string stream;
    double best = 1e9, best_without_scaler = 1e9, scaler_of_best = 0;
};

// One replay of the case's stream, kept when it is the fastest so far (with the scaler and without it).
void run(Case &c, size_t updates) {
    double scaler_before = sim_probe::scaler_cpu_s();
    double spent = receiver_session(c.stream, updates, c.position);
    double scaler = sim_probe::scaler_cpu_s() - scaler_before;
    if (spent < c.best) c.best = spent, c.scaler_of_best = scaler;
    c.best_without_scaler = std::min(c.best_without_scaler, spent - scaler);
}

} // namespace

int main(int argc, char **argv) {
    size_t updates = argc > 1 ? (size_t)std::max(1, std::atoi(argv[1])) : 24;
    BenchBox box(kOutW, kOutH);
    if (!box.ok()) return 1;

    // Pairs: a PC shown scaled, then one of its area's own size in the same place.
    Case cases[] = {
        // name                            PC's screen   position
        {"1280x800 on the whole output", 1280, 800, 4, {}},
        {"1024x768 on the whole output", 1024, 768, 4, {}},
        {"1280x800 in a quarter", 1280, 800, 0, {}},
        {"512x384 in a quarter", 512, 384, 0, {}},
    };
    for (Case &c : cases) c.stream = generated_session(updates, c.w, c.h).stream;
    for (int r = 0; r < kRuns; ++r) // interleaved, so that all of them see the same machine
        for (Case &c : cases) run(c, updates);

    double n = (double)updates;
    std::printf("%zu whole-screen updates on the %dx%d output, best of %d interleaved runs, CPU ms per update\n",
                updates, kOutW, kOutH, kRuns);
    std::printf("  %-30s %10s %10s %18s\n", "", "receiver", "scaler", "receiver - scaler");
    for (const Case &c : cases)
        std::printf("  %-30s %10.3f %10.3f %18.3f\n", c.name, c.best * 1e3 / n, c.scaler_of_best * 1e3 / n,
                    c.best_without_scaler * 1e3 / n);
    std::printf("scaled / of the area's size   with the scaler   without it   (pixels the PC sends: ratio)\n");
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i += 2) {
        const Case &scaled = cases[i], &own = cases[i + 1];
        std::printf("  %-28s %15.2f %12.2f   %.2f\n", scaled.name, scaled.best / own.best,
                    scaled.best_without_scaler / own.best_without_scaler,
                    (double)scaled.w * scaled.h / ((double)own.w * own.h));
    }
    return 0;
}
