// The native display layer ("ND"): the video plane's frame buffers, their rotation, the view that scales
// them to the output, the output resolution, and hardware JPEG decoding into the buffers.
//
// The receiver calls it from its main thread and from its sessions' threads, and serialises every operation
// that touches the buffers and the decoder with its decode_mutex; the layer has no lock of its own.
#ifndef ND_H
#define ND_H

#include "wmt_types.h"

#include <atomic>
#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

struct ge_layer; // the OSD graphics layer (receiver/osd)

#define ND_VERSION "3.1.0"
#define ND_MAX_W 1400 // the largest picture and output the layer accepts
#define ND_MAX_H 1050
#define ND_DISP_FB_NUM 4

struct nd_picture;

// The layer's context. The first member belongs to the decoder library; the rest is the layer's own.
struct jdec_t {
    wmt_vd_head vd_head;
    struct jpeg_hdr jpeg_hdr;
    struct dec_info dec_info; // its last word, dec_fmt, is the decode colour format
    jdec_alloc dec_alloc;
    jdec_fb dec_fb;                      // the decoder buffer
    jdec_fb disp_fb[ND_DISP_FB_NUM];     // the display buffers, shown in the order 0, 1, 2, 3, 0, ...
    jdec_fb *cur_fb;                     // always disp_fb[cur_idx]
    uint32_t cur_idx;
    jdec_fb fin_fb;                      // filled by the decoder when a decode finishes
    vpp_view_t view;                     // the view in force
    uint32_t max_w, max_h;               // maximum source size: the picture size of every buffer
    uint32_t out_w, out_h;               // output resolution
    uint32_t win_w, win_h;               // picture area shown through the view
    uint32_t vpp_fb_dirty;               // 1: send vpp_fb to the VPU before the next frame
    uint32_t total_regions;              // 1, 4 or 16
    uint32_t region_w, region_h;
    uint32_t region_id;                  // counted from 1
    ge_layer *osd_layer;                 // set by the OSD
    uint32_t cursor_loaded;              // pointer cursor state, set by the OSD's cursor code
    int32_t cursor_x, cursor_y;
    uint32_t cursor_w, cursor_h;
    jdec_fb *frame_prev;                 // while a frame is built out of sight: the shown buffer it starts from
    uint32_t *frame_cover;               // the frame's pairs of columns that need no copy, a bit each, row by row:
                                         // written, copied, or never behind the shown picture
    uint32_t *frame_written;             // of them, the pairs the frame itself has written ...
    uint32_t written_y0, written_y1;     // ... all in these rows, [y0, y1)
    uint32_t *frame_behind;              // per display buffer, the pairs where it may differ from the current
                                         // picture (ND_DISP_FB_NUM maps of the cover's shape, one after another)
    uint32_t cover_words, cover_rows;    // words a row, rows
    uint32_t copy_whole_frames;          // 1: a frame starts as a whole copy of the shown picture (as the layer
                                         // once did; the tests compare the two ways)
    uint64_t frame_copy_bytes;           // bytes copied from shown pictures into frames, all frames together
};

// The receiver's one context.
extern jdec_t jdec;

// Around everything that touches the video frame buffers, their rotation, view and show, the decoder and the
// scaler: taken by the sessions' threads for one rectangle or one update's end, and by the main thread,
// never across a read from a PC. Taken before osd_mutex and before rw_sock_mutex when two are held.
extern pthread_mutex_t decode_mutex;

// Process-wide values of the layer.
extern int jdec_init_cnt;         // contexts initialised and not yet ended
extern vpp_fb_t back_up_vppfb;    // the VPU's frame information and view found at the first nd_init
extern vpp_view_t back_up_view;
extern vpp_fb_t vpp_fb;           // the VPU frame information as last read by nd_set_decode_color

