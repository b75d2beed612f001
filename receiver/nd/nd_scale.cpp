// A presenter's own picture, scaled by the SoC's scaler into its area of the display buffers.
//
// Any thread, under the receiver's decode_mutex, like every write to the buffers.
#include "nd.h"

#include "wmtapi.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <numeric>

namespace {

// Blocks are at least this large, so that a whole picture takes few calls of the scaler.
constexpr uint32_t kMinCellW = 32, kMinCellH = 16;

// The grid of one direction: blocks of `cell` source pixels that the ratio `out` / `in` turns into `cell_out`
// whole pixels; with `even` both are even, so that no 4:2:2 chroma pair straddles two blocks on either side (p
// and q have no common factor: one of them is odd, and k must be even).
void grid(uint32_t in, uint32_t out, uint32_t min_cell, bool even, uint32_t &cell, uint32_t &cell_out,
          uint32_t &count) {
    uint32_t g = std::gcd(in, out), q = in / g, p = out / g;
    uint32_t k = (min_cell + q - 1) / q;
    if (even) k += k % 2;
    cell = q * k;
    cell_out = p * k;
    count = (in + cell - 1) / cell;
}

// Of the sizes within a pixel of the fitted one (even ones with `even`), the one whose ratio to the
// picture's size makes the finest grid; the fitted one when it is as fine. Invisible as a change of aspect,
// it spares a 1366-line picture scaled to 575 lines being rescaled whole for every change.
uint32_t fine_size(uint32_t in, uint32_t fitted, uint32_t limit, bool even) {
    uint32_t best = 0, best_gcd = 0;
    for (uint32_t c : {fitted, fitted - 1, fitted + 1, fitted - 2, fitted + 2}) {
        if (c == 0 || c > limit || (even && c % 2 != 0)) continue;
        uint32_t g = std::gcd(in, c);
        if (g > best_gcd) best = c, best_gcd = g;
    }
    return best;
}

// The largest w x h of the picture's aspect ratio inside the area. (The view's rule, nd_fit, compares the
// ratios to 1/256 only: near a tie it could fit to the width and come out taller than the area.)
void fit_exactly(uint32_t pw, uint32_t ph, uint32_t area_w, uint32_t area_h, uint32_t &w, uint32_t &h) {
    if ((uint64_t)pw * area_h >= (uint64_t)ph * area_w) { // the width limits
        w = area_w;
        h = (uint32_t)((uint64_t)ph * area_w / pw);
    } else {
        h = area_h;
        w = (uint32_t)((uint64_t)pw * area_h / ph);
    }
}

bool ratio_ok(uint32_t in, uint32_t out) {
    return (uint64_t)out <= (uint64_t)in * ND_SCL_MAX_RATIO && (uint64_t)in <= (uint64_t)out * ND_SCL_MAX_RATIO;
}

uint8_t *cell_row(const nd_picture *s, uint32_t r) { return s->changed + (size_t)r * s->cols; }

// Whether [c0, c1) is a whole run of changed blocks in row r.
bool same_run(const nd_picture *s, uint32_t r, uint32_t c0, uint32_t c1) {
    const uint8_t *row = cell_row(s, r);
    if ((c0 > 0 && row[c0 - 1]) || (c1 < s->cols && row[c1])) return false;
    for (uint32_t c = c0; c < c1; ++c)
        if (!row[c]) return false;
    return true;
}

// The blocks [c0, c1) x [r0, r1) scaled into their place in the current buffer.
int scale_block(jdec_t *ctx, const nd_picture *s, uint32_t c0, uint32_t c1, uint32_t r0, uint32_t r1) {
    uint32_t ox, oy;
    nd_region_offset(ctx, ox, oy);
    const vpp_fb_t &pic = s->pic.fb;
    vpp_fb_t src = pic, dst = ctx->cur_fb->fb;
    src.crop_x = c0 * s->cell_w;
    src.crop_y = r0 * s->cell_h;
    src.img_width = std::min(c1 * s->cell_w, pic.img_width) - src.crop_x;
    src.img_height = std::min(r1 * s->cell_h, pic.img_height) - src.crop_y;
    uint32_t x0 = c0 * s->cell_out_w, x1 = c1 == s->cols ? s->out_w : c1 * s->cell_out_w;
    uint32_t y0 = r0 * s->cell_out_h, y1 = r1 == s->rows ? s->out_h : r1 * s->cell_out_h;
    dst.crop_x = ox + s->out_x + x0;
    dst.crop_y = oy + s->out_y + y0;
    dst.img_width = x1 - x0;
    dst.img_height = y1 - y0;
    // A refused block leaves what the frame showed there: it is marked written only once scaled.
    nd_frame_edges(ctx, dst.crop_x, dst.crop_y, dst.img_width, dst.img_height);
    if (wmt_vpp_scl_scale(&src, &dst) == 0) {
        nd_frame_written(ctx, dst.crop_x, dst.crop_y, dst.img_width, dst.img_height);
        return 0;
    }
    printf("*E* [%s]: the scaler refused (%d, %d) at (%d, %d) into (%d, %d) at (%d, %d)\n", "nd_scale_picture",
           (int)src.img_width, (int)src.img_height, (int)src.crop_x, (int)src.crop_y, (int)dst.img_width,
           (int)dst.img_height, (int)dst.crop_x, (int)dst.crop_y);
    return -1;
}

// The area around the scaled picture, black.
void blacken_around(jdec_t *ctx, const nd_picture *s) {
    uint32_t right = s->out_x + s->out_w, bottom = s->out_y + s->out_h;
    uint32_t area_right = s->area_x + s->area_w, area_bottom = s->area_y + s->area_h;
    nd_fill_rect(ctx, ND_FRAME, s->area_x, s->area_y, s->area_w, s->out_y - s->area_y, 0, 0);
    nd_fill_rect(ctx, ND_FRAME, s->area_x, bottom, s->area_w, area_bottom - bottom, 0, 0);
    nd_fill_rect(ctx, ND_FRAME, s->area_x, s->out_y, s->out_x - s->area_x, s->out_h, 0, 0);
    nd_fill_rect(ctx, ND_FRAME, right, s->out_y, area_right - right, s->out_h, 0, 0);
}

} // namespace

