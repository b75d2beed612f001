// CPU cost of a presenter's full-screen updates on the box, and the bytes the display layer copies per shown
// frame. Two streams: a generated one (tight encoding, JPEG quality 77 at 4:2:0, in the 1024 x 64 strips of
// a 1024 x 768 screen, as x11vnc sends them; the same bytes every run) and, when given, a recording of a real
// x11vnc session made by bench/record_session.sh. Each is replayed through the receiver's own session code
// (the library's message handling, the JPEG hook, the decode into the display buffer, the end-of-update
// show), with frames built as they are (only what an update leaves is copied from the shown picture) and with
// a whole copy of the shown picture per frame, as the display layer once did. Compared, in one run, with
// libjpeg-turbo decoding the same JPEG rectangles to YUV planes, and with an unmodified libvncclient viewer
// consuming the same stream into a frame buffer of the receiver's pixel format. On the box the decode is the
// JPEG hardware's; the simulated decoder runs on the CPU, so the receiver's time is also given without it
// (sim_probe::decoder_cpu_s), against the viewer. Reports ratios of thread CPU time; not a test.
//
//   bench_session [FRAMES] [RECORDING]
#include "nd.h"
#include "picture.h"
#include "replay.h"
#include "rfb_encode.h"
#include "sim_probe.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <turbojpeg.h>

