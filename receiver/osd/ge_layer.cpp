/*
 * Wraps DirectFB's primary layer and the graphics engine's colour key and alpha behind one
 * ge_layer handle. ge_layer_init brings up DirectFB, the fonts and the engine handle, then
 * ge_layer_set_mode acquires the surface that the fills, texts and images draw on. Drawing
 * collects in the back buffer until ge_layer_update copies it to the screen. The font, the colour
 * and the surface pointer are shared state, so a mode change must not overlap a drawing.
 */
#include "ge_layer.h"

#include "box_root.h"
#include "fb_screen.h"
#include "resolution.h"
#include "wmtgl.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>


namespace {

struct Rgba {
    uint8_t r, g, b, a;
};

//                                     R    G    B    A
const Rgba kPalette[GE_PALETTE_SIZE] = {{255, 92, 0, 255},    // orange
                                        {0, 127, 164, 255},   // teal: panels and message boxes
                                        {255, 255, 0, 255},   // yellow
                                        {255, 255, 255, 255}, // white
                                        {0, 0, 0, 255},       // black
                                        {24, 113, 172, 100},  // translucent blue
                                        {3, 7, 34, 100},      // translucent dark blue
                                        {0, 0, 208, 255},     // dark blue
                                        {255, 0, 0, 255},     // red
                                        {0, 255, 0, 255},     // green
                                        {0, 0, 255, 255}};    // blue
static_assert(sizeof kPalette / sizeof kPalette[0] == GE_PALETTE_SIZE, "eleven palette colours");

struct TextColour {
    int index;
    Rgba rgba;
};
// The indices have a gap at 3, so ge_draw_text searches this table by index instead of
// subscripting it.
const TextColour kTextColours[] = {{GE_TEXT_BLUE, {0, 0, 255, 255}},
                                   {GE_TEXT_WHITE, {255, 255, 255, 255}},
                                   {GE_TEXT_YELLOW, {255, 255, 0, 255}},
                                   {GE_TEXT_BLACK, {0, 0, 0, 255}},
                                   {GE_TEXT_RED, {255, 0, 0, 255}}};

const int kFontHeights[GE_FONT_SLOTS] = {40, 24, 16, 26};
const int kMeasureSlot = 1; // widths for the shortening rule are measured in the 24-px font
const uint8_t kKey = 16;    // the key colour (16, 16, 16): transparent

// Empties the slots as it goes, so create_fonts can fill them again and ge_layer_exit can follow a
// partly failed creation.
void release_fonts(ge_layer *layer) {
    for (IDirectFBFont *&font : layer->fonts) {
        if (font) font->Release(font);
        font = nullptr;
    }
}

void create_fonts(ge_layer *layer) {
    std::string file = box_path(GE_FONT_FILE);
    for (int slot = 0; slot < GE_FONT_SLOTS; ++slot) {
        DFBFontDescription desc;
        desc.flags = DFDESC_HEIGHT;
        desc.height = kFontHeights[slot];
        // A font that fails to load leaves its slot null without failing the layer; string_width
        // then measures 0.
        if (layer->dfb->CreateFont(layer->dfb, file.c_str(), &desc, &layer->fonts[slot]) != DFB_OK)
            layer->fonts[slot] = nullptr;
    }
}

// Width, height and bits per pixel of the Linux frame buffer; false when it cannot be read.
bool frame_buffer_mode(int &width, int &height, int &bpp) {
    int fd = open(box_path("/dev/fb0").c_str(), O_RDONLY);
    if (fd < 0) return false;
    struct fb_var_screeninfo var;
    std::memset(&var, 0, sizeof var);
    bool ok = fb_get_vscreeninfo(fd, &var) == 0;
    close(fd);
    width = (int)var.xres;
    height = (int)var.yres;
    bpp = (int)var.bits_per_pixel;
    return ok;
}

// The -1 measures up to the terminating zero. Without a font the width is 0, so any text passes
// for fitting a positive limit and stays unshortened.
int string_width(IDirectFBFont *font, const char *text) {
    int width = 0;
    if (font) font->GetStringWidth(font, text, -1, &width);
    return width;
}

// The shortening rule: the first n characters and "...", n from GE_SHORT_CHARS down, until it fits.
void shorten_to_width(ge_layer *layer, char *text, int max_width) {
    // The measuring font is the same whatever font the text is drawn in, so a limit is in 24-px
    // widths even for the 16-px presenter list.
    IDirectFBFont *font = layer->fonts[kMeasureSlot];
    if (string_width(font, text) <= max_width) return;
    char candidate[128];
    size_t len = std::strlen(text);
    int n = len < GE_SHORT_CHARS ? (int)len : GE_SHORT_CHARS;
    // n counts bytes, not characters. If text[n], the first byte cut off, is a UTF-8 continuation
    // byte, the cut moves back to the start of that character: in "Zürich" a cut at n = 2 would
    // split the two-byte ü, so n becomes 1 and the result is "Z...". At n equal to the length,
    // text[n] is the terminating zero and nothing moves.
    for (;; --n) {
        while (n > 0 && ((unsigned char)text[n] & 0xC0) == 0x80) --n; // never cut a UTF-8 character
        std::snprintf(candidate, sizeof candidate, "%.*s...", n, text);
        if (n == 0 || string_width(font, candidate) <= max_width) break; // a bare "..." is the least
    }
    // The result can be longer than the text was: 15 bytes may become 18 plus the terminating
    // zero, which is why the buffer needs GE_SHORT_TEXT_SIZE bytes.
    std::memcpy(text, candidate, std::strlen(candidate) + 1);
}

// Only 32 bits selects a format with alpha, which the pointer picture needs for its transparent
// pixels. Depths not listed, such as 24, become RGB32.
DFBSurfacePixelFormat format_of_bpp(int bpp) {
    switch (bpp) {
    case 8: return DSPF_LUT8;
    case 16: return DSPF_RGB16;
    case 32: return DSPF_ARGB;
    default: return DSPF_RGB32;
    }
}

} // namespace