bool nd_picture_size_ok(uint32_t w, uint32_t h) {
    if (w >= ND_PICTURE_MIN_W && h >= ND_PICTURE_MIN_H && w <= ND_PICTURE_MAX_W && h <= ND_PICTURE_MAX_H) return true;
    fprintf(stderr, "*E* presenter's screen (%u, %u) cannot be shown: the box shows screens from (%d, %d) to (%d, %d)\n",
            w, h, ND_PICTURE_MIN_W, ND_PICTURE_MIN_H, ND_PICTURE_MAX_W, ND_PICTURE_MAX_H);
    return false;
}

int nd_picture_alloc(jdec_t *ctx, nd_picture *s, uint32_t w, uint32_t h) {
    *s = nd_picture{};
    jdec_alloc a{JDEC_TAG, sizeof(jdec_alloc)};
    if (!nd_picture_size_ok(w, h)) return -1;
    if (wmt_jdec_fb_alloc(ctx, (int)w, (int)h, VDO_COL_FMT_YUV422H, VDO_COL_FMT_YUV422H, &a) != 0) {
        printf("*E* [%s]: no memory for a picture of (%d, %d)\n", "nd_picture_alloc", (int)w, (int)h);
        return -1;
    }
    s->pic = jdec_fb{JDEC_TAG, sizeof(jdec_fb),
                     vpp_fb_t{a.y_phys, a.c_phys, a.y_size, a.c_size, w, h, nd_pitch(w), h, 8, VDO_COL_FMT_YUV422H,
                              0, 0, 0},
                     a.y_virt, a.c_virt, 0};
    nd_fill_black(&s->pic);
    return 0;
}

void nd_picture_free(jdec_t *ctx, nd_picture *s) {
    if (s->pic.fb.y_phys != 0) wmt_jdec_fb_free(ctx, &s->pic);
    std::free(s->changed);
    *s = nd_picture{};
}

