// CPU cost of the simulated box's live view (WMT_SIM_VNC) while a presenter plays full screen at 1024 x 768,
// replayed through the receiver's own session code as fast as it goes: first with no viewer (the output
// thread composes nothing), then with one libvncclient viewer in this process taking every update. Reports,
// per second of each phase, the CPU time of the presenter's session, of the output thread (compositions),
// of the live view's hand-over thread, and of the process's other threads (libvncserver's for the viewer,
// the replay's writer) but the viewer's own; and the live view's cost against the session's. Not a test.
//
//   bench_live_view [SECONDS_PER_PHASE [PORT]]       (the live view on 127.0.0.1:PORT, 5989 by default)
#include "replay.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <rfb/rfbclient.h>
#include <string>
#include <sys/resource.h>
#include <thread>

namespace {

// CPU seconds of this process's threads of that name so far (the scheduler's own count, in ns).
double threads_cpu_s(const char *name) {
    double sum = 0;
    DIR *d = opendir("/proc/self/task");
    if (!d) return 0;
    while (struct dirent *e = readdir(d)) {
        std::string task = std::string("/proc/self/task/") + e->d_name;
        std::string comm;
        std::getline(std::ifstream(task + "/comm"), comm);
        unsigned long long ns = 0;
        if (comm == name && (std::ifstream(task + "/schedstat") >> ns)) sum += (double)ns / 1e9;
    }
    closedir(d);
    return sum;
}

double process_cpu_s() {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return (double)(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// A viewer on its own thread, taking updates until stopped; its CPU time is its own, not the box's.
class Viewer {
  public:
    explicit Viewer(int port) {
        thread_ = std::thread([this, port] {
            rfbClient *cl = rfbGetClient(8, 3, 4);
            std::free(cl->serverHost);
            cl->serverHost = strdup("127.0.0.1");
            cl->serverPort = port;
            cl->canHandleNewFBSize = TRUE;
            cl->FinishedFrameBufferUpdate = [](rfbClient *) { ++updates; };
            if (!rfbInitClient(cl, nullptr, nullptr)) std::abort(); // frees the record
            double t0 = thread_cpu_s();
            while (!stop_)
                if ((cl->buffered > 0 || WaitForMessage(cl, 100000) > 0) && !HandleRFBServerMessage(cl))
                    std::abort(); // (bytes read ahead by the library are no news to select())
            cpu_s_ = thread_cpu_s() - t0;
            std::free(cl->frameBuffer);
            rfbClientCleanup(cl);
        });
    }
    // Stops it; its CPU seconds.
    double stop() {
        stop_ = true;
        thread_.join();
        return cpu_s_;
    }
    static std::atomic<size_t> updates;

  private:
    std::thread thread_;
    std::atomic<bool> stop_{false};
    double cpu_s_ = 0;
};
std::atomic<size_t> Viewer::updates{0};

struct Cost {
    double wall = 0, session = 0, output = 0, handover = 0, others = 0; // CPU seconds per second
    size_t updates = 0;
};

// The presenter plays for `seconds`; the viewer, if any, is stopped at the end.
Cost play(const Recording &rec, double seconds, Viewer *viewer) {
    Viewer::updates = 0;
    double p0 = process_cpu_s(), o0 = threads_cpu_s("sim output"), h0 = threads_cpu_s("live handover");
    double session = 0;
    auto t0 = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - t0 < std::chrono::duration<double>(seconds))
        session += receiver_session(rec.stream, rec.messages);
    Cost c;
    c.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    c.output = (threads_cpu_s("sim output") - o0) / c.wall;
    c.handover = (threads_cpu_s("live handover") - h0) / c.wall;
    double viewer_s = viewer ? viewer->stop() : 0;
    c.updates = Viewer::updates;
    c.session = session / c.wall;
    // The session's replay includes its set-up, done by this thread too and not in `session`: a little of it
    // shows among the others.
    c.others = (process_cpu_s() - p0 - viewer_s) / c.wall - c.session - c.output - c.handover;
    return c;
}

void print(const char *what, const Cost &c) {
    std::printf("%-12s %8.1f %8.1f %8.1f %8.1f %8zu\n", what, 1000 * c.session, 1000 * c.output, 1000 * c.handover,
                1000 * c.others, c.updates);
}

} // namespace

int main(int argc, char **argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 5;
    if (seconds <= 0) seconds = 5;
    int port = argc > 2 ? std::atoi(argv[2]) : 5989;
    setenv("WMT_SIM_VNC", std::to_string(port).c_str(), 1);
    BenchBox box(kGeneratedW, kGeneratedH); // opens the display layer: the output thread and the live view start
    if (!box.ok()) return 1;
    Recording rec = generated_session(16);

    Cost alone = play(rec, seconds, nullptr);
    Viewer viewer(port);
    Cost watched = play(rec, seconds, &viewer);

    std::printf("live view, a presenter playing 1024x768 full screen, %.0f s a phase; CPU ms per second:\n", seconds);
    std::printf("%-12s %8s %8s %8s %8s %8s\n", "", "session", "output", "handover", "others", "updates");
    print("no viewer", alone);
    print("one viewer", watched);
    double live = watched.output + watched.handover + (watched.others - alone.others);
    std::printf("live view with one viewer: %.1f ms per second, %.2fx the session's CPU per second; with none: "
                "%.2f ms per second in the output thread\n",
                1000 * live, live / watched.session, 1000 * alone.output);
    return 0;
}