// Returns null when memory, DirectFB or the frame buffer's mode is not available. argv[0] and
// argv[1] must exist, as they are passed to DirectFB as its command line; argv[3] may name an
// output code. The caller owns the layer and gives it back with ge_layer_exit.
ge_layer *ge_layer_init(int argc, char **argv) {
    auto *layer = static_cast<ge_layer *>(std::calloc(1, sizeof(ge_layer)));
    if (!layer) return nullptr;
    // DirectFBInit may change the count and the array it is given, so it gets a copy and the
    // caller's argv stays intact.
    char *dfb_argv[] = {argv[0], argv[1], nullptr};
    int dfb_argc = 2;
    char **dfb_args = dfb_argv;
    DirectFBInit(&dfb_argc, &dfb_args);
    // Options count only between DirectFBInit and DirectFBCreate.
    DirectFBSetOption("no-hardware", nullptr);
    DirectFBSetOption("no-motion-compression", nullptr);
    if (DirectFBCreate(&layer->dfb) != DFB_OK) {
        std::free(layer);
        return nullptr;
    }
    fprintf(stderr, "ge init generalgeneralgeneralgeneral\n\n");
    create_fonts(layer);

    int width, height, bpp;
    if (!frame_buffer_mode(width, height, bpp)) {
        release_fonts(layer); // DirectFB itself stays initialised
        std::free(layer);
        return nullptr;
    }
    // The fourth argument names the output code of a mode of its own: the layer keeps that code's size.
    const resolution_row *own = argc > 3 && argv[3] ? resolution_row_of(std::atoi(argv[3])) : nullptr;
    // For such a code the table's size replaces the frame buffer's, and fixed_size makes the
    // ge_layer_set_mode call below configure the layer to it. For other codes the layer keeps the
    // configuration it has.
    if (own && own->own_mode) {
        layer->fixed_size = 1;
        width = (int)own->size.w;
        height = (int)own->size.h;
    }
    // The engine handle must exist before ge_layer_set_mode, which sets the colour key through it.
    ge_sys_init(&layer->amx, 0);
    layer->dfb->GetDisplayLayer(layer->dfb, DLID_PRIMARY, &layer->layer);
    layer->layer->SetCooperativeLevel(layer->layer, DLSCL_ADMINISTRATIVE);
    layer->layer->SetBackgroundColor(layer->layer, kKey, kKey, kKey, 255);
    ge_layer_set_mode(layer, width, height, bpp);
    return layer;
}

// Fonts, surface and layer come from the DirectFB interface, so they are released before it. The
// handle itself is freed, so callers must drop their pointers to it.
int ge_layer_exit(ge_layer *layer) {
    release_fonts(layer);
    if (layer->surface) layer->surface->Release(layer->surface);
    if (layer->layer) layer->layer->Release(layer->layer);
    if (layer->dfb) layer->dfb->Release(layer->dfb);
    ge_sys_exit(layer->amx, 0);
    layer->surface = nullptr;
    layer->layer = nullptr;
    layer->dfb = nullptr;
    std::free(layer);
    return 0;
}

