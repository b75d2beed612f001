// Frames built out of sight: the next display buffer becomes the current one and shows, once handed to the
// VPU, the picture shown so far with the frame's writes over it. Rather than copying the whole shown picture
// first, the layer keeps which pairs of columns (the unit of the 4:2:2 chroma) the frame has written and
// copies the rest from the shown buffer when the frame is handed over, as a few large blocks of the
// hardware's copy. A write that leaves part of a pair, or a copy that reads the buffer, first has what it
// leans on copied; so every byte comes out as it would over a whole copy.
//
// Nor is what a buffer already holds copied again: the buffers take turns, and each keeps where it may lag
// behind the current picture (what the frames since its own turn wrote, and what was written in place). A
// pointer moving over a still slide copies a few pairs a frame, not the screen.
//
// Any thread, under the receiver's decode_mutex, like every write to the buffers (the frame's last copies
// too, made when update() shows it).
#include "nd.h"

#include "wmtapi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

std::atomic<int> copy_prev_frame{0};

namespace {

constexpr uint32_t kBits = 32;

bool building(const jdec_t *ctx) { return ctx->frame_prev != nullptr; }

uint32_t cells(const jdec_t *ctx) { return ctx->cover_words * kBits; }

size_t map_words(const jdec_t *ctx) { return (size_t)ctx->cover_rows * ctx->cover_words; }

uint32_t *cover_row(const jdec_t *ctx, uint32_t y) { return ctx->frame_cover + (size_t)y * ctx->cover_words; }

uint32_t *behind_of(const jdec_t *ctx, uint32_t buffer) { return ctx->frame_behind + buffer * map_words(ctx); }

// The first cell of [c, end) that is written (or, with `written` false, unwritten), or end. Whole words
// are skipped at once: most rows are all written or all not.
uint32_t next_cell(const uint32_t *row, uint32_t c, uint32_t end, bool written) {
    while (c < end) {
        uint32_t bits = (written ? row[c / kBits] : ~row[c / kBits]) >> (c % kBits);
        if (bits != 0) return std::min(end, c + (uint32_t)__builtin_ctz(bits));
        c = (c / kBits + 1) * kBits;
    }
    return end;
}

// Calls f(word, bits) for each word of a row that cells [cell0, cell1) touch, with the bits they take in it.
template <class F> void each_word(uint32_t cell0, uint32_t cell1, F f) {
    for (uint32_t c = cell0; c < cell1;) {
        uint32_t n = std::min(kBits - c % kBits, cell1 - c);
        f(c / kBits, (n == kBits ? ~0u : (1u << n) - 1) << (c % kBits));
        c += n;
    }
}

void mark(const jdec_t *ctx, uint32_t *map, uint32_t cell0, uint32_t cell1, uint32_t y0, uint32_t y1) {
    for (uint32_t y = y0; y < y1; ++y) {
        uint32_t *row = map + (size_t)y * ctx->cover_words;
        each_word(cell0, cell1, [&](uint32_t word, uint32_t bits) { row[word] |= bits; });
    }
}

void copy_block(jdec_t *ctx, uint32_t cell0, uint32_t cell1, uint32_t y0, uint32_t y1) {
    uint32_t x = 2 * cell0, end = std::min(2 * cell1, ctx->frame_prev->fb.img_width), h = y1 - y0;
    if (end <= x) return; // beyond the picture: nothing was shown there
    uint32_t w = end - x;
    wmt_jdec_bitblt_ex(ctx, ctx->cur_fb, (int)x, (int)y0, ctx->frame_prev, (int)x, (int)y0, (int)w, (int)h);
    ctx->frame_copy_bytes += 2ull * w * h; // luma and 4:2:2 chroma
}

// Copies from the shown buffer what the frame has not written in cells [cell0, cell1) of rows [y0, y1) (and
// copy_unwritten marks it written). Runs of cells that repeat from row to row make one block.
struct Run {
    uint32_t c0, c1, top;
};
std::vector<Run> open_runs, next_runs; // kept from call to call: no allocation once they have grown

void copy_unmarked(jdec_t *ctx, uint32_t cell0, uint32_t cell1, uint32_t y0, uint32_t y1) {
    std::vector<Run> &open = open_runs, &next = next_runs;
    open.clear();
    for (uint32_t y = y0; y <= y1; ++y) {
        next.clear();
        const uint32_t *row = y < y1 ? cover_row(ctx, y) : nullptr;
        for (uint32_t c = row ? next_cell(row, cell0, cell1, false) : cell1; c < cell1;) {
            uint32_t end = next_cell(row, c, cell1, true);
            next.push_back(Run{c, end, y});
            c = next_cell(row, end, cell1, false);
        }
        size_t j = 0; // both rows' runs go left to right
        for (const Run &r : open) { // a run that goes on keeps its top; the others end above this row
            while (j < next.size() && next[j].c0 < r.c0) ++j;
            if (j < next.size() && next[j].c0 == r.c0 && next[j].c1 == r.c1) next[j].top = r.top;
            else copy_block(ctx, r.c0, r.c1, r.top, y);
        }
        open.swap(next);
    }
}

void copy_unwritten(jdec_t *ctx, uint32_t cell0, uint32_t cell1, uint32_t y0, uint32_t y1) {
    copy_unmarked(ctx, cell0, cell1, y0, y1);
    mark(ctx, ctx->frame_cover, cell0, cell1, y0, y1);
}

// The pairs of [x, x + w) x [y, y + h) in the buffer's coordinates, clipped to the maps.
struct Pairs {
    uint32_t cell0, cell1, y0, y1;
};
Pairs pairs_of(const jdec_t *ctx, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    return Pairs{std::min(x / 2, cells(ctx)), std::min((x + w + 1) / 2, cells(ctx)), std::min(y, ctx->cover_rows),
                 std::min(y + h, ctx->cover_rows)};
}

// Before a write that may fail half way (a decode): what the frame has not written there yet is to be copied
// from the shown picture at the end, even where the buffer held it already, unless the write succeeds.
void uncover_unwritten(jdec_t *ctx, const Pairs &p) {
    for (uint32_t y = p.y0; y < p.y1; ++y) {
        uint32_t *cover = cover_row(ctx, y);
        const uint32_t *written = ctx->frame_written + (size_t)y * ctx->cover_words;
        each_word(p.cell0, p.cell1, [&](uint32_t word, uint32_t bits) { cover[word] &= ~(bits & ~written[word]); });
    }
}

// Written in the current picture: every other buffer lags behind it there.
void others_behind(jdec_t *ctx, const Pairs &p) {
    if (!ctx->frame_behind) return;
    for (uint32_t b = 0; b < ND_DISP_FB_NUM; ++b)
        if (b != ctx->cur_idx) mark(ctx, behind_of(ctx, b), p.cell0, p.cell1, p.y0, p.y1);
}

// The current buffer holds the current picture: the others lag behind it where the frame wrote.
void frame_shown(jdec_t *ctx) {
    if (!ctx->frame_behind) return;
    for (uint32_t b = 0; b < ND_DISP_FB_NUM; ++b) {
        uint32_t *behind = behind_of(ctx, b);
        if (b == ctx->cur_idx) std::memset(behind, 0, map_words(ctx) * sizeof(uint32_t));
        else if (ctx->frame_prev)
            for (size_t i = (size_t)ctx->written_y0 * ctx->cover_words; i < (size_t)ctx->written_y1 * ctx->cover_words; ++i)
                behind[i] |= ctx->frame_written[i];
    }
}

void all_behind(jdec_t *ctx) {
    if (ctx->frame_behind) std::memset(ctx->frame_behind, 0xff, ND_DISP_FB_NUM * map_words(ctx) * sizeof(uint32_t));
}

} // namespace