int nd_picture_place(jdec_t *ctx, nd_picture *s, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    if (s->placed && x == s->area_x && y == s->area_y && w == s->area_w && h == s->area_h) return 0;
    uint32_t ox, oy, pw = s->pic.fb.img_width, ph = s->pic.fb.img_height;
    const vpp_fb_t &fb = ctx->cur_fb->fb;
    bool inside = nd_region_offset(ctx, ox, oy) && (uint64_t)ox + x + w <= fb.fb_width &&
                  (uint64_t)oy + y + h <= fb.fb_height;
    uint32_t fw = 0, fh = 0;
    if (inside && w >= 2 && h >= 1) fit_exactly(pw, ph, w & ~1u, h, fw, fh);
    uint32_t ow = fw == (w & ~1u) ? fw : fine_size(pw, fw, w, true);
    uint32_t oh = fh == h ? fh : fine_size(ph, fh, h, false);
    if (!inside || ow == 0 || oh == 0 || !ratio_ok(pw, ow) || !ratio_ok(ph, oh)) {
        printf("*E* [%s]: cannot show (%d, %d) in the area (%d, %d) at (%d, %d)\n", "nd_picture_place", (int)pw,
               (int)ph, (int)w, (int)h, (int)x, (int)y);
        s->placed = 0;
        return -1;
    }
    s->area_x = x, s->area_y = y, s->area_w = w, s->area_h = h;
    s->out_w = ow, s->out_h = oh;
    s->out_x = x + ((w - ow) / 2 & ~1u);
    s->out_y = y + (h - oh) / 2;
    grid(pw, ow, kMinCellW, true, s->cell_w, s->cell_out_w, s->cols);
    grid(ph, oh, kMinCellH, false, s->cell_h, s->cell_out_h, s->rows);
    std::free(s->changed);
    s->changed = static_cast<uint8_t *>(std::malloc((size_t)s->cols * s->rows));
    if (!s->changed) {
        s->placed = 0;
        return -1;
    }
    s->placed = 1;
    nd_picture_rescale_all(s);
    return 0;
}

void nd_picture_rescale_all(nd_picture *s) {
    if (!s->placed) return;
    std::memset(s->changed, 1, (size_t)s->cols * s->rows);
    s->fresh = 1;
}

int nd_picture_take_frame(jdec_t *ctx, nd_picture *s, uint32_t x, uint32_t y) {
    uint32_t ox, oy, w = s->pic.fb.img_width, h = s->pic.fb.img_height;
    const vpp_fb_t &fb = ctx->cur_fb->fb;
    if (!nd_region_offset(ctx, ox, oy) || (uint64_t)ox + x + w > fb.img_width || (uint64_t)oy + y + h > fb.img_height ||
        !nd_fb_has_memory(ctx->cur_fb, "nd_picture_take_frame")) {
        printf("*E* [%s]: (%d, %d) at (%d, %d) lies outside the display buffer\n", "nd_picture_take_frame", (int)w,
               (int)h, (int)x, (int)y);
        return -1;
    }
    nd_finish_frame(ctx);
    if (wmt_jdec_bitblt_ex(ctx, &s->pic, 0, 0, ctx->cur_fb, (int)(ox + x), (int)(oy + y), (int)w, (int)h) != 0) return -1;
    nd_picture_rescale_all(s);
    return 0;
}

// An enlarged block reads no pixel of its neighbours, where scaling the whole picture blends them in at its
// edges: in a direction the picture is enlarged, a change rescales the blocks' whole row or column, so that
// every byte still comes out as from the whole picture.
void nd_picture_changed(nd_picture *s, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    if (!s->placed || w == 0 || h == 0) return;
    bool wide = s->out_w > s->pic.fb.img_width, tall = s->out_h > s->pic.fb.img_height;
    uint32_t c0 = wide ? 0 : x / s->cell_w, r0 = tall ? 0 : y / s->cell_h;
    uint32_t c1 = wide ? s->cols : std::min((x + w - 1) / s->cell_w + 1, s->cols);
    uint32_t r1 = tall ? s->rows : std::min((y + h - 1) / s->cell_h + 1, s->rows);
    for (uint32_t r = r0; r < r1; ++r) std::memset(cell_row(s, r) + c0, 1, c1 - c0);
}

bool nd_picture_pending(const nd_picture *s) {
    return s->placed && std::memchr(s->changed, 1, (size_t)s->cols * s->rows) != nullptr;
}

int nd_scale_picture(jdec_t *ctx, nd_picture *s) {
    if (!s->placed || !nd_start_due_frame(ctx) || !nd_fb_has_memory(ctx->cur_fb, "nd_scale_picture")) return -1;
    if (s->fresh) blacken_around(ctx, s);
    s->fresh = 0;
    int result = 0;
    for (uint32_t r = 0; r < s->rows; ++r) {
        for (uint32_t c = 0; c < s->cols;) {
            if (!cell_row(s, r)[c]) {
                ++c;
                continue;
            }
            uint32_t c1 = c, r1 = r + 1;
            while (c1 < s->cols && cell_row(s, r)[c1]) ++c1;
            while (r1 < s->rows && same_run(s, r1, c, c1)) ++r1;
            for (uint32_t i = r; i < r1; ++i) std::memset(cell_row(s, i) + c, 0, c1 - c);
            if (scale_block(ctx, s, c, c1, r, r1) != 0) result = -1;
            c = c1;
        }
    }
    return result;
}