// Takes the layer and its surface anew and leaves both buffers in the key colour, so whatever was
// drawn is gone and an earlier copy of layer->surface is stale. Width, height and bpp take effect
// only while fixed_size is 1; otherwise the surface comes in the layer's current configuration.
int ge_layer_set_mode(ge_layer *layer, int width, int height, int bpp) {
    if (layer->layer) layer->layer->Release(layer->layer);
    layer->dfb->GetDisplayLayer(layer->dfb, DLID_PRIMARY, &layer->layer);
    layer->layer->SetCooperativeLevel(layer->layer, DLSCL_ADMINISTRATIVE);
    if (layer->surface) {
        layer->surface->Release(layer->surface);
        layer->surface = nullptr;
    }
    if (layer->fixed_size == 1) {
        printf("\n set width & height!!!!!!!!!!!!!!!!!!");
        DFBDisplayLayerConfig config;
        config.flags = (DFBDisplayLayerConfigFlags)(DLCONF_WIDTH | DLCONF_HEIGHT | DLCONF_PIXELFORMAT | DLCONF_BUFFERMODE);
        config.width = width;
        config.height = height;
        config.pixelformat = bpp == 32 ? DSPF_RGB32 : DSPF_RGB16;
        config.buffermode = DLBM_BACKVIDEO;
        DFBResult ret = layer->layer->SetConfiguration(layer->layer, &config);
        if (ret != DFB_OK) printf("%s: SetConfiguration failed. ret = %d \n", "ge_layer_set_mode", (int)ret);
    }
    layer->layer->GetSurface(layer->layer, &layer->surface);
    // The key comes before the clears because ge_layer_clear takes its colour from
    // layer->colorkey.
    ge_layer_set_colorkey(layer, kKey, kKey, kKey, 255);
    ge_layer_clear(layer);
    // The first clear reaches the screen through this flip; the second makes sure that drawing
    // starts from a back buffer in the key colour.
    ge_layer_update(layer);
    ge_layer_clear(layer);
    return 0;
}

// Alpha acts as a switch here: nonzero enables the key, zero disables it. The packed form keeps
// all four values, so (16, 16, 16, 255) becomes 0xFF101010. The engine needs the surface's pixel
// format along with the key, hence the query first.
void ge_layer_set_colorkey(ge_layer *layer, int r, int g, int b, int a) {
    layer->colorkey = (uint32_t)a << 24 | (uint32_t)r << 16 | (uint32_t)g << 8 | (uint32_t)b;
    amx_surface_t desc;
    amx_get_surface(layer->amx, 0, &desc);
    amx_set_colorkey(layer->amx, 0, a != 0, r, g, b, desc.pixel_format);
    amx_sync(layer->amx);
    layer->layer->SetBackgroundColor(layer->layer, (uint8_t)r, (uint8_t)g, (uint8_t)b, 255);
}

int ge_layer_set_alpha(ge_layer *layer, int alpha) {
    amx_surface_t desc;
    amx_get_surface(layer->amx, 0, &desc);
    amx_set_alpha(layer->amx, 0, alpha);
    amx_sync(layer->amx);
    return 0;
}

int ge_layer_clear(ge_layer *layer) {
    uint32_t key = layer->colorkey;
    // The key's alpha byte is left out, so the clear is opaque even when the key is disabled.
    layer->surface->Clear(layer->surface, (key >> 16) & 255, (key >> 8) & 255, key & 255, 255);
    return 0;
}

int ge_layer_update(ge_layer *layer) {
    // DSFLIP_BLIT copies the back buffer forward instead of swapping the two. The back buffer thus
    // keeps the picture, and a later call can add a message box or a list without redrawing the
    // rest.
    layer->surface->Flip(layer->surface, nullptr, DSFLIP_BLIT);
    return 0;
}

void ge_reinit_front(ge_layer *layer) {
    release_fonts(layer);
    create_fonts(layer);
}

// The colour stays set on the surface afterwards. An index outside the palette draws nothing and
// leaves the former colour in place.
void ge_set_osdback(ge_layer *layer, int x, int y, int w, int h, int colour) {
    if (colour < 0 || colour >= GE_PALETTE_SIZE) {
        printf("\n error color index!!!!!!!!");
        return;
    }
    const Rgba &c = kPalette[colour];
    layer->surface->SetColor(layer->surface, c.r, c.g, c.b, c.a);
    layer->surface->FillRectangle(layer->surface, x, y, w, h);
}

// A font slot out of range keeps the font last set. The shortening changes the caller's buffer, so
// the text stays shortened after the call; a max_width of 0 leaves it alone.
void ge_draw_text(ge_layer *layer, char *text, int x, int y, int font, int colour, int max_width) {
    if (font >= 0 && font < GE_FONT_SLOTS) layer->surface->SetFont(layer->surface, layer->fonts[font]);
    if (max_width != 0) shorten_to_width(layer, text, max_width);
    for (const TextColour &c : kTextColours)
        if (c.index == colour) layer->surface->SetColor(layer->surface, c.rgba.r, c.rgba.g, c.rgba.b, c.rgba.a);
    layer->surface->DrawString(layer->surface, text, -1, x, y, DSTF_LEFT);
}