int nd_init(jdec_t *ctx, int argc, char **argv);
int nd_exit(jdec_t *ctx);
int nd_set_resolution(jdec_t *ctx, uint32_t w, uint32_t h);
int nd_set_max_src_dim(jdec_t *ctx, uint32_t w, uint32_t h);
jdec_fb *get_next_disp_fb(jdec_t *ctx);
// Both hand a buffer without memory to nobody; nd_show_frame then returns -1.
void nd_put_fb_queue(jdec_t *ctx, jdec_fb *fb);
int nd_show_frame(jdec_t *ctx, jdec_fb *fb, const vpp_view_t *view);
void clear_screen(jdec_t *ctx, int n);
int nd_set_regions(jdec_t *ctx, int n);

// Internal steps, visible for the layer's tests.
int nd_disp_fb_init(jdec_t *ctx);
void disp_fb_free(jdec_t *ctx);
int nd_set_decode_color(jdec_t *ctx, uint32_t fmt);
void set_main_region_view(jdec_t *ctx);
void release_drivers(jdec_t *ctx);
void fb_set_resolution(uint32_t w, uint32_t h);
void dimension_changed_notify(jdec_t *ctx);
void CHECK_FB_SIZE(const jdec_fb *fb);

// Whether a display buffer has memory for its whole picture: both planes allocated, each of pitch x height
// bytes (a luma byte, and a byte of a Cb/Cr pair, for each pixel). A reallocation that ran out of memory
// leaves buffers without any, yet with the new size in their descriptors; every path that writes into a
// buffer or hands it to the VPU asks this first, as those would reach physical address 0. False is reported
// in the name of `step`.
bool nd_fb_has_memory(const jdec_fb *fb, const char *step);

// Blackens one display buffer: luma 0, chroma 0x80. A buffer without memory is left alone.
void nd_fill_black(const jdec_fb *fb);
// The current buffer blackened and handed to the VPU: a frame being built in it is given up.
void nd_show_black(jdec_t *ctx);

// Where a write goes: the frame (the current display buffer, at the selected region's offset, a frame that is
// due started first, the write kept for the frame built out of sight), or a presenter's own picture (at its own
// size, the write's blocks scaled into the frame at the next scaling).
struct nd_target {
    nd_picture *picture; // null: the frame
};
constexpr nd_target ND_FRAME{nullptr};
inline nd_target nd_own_picture(nd_picture *p) { return nd_target{p}; }

// Hardware JPEG decode (decode path). Each returns 0, or the first failing library result.
// `copy` non-zero: decode into the next display buffer after copying the current picture into it.
int nd_jpeg_decode(jdec_t *ctx, const void *data, int len, int copy, uint32_t x, uint32_t y, uint32_t w,
                   uint32_t h);
// The decode proper, into the current display buffer.
int nd_decode_jpeg_to(jdec_t *ctx, const void *data, int len, uint32_t x, uint32_t y);
// A picture whose header was parsed (into the context's jpeg_hdr) decoded into `to`; -1 when a frame that was due
// could not be started.
int nd_decode_jpeg_into(jdec_t *ctx, nd_target to, const void *data, int len, uint32_t x, uint32_t y);

// 1: a frame is due: the next write into the frame starts a new one (nd_next_frame) first. Set at the end of an
// update whose picture is built out of sight; taken by the layer's writes. Under decode_mutex.
extern std::atomic<int> copy_prev_frame;
// Starts the frame that is due, if one is: false when it could not be (the write is then dropped).
bool nd_start_due_frame(jdec_t *ctx);
// The buffer a write into `to` goes to, a frame that is due started first; null when it could not be.
jdec_fb *nd_target_buffer(jdec_t *ctx, nd_target to);
// Where a write into `to` is kept: the frame's (nd_frame_write; in two steps, nd_frame_edges before a write that
// may fail, then this), or the blocks of a presenter's own picture to scale.
void nd_target_write(jdec_t *ctx, nd_target to, uint32_t x, uint32_t y, uint32_t w, uint32_t h);
void nd_target_written(jdec_t *ctx, nd_target to, uint32_t x, uint32_t y, uint32_t w, uint32_t h);

