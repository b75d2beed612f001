// How a presenter's PC that misbehaves holds up the others: the real zelvnc (-w 1) with one PC in a quarter
// showing a small change whenever asked (at most 50 a second), and in turn a second PC that never connects
// after READY, sends half an update and falls silent, sends whole pictures at 100 kB/s, or never reads, and
// none as the baseline. For each, the first PC's turnaround (an update sent to the receiver's next request)
// at p50, p99 and max, and the daemon's echo round trip (an echo asked every 100 ms) at p99 and max.
//
//   build/bin/bench_isolation [SECONDS]      (each case watched for SECONDS, 8 by default)
#include "presenter_faults.h"
#include "receiver_process.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

namespace {

const std::string kInfo = "GETINFO\n100\n20\n130\n5\nroom\n6\n2\n10.1.2.3\n0\n4711\n0\nhello\n0\n77\n\x1a\n";
const std::string kList = "GETUSERS\n000\nAnn\n127.0.0.1\nQueued\nx\nBob\n127.0.0.1\nQueued\nx\n\x1a\n";
const std::string kEcho = "226\nECHO\n\x1a\n";
constexpr double kWait = 30;

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, (size_t)(p * (double)v.size()))];
}

struct figures {
    std::vector<double> turnaround, echo;
};

bool start_ann(ReceiverProcess &box, ResponsivePc &ann) {
    box.start({"-w", "1"});
    if (!box.wait_for_socket(kWait) || !box.connect_daemon() || box.read_message(kWait) != "GETINFO\n\x1a\n")
        return false;
    box.send(kInfo + kList + "ACTUSER\nAnn\n127.0.0.1\nP1\nx\n\x1a\n");
    return box.read_message(kWait) == "READY\n65002\n0\nAnn\n127.0.0.1\n\x1a\n" && ann.start(65002, 512, 384, 50);
}

// Echo round trips for `seconds`; other messages of the receiver (a session's end) are passed over.
std::vector<double> echoes(ReceiverProcess &box, double seconds) {
    std::vector<double> rtt;
    for (double start = steady_s(); steady_s() - start < seconds;) {
        double asked = steady_s();
        box.send("106\nx\n\x1a\n");
        std::string m;
        while (!(m = box.read_message(kWait)).empty() && m != kEcho) {
        }
        rtt.push_back(steady_s() - asked);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return rtt;
}

std::optional<figures> run_case(std::optional<PcFault> fault, double seconds) {
    ReceiverProcess box;
    ResponsivePc ann;
    if (!start_ann(box, ann)) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // Ann's session under way
    FaultyPc bob;
    if (fault) {
        box.send("ACTUSER\nBob\n127.0.0.1\nP2\nx\n\x1a\n");
        if (box.read_message(kWait) != "READY\n65010\n1\nBob\n127.0.0.1\n\x1a\n" || !bob.begin(*fault, 65010, 512, 384))
            return std::nullopt;
    }
    double start = steady_s();
    figures f;
    f.echo = echoes(box, seconds);
    f.turnaround = ann.turnarounds_since(start);
    box.touch("/tmp/11");
    box.wait_exit(kWait);
    return f;
}

} // namespace

int main(int argc, char **argv) {
    double seconds = argc > 1 ? atof(argv[1]) : 8;
    const std::optional<PcFault> cases[] = {std::nullopt, PcFault::never_connects, PcFault::silent_half_way,
                                            PcFault::slow_link, PcFault::never_reads};
    printf("| second PC | updates | first PC p50 ms | p99 ms | max ms | echo p99 ms | echo max ms |\n");
    printf("|---|---|---|---|---|---|---|\n");
    double worst = 0;
    for (const auto &fault : cases) {
        std::optional<figures> f = run_case(fault, seconds);
        const char *name = fault ? fault_name(*fault) : "none (baseline)";
        if (!f) {
            printf("| %s | the run failed | | | | | |\n", name);
            return 1;
        }
        double tmax = percentile(f->turnaround, 1), emax = percentile(f->echo, 1);
        printf("| %s | %zu | %.1f | %.1f | %.1f | %.1f | %.1f |\n", name, f->turnaround.size(),
               percentile(f->turnaround, 0.5) * 1e3, percentile(f->turnaround, 0.99) * 1e3, tmax * 1e3,
               percentile(f->echo, 0.99) * 1e3, emax * 1e3);
        worst = std::max({worst, tmax, emax});
    }
    printf("isolation: longest wait of the first PC or the daemon %.1f ms\n", worst * 1e3);
    return 0;
}