// On success the caller owns the surface and returns it through ge_layer_free_image. A result of 0
// can still come with a null image when the surface could not be created; ge_layer_blit_image and
// ge_layer_free_image answer that with -1.
int ge_layer_load_image(ge_layer *layer, const char *path, IDirectFBSurface **image) {
    IDirectFBImageProvider *provider = nullptr;
    if (layer->dfb->CreateImageProvider(layer->dfb, path, &provider) != DFB_OK) return -1;
    DFBSurfaceDescription desc;
    provider->GetSurfaceDescription(provider, &desc);
    // The image takes the layer's pixel format in place of the file's, so the conversion happens
    // once in RenderTo and not at the blit.
    layer->surface->GetPixelFormat(layer->surface, &desc.pixelformat);
    IDirectFBSurface *surface = nullptr;
    if (layer->dfb->CreateSurface(layer->dfb, &desc, &surface) == DFB_OK) provider->RenderTo(provider, surface, nullptr);
    provider->Release(provider);
    *image = surface;
    return 0;
}

int ge_layer_blit_image(ge_layer *layer, IDirectFBSurface *image, int x, int y) {
    if (!image) return -1;
    layer->surface->Blit(layer->surface, image, nullptr, x, y);
    return 0;
}

int ge_layer_free_image(ge_layer *, IDirectFBSurface *image) {
    if (!image) return -1;
    image->Release(image);
    return 0;
}

// Rows are copied at the surface's own pitch: DirectFB may pad a line beyond width x bpp / 8.
int ge_layer_load_image_buffer(ge_layer *layer, const void *pixels, IDirectFBSurface **image, int width, int height,
                               int bpp) {
    DFBSurfaceDescription desc;
    desc.flags = (DFBSurfaceDescriptionFlags)(DSDESC_CAPS | DSDESC_WIDTH | DSDESC_HEIGHT | DSDESC_PIXELFORMAT);
    desc.caps = DSCAPS_VIDEOONLY;
    desc.width = width;
    desc.height = height;
    desc.pixelformat = format_of_bpp(bpp);
    IDirectFBSurface *surface = nullptr;
    if (layer->dfb->CreateSurface(layer->dfb, &desc, &surface) != DFB_OK) {
        *image = nullptr;
        // The failure shows in the null image, not in the return value.
        return 0;
    }
    void *dst = nullptr;
    int pitch = 0;
    if (surface->Lock(surface, DSLF_WRITE, &dst, &pitch) == DFB_OK) {
        // The source rows are packed without padding. A 32-pixel row at 32 bits is 128 bytes; with
        // a pitch of 256, row 2 is read at offset 256 and written at 512.
        size_t line = (size_t)width * (size_t)bpp / 8;
        for (int row = 0; row < height; ++row)
            std::memcpy(static_cast<uint8_t *>(dst) + (size_t)row * pitch,
                        static_cast<const uint8_t *>(pixels) + (size_t)row * line, line);
        surface->Unlock(surface);
    }
    *image = surface;
    return 0;
}

// Just stores the position; the next ge_layer_load_cursor_buffer applies it.
int ge_layer_set_cursor_hotspot(ge_layer *layer, int x, int y) {
    layer->hot_x = x;
    layer->hot_y = y;
    return 0;
}

int ge_layer_enable_cursor(ge_layer *layer, int on) {
    layer->layer->SetCursorOpacity(layer->layer, on ? 250 : 0);
    layer->layer->EnableCursor(layer->layer, on);
    return 0;
}

int ge_layer_move_cursor(ge_layer *layer, int x, int y) {
    layer->layer->WarpCursor(layer->layer, x, y);
    return 0;
}

// The shape is taken off the layer before its surface is released. The hot spot is reset only if a
// shape was loaded, so one set after an unload survives the unload inside the next load.
int ge_layer_unload_cursor(ge_layer *layer) {
    layer->layer->EnableCursor(layer->layer, 0);
    layer->layer->SetCursorShape(layer->layer, nullptr, 0, 0);
    if (layer->cursor) {
        layer->cursor->Release(layer->cursor);
        layer->cursor = nullptr;
        layer->hot_x = layer->hot_y = 0;
    }
    return 0;
}

// The pixels are copied into a surface that the layer owns until the next unload, so the caller's
// buffer need not outlive the call. The pointer stays disabled until ge_layer_enable_cursor.
int ge_layer_load_cursor_buffer(ge_layer *layer, const void *pixels, int width, int height, int bpp) {
    ge_layer_unload_cursor(layer);
    IDirectFBSurface *shape = nullptr;
    ge_layer_load_image_buffer(layer, pixels, &shape, width, height, bpp);
    layer->layer->SetCursorOpacity(layer->layer, 255);
    layer->layer->SetCursorShape(layer->layer, shape, layer->hot_x, layer->hot_y);
    layer->cursor = shape;
    return 0;
}