int nd_next_frame(jdec_t *ctx) {
    nd_finish_frame(ctx);
    jdec_fb *previous = ctx->cur_fb;
    ctx->cur_fb = get_next_disp_fb(ctx);
    nd_wait_cur_fb_ready(ctx);
    if (ctx->cur_fb->fb.color_format != ctx->dec_info.dec_fmt) ctx->cur_fb->fb.color_format = ctx->dec_info.dec_fmt;
    // Without the shown picture under it a frame would show an old one: nothing is written.
    if (!nd_fb_has_memory(previous, "nd_next_frame") || !nd_fb_has_memory(ctx->cur_fb, "nd_next_frame")) {
        all_behind(ctx); // the current buffer is another one, of no known picture
        return -1;
    }
    if (ctx->copy_whole_frames || !ctx->frame_cover) {
        uint32_t w = previous->fb.img_width, h = previous->fb.img_height;
        wmt_jdec_bitblt_ex(ctx, ctx->cur_fb, 0, 0, previous, 0, 0, (int)w, (int)h);
        ctx->frame_copy_bytes += 2ull * w * h;
        frame_shown(ctx);
        return 0;
    }
    const uint32_t *behind = behind_of(ctx, ctx->cur_idx);
    for (size_t i = 0; i < map_words(ctx); ++i) ctx->frame_cover[i] = ~behind[i];
    std::memset(ctx->frame_written, 0, map_words(ctx) * sizeof(uint32_t));
    ctx->written_y0 = ctx->cover_rows;
    ctx->written_y1 = 0;
    ctx->frame_prev = previous;
    return 0;
}

