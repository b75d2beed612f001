#include "vnc_rect_stream.h"

#include "vnc_record.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The record while a rectangle is open; the library calls no hook outside one for the encodings it is asked for.
ext_record *open_record(rfbClient *cl) {
    ext_record *rec = record_of(cl);
    return rec && rec->rect_open ? rec : nullptr;
}

// The part of `r` inside the open rectangle, or false when nothing is: a server's sub-rectangle may reach
// beyond the rectangle it belongs to, and nothing may be painted beyond what the placement checked.
bool clip_to_area(const ext_record &rec, vnc_rect &r) {
    int x0 = std::max(r.x, rec.area.x), y0 = std::max(r.y, rec.area.y);
    int x1 = std::min(r.x + r.w, rec.area.x + rec.area.w), y1 = std::min(r.y + r.h, rec.area.y + rec.area.h);
    if (r.w <= 0 || r.h <= 0 || x1 <= x0 || y1 <= y0) return false;
    r = vnc_rect{x0, y0, x1 - x0, y1 - y0};
    return true;
}

// Whether the column at (x, y) lies in the open rectangle and has not arrived yet. Parts arrive row by row
// (tiles, strips), so the search stops at the first part that lies wholly above the row.
bool arrives_later(const ext_record &rec, int x, int y) {
    if (x < rec.area.x || x >= rec.area.x + rec.area.w) return false;
    for (auto d = rec.delivered.rbegin(); d != rec.delivered.rend() && d->y + d->h > y; ++d)
        if (x >= d->x && x < d->x + d->w && y >= d->y) return false;
    return true;
}

unsigned follows_of(const ext_record &rec, const vnc_rect &r) {
    return (arrives_later(rec, r.x - 1, r.y) ? VNC_LEFT_FOLLOWS : 0) |
           (arrives_later(rec, r.x + r.w, r.y) ? VNC_RIGHT_FOLLOWS : 0);
}