// Frames built out of sight (nd_frame.cpp). The next display buffer becomes the current one; once handed to
// the VPU it holds the picture shown so far with the frame's writes over it: what they leave is copied from the
// shown buffer then, or, for what a write or copy leans on, before it; and only where the buffer lags behind
// the shown picture (what was written since it last was the current one).
// -1 (reported) when either buffer has no memory.
int nd_next_frame(jdec_t *ctx);
// Every write into the current buffer says where, in the buffer's coordinates, before it writes: an area it
// writes (a pair of columns only half of which it writes keeps its other half) ...
void nd_frame_write(jdec_t *ctx, uint32_t x, uint32_t y, uint32_t w, uint32_t h);
// ... in two steps where the write may fail (a decode): the pairs it leans on first, what it wrote once it
// succeeded, so that a failed one leaves the shown picture there.
void nd_frame_edges(jdec_t *ctx, uint32_t x, uint32_t y, uint32_t w, uint32_t h);
void nd_frame_written(jdec_t *ctx, uint32_t x, uint32_t y, uint32_t w, uint32_t h);
// ... or an area it reads (a copy's source).
void nd_frame_read(jdec_t *ctx, uint32_t x, uint32_t y, uint32_t w, uint32_t h);
// Completes the frame being built, if any: called before a buffer goes to the VPU.
void nd_finish_frame(jdec_t *ctx);
// Forgets the frame being built: the buffers are written whole (cleared) or reallocated, so that none is known
// to hold the current picture anywhere.
void nd_drop_frame(jdec_t *ctx);
void nd_frame_cover_alloc(jdec_t *ctx);
void nd_frame_cover_free(jdec_t *ctx);
// Waits, a bounded time, until the VPU and the decoder no longer use the current buffer.
void nd_wait_cur_fb_ready(jdec_t *ctx);

// Offset of the selected region in the buffers; false for a corrupt region count.
bool nd_region_offset(const jdec_t *ctx, uint32_t &ox, uint32_t &oy);

// The pixel path: areas written at (x, y) of `to` (of the selected region, in the frame), in the buffer's
// YUV 4:2:2. Each returns 0, or -1 (reported) for an area that does not lie inside the buffer, or when a frame
// that was due could not be started; nothing is written then.
// An edge column that shares its chroma pair with the column beside the area blends its half into the pair,
// which is exact where the pair showed one colour before; where the caller knows the column beside the area
// will be written next (ND_LEFT_FOLLOWS, ND_RIGHT_FOLLOWS), the area's edge takes the pair over instead and
// the later write blends its own half in. A solid area over the edge of a fill of colour `under` that blended
// its half into the pair (ND_LEFT_OVER, ND_RIGHT_OVER) replaces that half with its own.
enum { ND_LEFT_FOLLOWS = 1, ND_RIGHT_FOLLOWS = 2, ND_LEFT_OVER = 4, ND_RIGHT_OVER = 8 };
// A solid area of one colour: red in the low byte of `pixel` (and `under`), then green and blue.
int nd_fill_rect(jdec_t *ctx, nd_target to, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t pixel,
                 unsigned follows, uint32_t under = 0);
// w x h pixels of four bytes each (red, green, blue, unused), `stride` bytes from one row to the next.
int nd_put_pixels(jdec_t *ctx, nd_target to, uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint8_t *pixels,
                  size_t stride, unsigned follows);
// An area copied within the buffer by the hardware's copy; source and destination may overlap.
int nd_copy_rect(jdec_t *ctx, nd_target to, uint32_t sx, uint32_t sy, uint32_t dx, uint32_t dy, uint32_t w,
                 uint32_t h);