bool nd_start_due_frame(jdec_t *ctx) {
    if (copy_prev_frame != 1) return true;
    copy_prev_frame = 0;
    return nd_next_frame(ctx) == 0;
}

void nd_frame_edges(jdec_t *ctx, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    if (w == 0 || h == 0) return;
    // In place, before the write: one that fails half way has still changed the picture.
    if (!building(ctx)) return others_behind(ctx, pairs_of(ctx, x, y, w, h));
    uint32_t y1 = std::min(y + h, ctx->cover_rows), first = x / 2, last = std::min((x + w - 1) / 2, cells(ctx) - 1);
    if (x % 2) copy_unwritten(ctx, first, first + 1, y, y1);       // the left pair keeps half of what it held
    if ((x + w) % 2) copy_unwritten(ctx, last, last + 1, y, y1);   // and the right one
    uncover_unwritten(ctx, pairs_of(ctx, x, y, w, h));
}

void nd_frame_written(jdec_t *ctx, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    if (!building(ctx) || w == 0 || h == 0) return; // in place: nd_frame_edges said where
    Pairs p = pairs_of(ctx, x, y, w, h);
    mark(ctx, ctx->frame_cover, p.cell0, p.cell1, p.y0, p.y1);
    mark(ctx, ctx->frame_written, p.cell0, p.cell1, p.y0, p.y1);
    ctx->written_y0 = std::min(ctx->written_y0, p.y0);
    ctx->written_y1 = std::max(ctx->written_y1, p.y1);
}

void nd_frame_write(jdec_t *ctx, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    nd_frame_edges(ctx, x, y, w, h);
    nd_frame_written(ctx, x, y, w, h);
}

void nd_frame_read(jdec_t *ctx, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    if (!building(ctx) || w == 0 || h == 0) return;
    Pairs p = pairs_of(ctx, x, y, w, h);
    copy_unwritten(ctx, p.cell0, p.cell1, p.y0, p.y1);
}

void nd_finish_frame(jdec_t *ctx) {
    if (!building(ctx)) return;
    copy_unmarked(ctx, 0, (ctx->frame_prev->fb.img_width + 1) / 2, 0,
                  std::min(ctx->frame_prev->fb.img_height, ctx->cover_rows));
    frame_shown(ctx);
    ctx->frame_prev = nullptr;
}

void nd_drop_frame(jdec_t *ctx) {
    ctx->frame_prev = nullptr;
    all_behind(ctx);
}

void nd_frame_cover_alloc(jdec_t *ctx) {
    nd_frame_cover_free(ctx);
    ctx->cover_words = (nd_pitch(ctx->max_w) / 2 + kBits - 1) / kBits;
    ctx->cover_rows = ctx->max_h;
    ctx->frame_cover = static_cast<uint32_t *>(std::calloc(map_words(ctx), sizeof(uint32_t)));
    ctx->frame_written = static_cast<uint32_t *>(std::calloc(map_words(ctx), sizeof(uint32_t)));
    ctx->frame_behind = static_cast<uint32_t *>(std::calloc(ND_DISP_FB_NUM * map_words(ctx), sizeof(uint32_t)));
    if (!ctx->frame_cover || !ctx->frame_written || !ctx->frame_behind) return nd_frame_cover_free(ctx);
    all_behind(ctx); // new buffers hold nothing yet
}

void nd_frame_cover_free(jdec_t *ctx) {
    nd_drop_frame(ctx);
    for (uint32_t **map : {&ctx->frame_cover, &ctx->frame_written, &ctx->frame_behind}) {
        std::free(*map);
        *map = nullptr;
    }
}