bool overlap(const vnc_rect &a, const vnc_rect &b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// A tile's sub-rectangles lie on its background, delivered just before them: only the tiles are kept, also
// when a server's sub-rectangle reaches beyond its tile (the next tiles cover that), so that the list stays
// as short as the tiles however many sub-rectangles come.
bool mark_delivered(ext_record &rec, const vnc_rect &r) {
    if (!rec.delivered.empty() && overlap(r, rec.delivered.back())) return false;
    rec.delivered.push_back(r);
    rec.tile_filled = false;
    return true;
}

// The library's hooks do not say a rectangle's coding; it is the last field of the rectangle's header, which
// the library has just read from its buffer when it opens the rectangle. The header lies whole before
// `bufoutptr`, unless the library ran out of buffered bytes inside it and refilled the buffer from its start:
// then its tail begins the buffer, and when that tail is shorter than the coding field, the header's head is
// what was buffered before, kept by keep_header_head at the points after which the library reads a rectangle
// header next (the end of a rectangle, of a cursor shape; an update's first header is read ahead whole). What
// lies before `bufoutptr` must match the area opened: a header that cannot be found so is no rectangle the
// receiver can place (false). Only a header cut inside its coding field right after a pseudo-rectangle that
// calls no hook of the receiver's (the server's identity, its supported messages and codings, its keyboard
// LEDs) is not found so; the session then ends.
void keep_header_head(rfbClient *cl, ext_record &rec) {
    rec.header_head_len = cl->buffered < sizeof rec.header_head ? cl->buffered : 0;
    std::memcpy(rec.header_head, cl->bufoutptr, rec.header_head_len);
}

bool rect_coding(rfbClient *cl, const ext_record &rec, int x, int y, int w, int h, int32_t *coding) {
    const size_t size = sz_rfbFramebufferUpdateRectHeader, tail = (size_t)(cl->bufoutptr - cl->buf);
    uint8_t header[sz_rfbFramebufferUpdateRectHeader];
    size_t from = 0; // the header's bytes known, from here to its end
    if (tail >= size) {
        std::memcpy(header, cl->bufoutptr - size, size);
    } else if (tail >= 4) {
        from = size - tail;
        std::memcpy(header + from, cl->buf, tail);
    } else if (rec.header_head_len + tail == size) {
        std::memcpy(header, rec.header_head, rec.header_head_len);
        std::memcpy(header + rec.header_head_len, cl->buf, tail);
    } else {
        return false;
    }
    const uint16_t area[4] = {(uint16_t)x, (uint16_t)y, (uint16_t)w, (uint16_t)h};
    for (size_t i = from; i < 8; ++i)
        if (header[i] != (uint8_t)(area[i / 2] >> (i % 2 ? 0 : 8))) return false;
    *coding = (int32_t)((uint32_t)header[8] << 24 | (uint32_t)header[9] << 16 | (uint32_t)header[10] << 8 | header[11]);
    return true;
}

// The codings the session asks for, in its order of preference, and whether the library's decoder writes pixels
// into the session's frame buffer (Tight's filtered rectangles) rather than handing them to the hooks: from
// every other rectangle, what the hooks did not deliver was never painted, and the frame buffer there holds
// whatever it held. Not asked for: ZRLE and ZYWRLE, whose decoder reads past its palette for tiles of 17 to 127
// colours, and takes uninitialised entries for palette run-length tiles; TRLE, which does the latter; Ultra and
// UltraZip (refuse_ultra_data). A PC that sends any of them anyway is ended before the library decodes it.
struct AskedCoding {
    const char *name; // as the library's encodingsString names it
    int32_t coding;
    bool paints_frame_buffer;
};
// clang-format off
const AskedCoding kAskedCodings[] = {
    // name        coding               paints the frame buffer
    {"tight",      rfbEncodingTight,    true},
    {"copyrect",   rfbEncodingCopyRect, false},
    {"hextile",    rfbEncodingHextile,  false},
    {"zlib",       rfbEncodingZlib,     false},
    {"corre",      rfbEncodingCoRRE,    false},
    {"rre",        rfbEncodingRRE,      false},
    {"raw",        rfbEncodingRaw,      false},
};
// clang-format on

const AskedCoding *asked_coding(int32_t coding) {
    for (const AskedCoding &c : kAskedCodings)
        if (c.coding == coding) return &c;
    return nullptr;
}

// Ends the session at a rectangle it did not ask for, before the library's decoder reads any of it: the socket
// is shut down and what the library had read ahead is dropped, so that the decoder's first read fails.
void refuse_rectangle(rfbClient *cl, bool known, int32_t coding) {
    if (known)
        fprintf(stderr, "presenter's PC sent a rectangle of coding %d, which the box did not ask for: session ended\n",
                (int)coding);
    else
        fprintf(stderr, "presenter's PC sent a rectangle header the box could not read: session ended\n");
    shutdown(cl->sock, SHUT_RDWR);
    cl->buffered = 0;
}

// The first call of a rectangle opens it; a copy announces its source in a second call, which is passed over.
void lock_area(rfbClient *cl, int x, int y, int w, int h) {
    ext_record *rec = record_of(cl);
    if (!rec || rec->rect_open) return;
    int32_t coding = 0;
    bool known = rect_coding(cl, *rec, x, y, w, h, &coding);
    const AskedCoding *asked = known ? asked_coding(coding) : nullptr;
    // The library asks for extended key events itself; announcing them, a server sends an empty rectangle.
    if (!asked && !(known && coding == (int32_t)rfbEncodingQemuExtendedKeyEvent))
        return refuse_rectangle(cl, known, coding);
    rec->paints_frame_buffer = asked && asked->paints_frame_buffer;
    rec->rect_open = true;
    rec->area = vnc_rect{x, y, w, h};
    rec->delivered.clear();
    rec->tile_filled = false;
    if (rec->ext.paint.begin) rec->ext.paint.begin(cl);
}

void got_fill(rfbClient *cl, int x, int y, int w, int h, uint32_t colour) {
    ext_record *rec = open_record(cl);
    vnc_rect r{x, y, w, h};
    if (!rec || !clip_to_area(*rec, r)) return;
    unsigned follows = follows_of(*rec, r);
    uint32_t under = rec->tile_pixel;
    if (rec->tile_filled && !rec->delivered.empty() && overlap(r, rec->delivered.back())) { // on its tile
        const vnc_rect &t = rec->delivered.back();
        if (r.x == t.x && !(follows & VNC_LEFT_FOLLOWS)) follows |= VNC_LEFT_OVER;
        if (r.x + r.w == t.x + t.w && !(follows & VNC_RIGHT_FOLLOWS)) follows |= VNC_RIGHT_OVER;
    }
    if (mark_delivered(*rec, r)) {
        rec->tile_filled = true;
        rec->tile_pixel = colour;
    }
    if (rec->ext.paint.fill) rec->ext.paint.fill(cl, r, colour, follows, under);
}

void got_bitmap(rfbClient *cl, const uint8_t *buffer, int x, int y, int w, int h) {
    ext_record *rec = open_record(cl);
    vnc_rect r{x, y, w, h};
    if (!rec || !clip_to_area(*rec, r)) return;
    unsigned follows = follows_of(*rec, r);
    mark_delivered(*rec, r);
    int stride = w * VNC_BYTES_PER_PIXEL;
    const uint8_t *first = buffer + (size_t)(r.y - y) * stride + (size_t)(r.x - x) * VNC_BYTES_PER_PIXEL;
    if (rec->ext.paint.pixels) rec->ext.paint.pixels(cl, r, first, stride, follows);
}

void got_copy(rfbClient *cl, int src_x, int src_y, int w, int h, int dest_x, int dest_y) {
    ext_record *rec = open_record(cl);
    vnc_rect r{dest_x, dest_y, w, h};
    if (!rec || !clip_to_area(*rec, r)) return;
    mark_delivered(*rec, r);
    if (rec->ext.paint.copy) rec->ext.paint.copy(cl, src_x + r.x - dest_x, src_y + r.y - dest_y, r);
}

// The columns beside what is left all arrived: the parts the hooks delivered, or nothing of the rectangle.
void deliver_from_frame_buffer(rfbClient *cl, const ext_record &rec, const vnc_rect &r) {
    size_t stride = (size_t)cl->width * VNC_BYTES_PER_PIXEL;
    rec.ext.paint.pixels(cl, r, cl->frameBuffer + (size_t)r.y * stride + (size_t)r.x * VNC_BYTES_PER_PIXEL,
                         (int)stride, 0);
}

// What the library wrote into the frame buffer itself: the rectangle less what the hooks delivered, found
// band by band between the delivered parts' top and bottom edges. Most rectangles come whole through one
// path or the other and skip the search.
void deliver_the_rest(rfbClient *cl, ext_record &rec) {
    const vnc_rect a = rec.area;
    if (a.w <= 0 || a.h <= 0 || !rec.ext.paint.pixels || !cl->frameBuffer || !rec.paints_frame_buffer) return;
    if (rec.delivered.empty()) return deliver_from_frame_buffer(cl, rec, a);
    uint64_t covered = 0;
    for (const vnc_rect &d : rec.delivered) covered += (uint64_t)d.w * (uint64_t)d.h;
    if (covered >= (uint64_t)a.w * (uint64_t)a.h) return; // tiles or strips that cover it
    rec.bands.assign({a.y, a.y + a.h});
    for (const vnc_rect &d : rec.delivered) {
        rec.bands.push_back(d.y);
        rec.bands.push_back(d.y + d.h);
    }
    std::sort(rec.bands.begin(), rec.bands.end());
    rec.bands.erase(std::unique(rec.bands.begin(), rec.bands.end()), rec.bands.end());
    for (size_t b = 0; b + 1 < rec.bands.size(); ++b) {
        int y0 = rec.bands[b], y1 = rec.bands[b + 1];
        rec.spans.clear();
        for (const vnc_rect &d : rec.delivered)
            if (d.y <= y0 && d.y + d.h >= y1) rec.spans.push_back(d);
        std::sort(rec.spans.begin(), rec.spans.end(), [](const vnc_rect &l, const vnc_rect &r) { return l.x < r.x; });
        int x = a.x;
        for (const vnc_rect &s : rec.spans) {
            if (s.x > x) deliver_from_frame_buffer(cl, rec, vnc_rect{x, y0, s.x - x, y1 - y0});
            x = std::max(x, s.x + s.w);
        }
        if (x < a.x + a.w) deliver_from_frame_buffer(cl, rec, vnc_rect{x, y0, a.x + a.w - x, y1 - y0});
    }
}

void got_rect_done(rfbClient *cl, int, int, int, int) {
    ext_record *rec = record_of(cl);
    if (!rec) return;
    if (rec->rect_open) {
        deliver_the_rest(cl, *rec);
        rec->rect_open = false;
    }
    keep_header_head(cl, *rec); // the next rectangle's header, if one follows
}

// The library hands each JPEG rectangle over undecoded; the buffer is ours to free.
rfbBool got_jpeg(rfbClient *cl, const uint8_t *buffer, int length, int x, int y, int w, int h) {
    vnc_ext *ext = vnc_ext_of(cl);
    ext_record *rec = open_record(cl);
    vnc_rect r{x, y, w, h};
    if (rec && clip_to_area(*rec, r)) mark_delivered(*rec, r);
    if (ext && ext->jpeg_hook) ext->jpeg_hook(cl, x, y, w, h, buffer, length);
    std::free(const_cast<uint8_t *>(buffer));
    return TRUE;
}

// The receiver never draws the PC's cursor, and the library keeps each cursor shape's mask without freeing the
// last one (nor either at the end): a PC sending shapes without end would grow the box's memory.
void drop_cursor_shape(rfbClient *cl, int, int, int, int, int) {
    std::free(cl->rcSource);
    cl->rcSource = nullptr;
    std::free(cl->rcMask);
    cl->rcMask = nullptr;
    if (ext_record *rec = record_of(cl)) keep_header_head(cl, *rec);
}

} // namespace

