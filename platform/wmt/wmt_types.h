// Records and codes exchanged with the SoC vendor's display library (libwmtapi) and graphics library
// (libwmtGL). Every record is made of 32-bit words (or fixed byte arrays) so that it has the same size and
// layout on the box (32-bit ARM) and on a 64-bit PC; the static_asserts below pin the layout the library
// expects.
#ifndef WMT_TYPES_H
#define WMT_TYPES_H

#include <stddef.h>
#include <stdint.h>

// Colour formats of a frame.
enum {
    VDO_COL_FMT_YUV420 = 0,
    VDO_COL_FMT_YUV422H = 1,  // chroma subsampled horizontally only
    VDO_COL_FMT_YUV444 = 3,
    VDO_COL_FMT_ARGB = 6,
};

// Module numbers of the video post-processor.
enum {
    VPP_MOD_GOVRH = 1,
    VPP_MOD_GOVW = 3,
    VPP_MOD_SCL = 5,
    VPP_MOD_VPU = 7,
    VPP_MOD_PIP = 9,     // picture-in-picture layer (wm8435)
    VPP_MOD_GOVRH2 = 11, // wm8425's output module
    VPP_MOD_MAX = 12,
};

// Bits of the GOVW visibility mask.
enum {
    VPP_VISIBLE_VPU = 1u << 0,
    VPP_VISIBLE_PIP = 1u << 1,
    VPP_VISIBLE_GE = 1u << 2,
};

// A frame description: 13 words.
typedef struct vpp_fb_t {
    uint32_t y_phys;         // luma plane, or the only plane for ARGB
    uint32_t c_phys;         // chroma plane
    uint32_t y_size;         // plane sizes in bytes
    uint32_t c_size;
    uint32_t img_width;      // valid picture
    uint32_t img_height;
    uint32_t fb_width;       // buffer; fb_width is the line pitch in pixels
    uint32_t fb_height;
    uint32_t bits_per_pixel; // of the luma plane
    uint32_t color_format;
    uint32_t crop_x;
    uint32_t crop_y;
    uint32_t fb_flags;       // the library's own; passed on as read
} vpp_fb_t;
static_assert(sizeof(vpp_fb_t) == 13 * 4, "vpp_fb_t is 13 words");

// A view of the VPU: a vir-sized window at off of a src-sized frame, shown scaled to vis at pos.
typedef struct vpp_view_t {
    uint32_t src_width;
    uint32_t src_height;
    uint32_t vir_width;
    uint32_t vir_height;
    uint32_t vis_width;
    uint32_t vis_height;
    uint32_t pos_x;
    uint32_t pos_y;
    uint32_t off_x;
    uint32_t off_y;
} vpp_view_t;
static_assert(sizeof(vpp_view_t) == 10 * 4, "vpp_view_t is 10 words");

#define JDEC_TAG 0x000100C8u

// A decoder frame-buffer descriptor.
typedef struct jdec_fb {
    uint32_t tag;  // JDEC_TAG
    uint32_t size; // sizeof(jdec_fb)
    vpp_fb_t fb;   // the part handed to the VPU
    uint32_t y_virt; // luma plane in the process (frame memory is mapped below 4 GiB)
    uint32_t c_virt; // chroma plane in the process, 0 when none
    uint32_t reserved;
} jdec_fb;
static_assert(sizeof(jdec_fb) == 72, "jdec_fb is 72 bytes");
static_assert(offsetof(jdec_fb, fb) == 8, "jdec_fb frame information at 8");
static_assert(offsetof(jdec_fb, y_virt) == 60, "jdec_fb y_virt at 60");
static_assert(offsetof(jdec_fb, c_virt) == 64, "jdec_fb c_virt at 64");

// The result of a buffer allocation.
typedef struct jdec_alloc {
    uint32_t tag;
    uint32_t size;
    uint32_t lib[3]; // filled by the library
    uint32_t y_phys;
    uint32_t y_size;
    uint32_t c_phys;
    uint32_t c_size;
    uint32_t reserved1;
    uint32_t y_virt;
    uint32_t c_virt;
    uint32_t reserved2[2];
} jdec_alloc;
static_assert(sizeof(jdec_alloc) == 56, "jdec_alloc is 56 bytes");
static_assert(offsetof(jdec_alloc, y_phys) == 20 && offsetof(jdec_alloc, y_size) == 24, "jdec_alloc luma");
static_assert(offsetof(jdec_alloc, c_phys) == 28 && offsetof(jdec_alloc, c_size) == 32, "jdec_alloc chroma");
static_assert(offsetof(jdec_alloc, y_virt) == 40 && offsetof(jdec_alloc, c_virt) == 44, "jdec_alloc virt");