namespace {

constexpr int kW = kGeneratedW, kH = kGeneratedH;

// A client of the receiver's pixel format (see vnc_ext.h), so that the server's rectangles arrive as it
// coded them for the receiver.
rfbClient *receivers_format_client() {
    rfbClient *cl = rfbGetClient(8, 3, 4);
    cl->format.bigEndian = FALSE;
    cl->format.redShift = 0;
    cl->format.greenShift = 8;
    cl->format.blueShift = 16;
    return cl;
}

void release(rfbClient *cl) {
    std::free(cl->frameBuffer);
    cl->frameBuffer = nullptr;
    rfbClientCleanup(cl);
}

double plain_viewer(const Recording &rec) {
    rfbClient *cl = receivers_format_client();
    double spent = replay(rec.stream, rec.messages, cl);
    release(cl);
    return spent;
}

struct Jpeg {
    int w, h, subsamp;
    std::vector<uint8_t> data;
};

// What the first pass keeps: the JPEG rectangles, and how many updates cover the whole screen. Main thread.
struct FirstPass {
    std::vector<Jpeg> jpegs;
    size_t whole_screens = 0;
    long long area = 0; // of the update's rectangles so far (a server sends them side by side)
};
FirstPass *first_pass;

// The library hands the rectangle over undecoded; the buffer is the hook's to free.
rfbBool keep_jpeg(rfbClient *, const uint8_t *buffer, int length, int, int, int w, int h) {
    tjhandle tj = tjInitDecompress();
    int jw, jh, subsamp, colorspace;
    if (tjDecompressHeader3(tj, buffer, (unsigned long)length, &jw, &jh, &subsamp, &colorspace) != 0 || jw != w ||
        jh != h)
        std::abort();
    tjDestroy(tj);
    first_pass->jpegs.push_back(Jpeg{w, h, subsamp, std::vector<uint8_t>(buffer, buffer + length)});
    std::free(const_cast<uint8_t *>(buffer));
    return TRUE;
}

void add_area(rfbClient *, int, int, int w, int h) { first_pass->area += (long long)w * h; }

void end_update(rfbClient *) {
    if (first_pass->area >= (long long)kW * kH) ++first_pass->whole_screens;
    first_pass->area = 0;
}

FirstPass pass_over(const Recording &rec) {
    FirstPass pass;
    first_pass = &pass;
    rfbClient *cl = receivers_format_client();
    cl->GotJpeg = keep_jpeg;
    cl->GotFrameBufferUpdate = add_area;
    cl->FinishedFrameBufferUpdate = end_update;
    replay(rec.stream, rec.messages, cl);
    release(cl);
    return pass;
}

double turbojpeg_alone(const std::vector<Jpeg> &jpegs) {
    tjhandle tj = tjInitDecompress();
    std::vector<uint8_t> planes_mem((size_t)3 * kW * kH); // room for any rectangle of the screen, 4:4:4 too
    double t0 = thread_cpu_s();
    for (const Jpeg &j : jpegs) {
        unsigned char *planes[3] = {planes_mem.data()};
        for (int c = 1; c < 3; ++c)
            planes[c] = planes[c - 1] + tjPlaneSizeYUV(c - 1, j.w, 0, j.h, j.subsamp);
        if (tjDecompressToYUVPlanes(tj, j.data.data(), j.data.size(), planes, j.w, nullptr, j.h, 0) != 0)
            std::abort();
    }
    double spent = thread_cpu_s() - t0;
    tjDestroy(tj);
    return spent;
}

// The receiver's best time over the runs, with the simulated decoder and without it, the decoder's own, and the
// bytes its display layer copied in a run.
struct ReceiverRuns {
    double best = 1e9, best_without_decoder = 1e9, best_decoder = 1e9;
    uint64_t copied = 0;
};

void receiver_run(const Recording &rec, uint32_t copy_whole_frames, ReceiverRuns &runs) {
    jdec.copy_whole_frames = copy_whole_frames;
    uint64_t before = jdec.frame_copy_bytes;
    double decoder_before = sim_probe::decoder_cpu_s();
    double spent = receiver_session(rec.stream, rec.messages);
    double decoder = sim_probe::decoder_cpu_s() - decoder_before;
    runs.best = std::min(runs.best, spent);
    runs.best_without_decoder = std::min(runs.best_without_decoder, spent - decoder);
    runs.best_decoder = std::min(runs.best_decoder, decoder);
    runs.copied = jdec.frame_copy_bytes - before;
}

void compare(const char *title, const Recording &rec) {
    FirstPass pass = pass_over(rec);
    const std::vector<Jpeg> &jpegs = pass.jpegs;
    ReceiverRuns built, whole;
    double best_tj = 1e9, best_viewer = 1e9;
    for (int run = 0; run < 5; ++run) { // interleaved, so that all of them see the same machine
        receiver_run(rec, 0, built);
        receiver_run(rec, 1, whole);
        best_tj = std::min(best_tj, turbojpeg_alone(jpegs));
        best_viewer = std::min(best_viewer, plain_viewer(rec));
    }
    double n = (double)rec.updates;
    std::printf("%s: %zu updates (%zu messages, %zu of the updates whole screens), %zu JPEG rectangles\n", title,
                rec.updates, rec.messages, pass.whole_screens, jpegs.size());
    std::printf("best of 5 interleaved runs, CPU ms per update\n");
    std::printf("  turbojpeg to planes   %8.3f\n", best_tj * 1e3 / n);
    std::printf("  plain libvncclient    %8.3f\n", best_viewer * 1e3 / n);
    std::printf("  receiver session      %8s   receiver / turbojpeg   viewer / receiver   bytes copied per frame\n", "");
    std::printf("    copying what updates leave %8.3f   %.2f (target <= 1.10)   %.2f (target >= 1.7)   %.0f\n",
                built.best * 1e3 / n, built.best / best_tj, best_viewer / built.best, (double)built.copied / n);
    std::printf("    copying whole frames       %8.3f   %.2f                    %.2f                   %.0f\n",
                whole.best * 1e3 / n, whole.best / best_tj, best_viewer / whole.best, (double)whole.copied / n);
    std::printf("  the simulated decoder alone   %8.3f   decoder / turbojpeg = %.2f (it also writes the buffer's 4:2:2)\n",
                built.best_decoder * 1e3 / n, built.best_decoder / best_tj);
    std::printf("  without the simulated decoder (the box's JPEG hardware)            viewer / receiver\n");
    std::printf("    copying what updates leave %8.3f                          %.2f\n",
                built.best_without_decoder * 1e3 / n, best_viewer / built.best_without_decoder);
    std::printf("    copying whole frames       %8.3f                          %.2f\n",
                whole.best_without_decoder * 1e3 / n, best_viewer / whole.best_without_decoder);
}

} // namespace

int main(int argc, char **argv) {
    size_t frames = argc > 1 ? (size_t)std::max(1, std::atoi(argv[1])) : 40;
    Recording recorded;
    if (argc > 2 && !load_recording(argv[2], recorded)) {
        std::fprintf(stderr, "bench_session: %s is not a recording of bench/record_session.sh\n", argv[2]);
        return 2;
    }
    BenchBox box(kW, kH);
    if (!box.ok()) return 1;

    Recording generated = generated_session(frames);
    compare("generated full-screen updates of 1024x768 in 1024x64 strips", generated);
    if (argc > 2) compare(argv[2], recorded);
    return 0;
}