void vnc_stream_to_hooks(rfbClient *cl) {
    cl->GotCursorShape = drop_cursor_shape;
    cl->GotJpeg = got_jpeg;
    cl->SoftCursorLockArea = lock_area;
    cl->GotFillRect = got_fill;
    cl->GotBitmap = got_bitmap;
    cl->GotCopyRect = got_copy;
    cl->GotFrameBufferUpdate = got_rect_done;
}

const char *vnc_asked_codings() {
    static const std::string asked = [] {
        std::string names;
        for (const AskedCoding &c : kAskedCodings) names += std::string(names.empty() ? "" : " ") + c.name;
        return names;
    }();
    return asked.c_str();
}

bool vnc_open_area(rfbClient *cl, vnc_rect *area) {
    ext_record *rec = open_record(cl);
    if (rec) *area = rec->area;
    return rec != nullptr;
}

// Reads an update's first rectangle header into the library's buffer before the library reads the update, as
// it would read it itself (the same bytes, waiting no longer than it would), so that the header is whole in the
// buffer when the rectangle opens: before it, the library reads only the message header, and nothing of ours
// runs in between to keep the head of a header it splits. Other messages are left to the library.
void vnc_read_first_header_ahead(rfbClient *cl) {
    const size_t want = sz_rfbFramebufferUpdateMsg + sz_rfbFramebufferUpdateRectHeader;
    if (cl->tlsSession || cl->buffered >= want) return;
    std::memmove(cl->buf, cl->bufoutptr, cl->buffered);
    cl->bufoutptr = cl->buf;
    while (cl->buffered < want) {
        const auto *m = reinterpret_cast<const uint8_t *>(cl->buf);
        if (cl->buffered >= 1 && m[0] != rfbFramebufferUpdate) return;
        if (cl->buffered >= sz_rfbFramebufferUpdateMsg && (m[2] << 8 | m[3]) == 0) return; // no rectangle
        ssize_t n = read(cl->sock, cl->buf + cl->buffered, RFB_BUF_SIZE - cl->buffered);
        if (n > 0) {
            cl->buffered += (unsigned)n;
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) ||
            WaitForMessage(cl, VNC_STALL_S * 1000000) <= 0)
            return; // the library meets the same end
    }
}

bool vnc_update_arriving(const rfbClient *cl) {
    return cl->buffered >= 1 && (uint8_t)cl->bufoutptr[0] == rfbFramebufferUpdate;
}
