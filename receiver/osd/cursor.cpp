/*
 * Loads a raw pointer picture from disk, makes its pixels opaque unless they carry the key colour,
 * and hands it to the graphics layer as its cursor. init_cursor2 reads the file into the shared
 * raw_cursor, nd_gui_set_cursor prepares and uploads it, and cursor_exit undoes both. These three
 * take no lock themselves; reload_test_cursor holds osd_mutex around them.
 */
#include "cursor.h"

#include "box_root.h"
#include "ge_layer.h"
#include "markers.h"
#include "mutex_lock.h"
#include "nd.h"
#include "osd_screens.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

raw_cursor_t raw_cursor;

int nd_gui_set_cursor(jdec_t *ctx, raw_cursor_t *raw, int hot_x, int hot_y) {
    const uint8_t key[3] = {CURSOR_KEY & 0xFF, (CURSOR_KEY >> 8) & 0xFF, (CURSOR_KEY >> 16) & 0xFF};
    // A trailing partial pixel is dropped: 4098 bytes give 1024 pixels. Padding beyond byte_count
    // is not visited, so it keeps alpha 0.
    for (int32_t i = 0; i < raw->byte_count / 4; ++i) {
        uint8_t *p = raw->pixels + 4 * i; // blue, green, red, alpha
        if (std::memcmp(p, key, 3) != 0) p[3] = 0xFF;
    }
    ctx->cursor_w = (uint32_t)raw->width;
    ctx->cursor_h = (uint32_t)raw->height;
    if (!ctx->osd_layer) return 0;
    // The hot spot goes in first because the load passes the stored one on. Loading over an
    // existing shape resets it to 0, so the old shape must be unloaded by now.
    ge_layer_set_cursor_hotspot(ctx->osd_layer, hot_x, hot_y);
    ge_layer_load_cursor_buffer(ctx->osd_layer, raw->pixels, (int)ctx->cursor_w, (int)ctx->cursor_h, 32);
    return 0;
}

int init_cursor2(jdec_t *ctx, const char *path, int x, int y) {
    if (ctx->cursor_loaded == 1) cursor_exit(ctx);
    FILE *f = std::fopen(box_path(path).c_str(), "rb");
    if (!f) {
        printf("*E* Oen failure. (%s)\n", path);
        return -1;
    }
    std::fseek(f, 0, SEEK_END);
    long length = std::ftell(f);
    std::rewind(f);
    // The shape always takes CURSOR_BYTES; a shorter file leaves the rest transparent, never read past.
    size_t room = length > CURSOR_BYTES ? (size_t)length : (size_t)CURSOR_BYTES;
    // A failed ftell gives -1, which ends in the same error path as a failed allocation.
    auto *pixels = static_cast<uint8_t *>(length >= 0 ? std::calloc(1, room) : nullptr);
    if (!pixels) {
        printf("*E* Malloc (%d) fail!\n", (int)length);
        std::fclose(f);
        return -1;
    }
    size_t got = std::fread(pixels, 1, (size_t)length, f);
    std::fclose(f);
    raw_cursor = raw_cursor_t{CURSOR_SIZE, CURSOR_SIZE, CURSOR_KEY, (int32_t)got, pixels};

    nd_gui_set_cursor(ctx, &raw_cursor, CURSOR_SIZE / 2, CURSOR_SIZE / 2);
    ctx->cursor_loaded = 1;
    ctx->cursor_x = (int32_t)ctx->out_w / 2;
    ctx->cursor_y = (int32_t)ctx->out_h / 2;
    if (!ctx->osd_layer) return 0;
    ge_layer_set_mode(ctx->osd_layer, (int)ctx->out_w, (int)ctx->out_h, 32);
    ge_layer_enable_cursor(ctx->osd_layer, 1);
    ge_layer_move_cursor(ctx->osd_layer, x, y);
    ge_layer_set_alpha(ctx->osd_layer, 128);
    return 0;
}

int cursor_exit(jdec_t *ctx) {
    ctx->cursor_loaded = 0;
    if (ctx->osd_layer) {
        ge_layer_enable_cursor(ctx->osd_layer, 0);
        ge_layer_unload_cursor(ctx->osd_layer);
    }
    std::free(raw_cursor.pixels);
    // Null lets a second call run without freeing the picture twice.
    raw_cursor.pixels = nullptr;
    return 0;
}

int reload_test_cursor(jdec_t *ctx) {
    MutexLock lock(osd_mutex);
    cursor_exit(ctx);
    return init_cursor2(ctx, CURSOR_TEST_PICTURE, 100, 100);
}