// A presenter's own picture (nd_scale.cpp): its PC's screen at the PC's own size, for a screen whose size
// differs from the area it is shown in. Rectangles are written into it (nd_own_picture); at the end of an
// update the SoC's scaler (SCL, wmt_vpp_scl_scale) scales what changed into the current display buffer, the
// picture fitted to its area with the aspect ratio kept, centred, black around it. The scaling is done block by
// block on a grid on which the ratio is exact (a block of q source pixels becomes p destination pixels, both
// even), so that what a reduction rescales comes out as from the whole picture; an enlargement rescales whole
// rows or columns of blocks for the same result.
#define ND_PICTURE_MAX_W 1920 // the largest presenter's screen shown scaled
#define ND_PICTURE_MAX_H 1080
#define ND_SCL_MAX_RATIO 32  // the scaler enlarges and reduces at most this many times
// The smallest screen: enlarged to the largest output within the scaler's ratio.
#define ND_PICTURE_MIN_W ((ND_MAX_W + ND_SCL_MAX_RATIO - 1) / ND_SCL_MAX_RATIO)
#define ND_PICTURE_MIN_H ((ND_MAX_H + ND_SCL_MAX_RATIO - 1) / ND_SCL_MAX_RATIO)

struct nd_picture {
    jdec_fb pic;                         // the picture, YUV 4:2:2, pitch a multiple of 64
    uint32_t area_x, area_y, area_w, area_h; // its area in the display buffers (region coordinates)
    uint32_t out_x, out_y, out_w, out_h;     // the scaled picture in the area
    uint32_t cell_w, cell_h;             // a block of the grid, in source pixels ...
    uint32_t cell_out_w, cell_out_h;     // ... and scaled
    uint32_t cols, rows;                 // blocks of the picture
    uint8_t *changed;                    // cols x rows: 1 for a block to scale at the next nd_scale_picture
    uint32_t placed;                     // 1 once an area is set
    uint32_t fresh;                      // 1: the area is blackened around the picture at the next scaling
};

// Whether w x h is a presenter's screen the box can show scaled; reported when not.
bool nd_picture_size_ok(uint32_t w, uint32_t h);
// A black picture of w x h in memory of the decoder's; -1 (reported) when there is none.
int nd_picture_alloc(jdec_t *ctx, nd_picture *s, uint32_t w, uint32_t h);
void nd_picture_free(jdec_t *ctx, nd_picture *s);
// Places the picture in its area (region coordinates, inside the display buffers); a new area or size has
// the whole picture scaled and the area blackened around it at the next scaling. -1 (reported) for an area
// outside the buffers or beyond the scaler's ratio.
int nd_picture_place(jdec_t *ctx, nd_picture *s, uint32_t x, uint32_t y, uint32_t w, uint32_t h);
// The whole picture is to be scaled again at the next scaling (the display buffers were blackened).
void nd_picture_rescale_all(nd_picture *s);
// The picture becomes what the current display buffer holds at (x, y) (region coordinates), by the
// hardware's copy, a frame being built completed first; -1 (reported) when that area lies outside the buffer.
int nd_picture_take_frame(jdec_t *ctx, nd_picture *s, uint32_t x, uint32_t y);
// An area of the picture was written: its blocks are scaled at the next scaling.
void nd_picture_changed(nd_picture *s, uint32_t x, uint32_t y, uint32_t w, uint32_t h);
// Whether any block waits to be scaled.
bool nd_picture_pending(const nd_picture *s);
// Scales the blocks that changed into the frame (a frame that is due started first, a frame being built takes
// them as written); 0, or -1 (reported) when the scaler refused a block (a frame being built then shows what it
// showed there) or the frame that was due could not be started.
int nd_scale_picture(jdec_t *ctx, nd_picture *s);

// A size rounded up to a multiple of 64: every buffer's line pitch.
inline uint32_t nd_pitch(uint32_t w) { return (w + 63) & ~63u; }

#endif