// JPEG header information filled by wmt_jdec_header.
typedef struct jpeg_hdr {
    uint32_t sof;        // the library's: 0 baseline, 1 progressive
    uint32_t width;
    uint32_t height;
    uint32_t sampling;   // the library's: the picture's chroma subsampling
    uint32_t components; // the library's
    uint32_t reserved[2];
} jpeg_hdr;
static_assert(sizeof(jpeg_hdr) == 7 * 4, "jpeg_hdr is 7 words");
static_assert(offsetof(jpeg_hdr, width) == 4 && offsetof(jpeg_hdr, height) == 8, "jpeg_hdr size words");

// Decode information given to wmt_jdec_set_decode_info.
typedef struct dec_info {
    uint32_t reserved[5];
    uint32_t pitch;   // destination line pitch in pixels (a multiple of 64)
    uint32_t option;  // 0 for every decode of the receiver
    uint32_t dec_fmt; // decode colour format
} dec_info;
static_assert(sizeof(dec_info) == 8 * 4, "dec_info is 8 words");
static_assert(offsetof(dec_info, pitch) == 20 && offsetof(dec_info, option) == 24 &&
                  offsetof(dec_info, dec_fmt) == 28,
              "dec_info words");

// The decode-parameter record given to wmt_jdec_proc.
// `data` is a 32-bit word like every address word of the library. On a 64-bit PC it can hold only the low
// half of a heap address: the decoder then resolves it against the bitstream last given to wmt_jdec_header
// in the same session, which is what every caller decodes.
typedef struct jdec_dec_param {
    uint32_t tag;
    uint32_t size;
    uint32_t data;     // address of the JPEG data
    uint32_t data_len; // its length in bytes
    uint32_t zero0;
    uint32_t y_phys;   // destination planes
    uint32_t y_size;
    uint32_t c_phys;
    uint32_t c_size;
    uint32_t zero1[3];
    uint32_t dst_x;    // destination position in pixels and lines
    uint32_t dst_y;
} jdec_dec_param;
static_assert(sizeof(jdec_dec_param) == 56, "decode-parameter record is 56 bytes");
static_assert(offsetof(jdec_dec_param, y_phys) == 20 && offsetof(jdec_dec_param, c_size) == 32 &&
                  offsetof(jdec_dec_param, dst_x) == 48 && offsetof(jdec_dec_param, dst_y) == 52,
              "decode-parameter record words");

// The four words at the head of a decoder context; they belong to the library.
typedef struct wmt_vd_head {
    uint32_t session; // the library's handle of the decoder session
    uint32_t reserved[3];
} wmt_vd_head;
static_assert(sizeof(wmt_vd_head) == 16, "vd_head is four words");

// Capability record; the first word identifies the chip in its upper 16 bits.
typedef struct vpp_cap_t {
    uint32_t chip_id;
    uint32_t version;
    uint32_t resx_max;
    uint32_t resy_max;
    uint32_t pixel_clk;
    uint32_t module_en;
    uint32_t option;
    uint32_t reserved[9];
} vpp_cap_t;

#define VOUT_NAME_LEN 12
#define VOUT_MAX 8

// Output information.
typedef struct vout_info_t {
    int32_t num;    // the output number every output call takes
    int32_t option;
    char name[VOUT_NAME_LEN]; // empty: no output under this number
} vout_info_t;
static_assert(sizeof(vout_info_t) == 20, "vout_info_t is 20 bytes");

// Output option: meaning depends on the output.
typedef struct vout_option_t {
    int32_t op1;
    int32_t op2;
} vout_option_t;

// Output timing.
typedef struct vpp_timing_t {
    uint32_t pixclk;
    uint32_t option;
    uint32_t hsync;
    uint32_t hbp;
    uint32_t hpixel;
    uint32_t hfp;
    uint32_t vsync;
    uint32_t vbp;
    uint32_t vpixel;
    uint32_t vfp;
} vpp_timing_t;
static_assert(sizeof(vpp_timing_t) == 10 * 4, "vpp_timing_t is 10 words");

// Digital video output of GOVRH: word 0 enables it, the rest are the library's settings.
typedef struct vpp_dvo_t {
    uint32_t enable;
    uint32_t param[6];
} vpp_dvo_t;
static_assert(sizeof(vpp_dvo_t) == 7 * 4, "DVO record is 7 words");

// Description of a graphics-engine plane (amx_get_surface).
typedef struct amx_surface_t {
    uint32_t phys_addr;
    uint32_t width;
    uint32_t height;
    uint32_t pitch;
    uint32_t bpp;
    uint32_t xoffset;
    uint32_t yoffset;
    uint32_t pixel_format; // the eighth word, handed back to amx_set_colorkey
    uint32_t reserved;
} amx_surface_t;
static_assert(sizeof(amx_surface_t) == 36, "amx surface description is 36 bytes");
static_assert(offsetof(amx_surface_t, pixel_format) == 7 * 4, "eighth word");

#endif
