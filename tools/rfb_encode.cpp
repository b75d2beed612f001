/*
 * Turns areas of an RGB picture into the bytes of RFB rectangles, each a 12-byte header followed
 * by a body in the chosen coding. encode() picks the coding: it reads colours from the picture,
 * converts them to the client's pixel format and, for Zlib, ZRLE and the larger Tight bodies,
 * passes the result through deflate(). The zlib streams live as long as the encoder, and each
 * compressed body builds on those before it in the same stream. Rectangles must therefore reach
 * the client in the order they were coded, none left out, and one encoder serves one connection.
 */
#include "rfb_encode.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>
#include <zlib.h>

namespace {

// Keeps the low 8 bits, so a negative value wraps modulo 256; the gradient coding relies on this
// for its differences.
void put8(std::string &s, int v) { s += (char)(v & 0xFF); }
// RFB sends its own fields high byte first, whatever byte order the client chose for pixels.
void put16(std::string &s, int v) {
    put8(s, v >> 8);
    put8(s, v);
}
void put32(std::string &s, uint32_t v) {
    put16(s, (int)(v >> 16));
    put16(s, (int)(v & 0xFFFF));
}

// Tight's compact length: 7 bits a byte, at most three bytes.
void put_compact_length(std::string &s, size_t n) {
    // The top bit of the first two bytes says that another follows. 300 goes out as AC 02, and
    // 20000 as A0 9C 01. The third byte holds 8 bits, so the largest length that fits is 4194303.
    s += (char)((n & 0x7F) | (n > 0x7F ? 0x80 : 0));
    if (n > 0x7F) s += (char)(((n >> 7) & 0x7F) | (n > 0x3FFF ? 0x80 : 0));
    if (n > 0x3FFF) s += (char)((n >> 14) & 0xFF);
}

enum : int32_t { kRaw = 0, kCopyRect = 1, kRre = 2, kCoRre = 4, kHextile = 5, kZlib = 6, kTight = 7, kZrle = 16 };

// The colours of an area in the order they first appear.
std::vector<uint32_t> colours_of(const RgbPicture &pic, int x, int y, int w, int h, size_t at_most) {
    // The search stops one colour past at_most, so a result of at_most + 1 entries means "too
    // many" and not the true count. Callers test the size before using the list as a palette.
    std::vector<uint32_t> found;
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) {
            uint32_t c = pic.at(i, j);
            if (std::find(found.begin(), found.end(), c) == found.end()) {
                found.push_back(c);
                if (found.size() > at_most) return found;
            }
        }
    return found;
}

uint8_t index_in(const std::vector<uint32_t> &palette, uint32_t c) {
    // A colour missing from the palette would give the palette's size, so the palette has to come
    // from the same area. With 256 entries the last index, 255, still fits the byte.
    return (uint8_t)(std::find(palette.begin(), palette.end(), c) - palette.begin());
}

// Rows of indices packed `bits` to a byte, most significant first, each row starting on a new byte.
std::string packed_indices(const RgbPicture &pic, int x, int y, int w, int h, const std::vector<uint32_t> &palette,
                           int bits) {
    std::string out;
    for (int j = y; j < y + h; ++j) {
        int acc = 0, used = 0;
        for (int i = x; i < x + w; ++i) {
            acc = acc << bits | index_in(palette, pic.at(i, j));
            used += bits;
            // The test is for exactly 8, so `bits` must divide 8: 1, 2, 4 or 8.
            if (used == 8) put8(out, acc), acc = used = 0;
        }
        // A row's leftover bits move to the top of its last byte. Ten pixels at 1 bit take two
        // bytes, the second holding two indices in its high bits and six zero bits.
        if (used) put8(out, acc << (8 - used));
    }
    return out;
}

} // namespace

uint32_t RgbPicture::at(int x, int y) const {
    // There is no bounds check: x and y must lie inside the picture.
    const uint8_t *p = &rgb[3 * ((size_t)y * w + x)];
    return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
}

struct RfbEncoder::Streams {
    // A map keeps its elements in place as others are added, which zlib needs once a stream is set
    // up.
    std::map<int, z_stream> z; // by stream: 0-3 Tight's, 4 Zlib's, 5 ZRLE's
    ~Streams() {
        for (auto &s : z) deflateEnd(&s.second);
    }
};

RfbEncoder::RfbEncoder(const RfbPixelFormat &format) : format_(format), streams_(new Streams) {}
// Defined here, where Streams is a complete type, because the header only declares it and
// unique_ptr must be able to delete it.
RfbEncoder::~RfbEncoder() = default;

std::string RfbEncoder::pixel(uint32_t rgb) const {
    // Scales 0-255 to 0-max, rounding to the nearest step: 128 with a maximum of 31 gives 4095 /
    // 255 = 16, and 255 always gives the maximum itself.
    auto scale = [](uint32_t v, int max) { return (v * (uint32_t)max + 127) / 255; };
    uint32_t v = scale(rgb >> 16 & 0xFF, format_.red_max) << format_.red_shift |
                 scale(rgb >> 8 & 0xFF, format_.green_max) << format_.green_shift |
                 scale(rgb & 0xFF, format_.blue_max) << format_.blue_shift;
    std::string out;
    int bytes = format_.bits_per_pixel / 8;
    for (int i = 0; i < bytes; ++i) {
        int byte = format_.big_endian ? bytes - 1 - i : i;
        put8(out, (int)(v >> (8 * byte)));
    }
    return out;
}

std::string RfbEncoder::tpixel(uint32_t rgb) const {
    if (format_.bits_per_pixel != 32 || format_.depth != 24)
        throw std::runtime_error("the encoder writes 3-byte pixels only for 32-bit pixels of depth 24");
    std::string full = pixel(rgb);
    // Drops the byte holding bits 24-31 of the pixel value, which comes first in big-endian order
    // and last otherwise. This loses no colour as long as the format's shifts keep all three
    // channels in the low 24 bits.
    return format_.big_endian ? full.substr(1) : full.substr(0, 3);
}

std::string RfbEncoder::deflate(int stream, const std::string &data) {
    auto found = streams_->z.find(stream);
    if (found == streams_->z.end()) { // set up where it stays: zlib's state points back at its stream
        found = streams_->z.emplace(stream, z_stream{}).first;
        deflateInit(&found->second, 6);
    }
    z_stream &zs = found->second;
    // A sync flush adds a marker after the data, so the buffer gets some room beyond zlib's bound.
    std::string out(deflateBound(&zs, data.size()) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    zs.avail_in = (uInt)data.size();
    zs.next_out = reinterpret_cast<Bytef *>(&out[0]);
    // The sync flush brings out everything for this rectangle up to a whole byte, so the client
    // can decode it at once, yet keeps the history for the next call. Finishing the stream instead
    // would end it for later rectangles.
    zs.avail_out = (uInt)out.size();
    ::deflate(&zs, Z_SYNC_FLUSH);
    out.resize(out.size() - zs.avail_out);
    return out;
}

std::string RfbEncoder::rect_header(int x, int y, int w, int h, int32_t encoding) {
    std::string m;
    put16(m, x);
    put16(m, y);
    put16(m, w);
    put16(m, h);
    put32(m, (uint32_t)encoding);
    return m;
}

std::string RfbEncoder::update_header(int rects) {
    // The length is given because the bytes are zeros, which would otherwise end the string at
    // once.
    std::string m("\x00\x00", 2);
    put16(m, rects);
    return m;
}

std::string RfbEncoder::tight_jpeg(int x, int y, int w, int h, const std::vector<uint8_t> &data) {
    std::string m = rect_header(x, y, w, h, kTight);
    // The control byte for JPEG. The data follows with its length and touches no zlib stream,
    // which is why this can be static.
    put8(m, 0x90);
    put_compact_length(m, data.size());
    return m.append(data.begin(), data.end());
}

std::string RfbEncoder::copy_rect(int src_x, int src_y, int x, int y, int w, int h) {
    std::string m = rect_header(x, y, w, h, kCopyRect);
    put16(m, src_x);
    put16(m, src_y);
    return m;
}

std::string RfbEncoder::raw_pixels(const RgbPicture &pic, int x, int y, int w, int h) const {
    std::string out;
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) out += pixel(pic.at(i, j));
    return out;
}

// A background of the area's first colour and one sub-rectangle for each run of another colour in a row.
std::string RfbEncoder::rre_body(const RgbPicture &pic, int x, int y, int w, int h, bool compact) const {
    // Reads the first pixel at once, so the area must not be empty.
    uint32_t bg = pic.at(x, y);
    std::string subs;
    int count = 0;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w;) {
            uint32_t c = pic.at(x + i, y + j);
            int run = 1;
            while (i + run < w && pic.at(x + i + run, y + j) == c) ++run;
            if (c != bg) {
                subs += pixel(c);
                // The compact form has one byte for each position and length, so w and h must not
                // exceed 255 there. Positions count from the rectangle's corner, not the
                // picture's.
                auto put = compact ? put8 : put16;
                put(subs, i), put(subs, j), put(subs, run), put(subs, 1);
                ++count;
            }
            i += run;
        }
    std::string out;
    // The count precedes the sub-rectangles but is known only after the scan, hence the separate
    // string.
    put32(out, (uint32_t)count);
    return out + pixel(bg) + subs;
}

// Tiles of one colour as a background alone, of two as a background and runs of the other, the rest raw.
std::string RfbEncoder::hextile_body(const RgbPicture &pic, int x, int y, int w, int h) const {
    std::string out;
    for (int ty = 0; ty < h; ty += 16)
        for (int tx = 0; tx < w; tx += 16) {
            int tw = std::min(16, w - tx), th = std::min(16, h - ty);
            // A limit of 2 is enough to tell apart the three kinds of tile. Each tile states its
            // own colours, so none depends on what an earlier tile left behind.
            std::vector<uint32_t> colours = colours_of(pic, x + tx, y + ty, tw, th, 2);
            if (colours.size() > 2) {
                put8(out, 1); // raw
                out += raw_pixels(pic, x + tx, y + ty, tw, th);
                continue;
            }
            if (colours.size() == 1) {
                put8(out, 2); // background only
                out += pixel(colours[0]);
                continue;
            }
            std::string subs;
            int count = 0;
            for (int j = 0; j < th; ++j)
                for (int i = 0; i < tw;) {
                    uint32_t c = pic.at(x + tx + i, y + ty + j);
                    int run = 1;
                    while (i + run < tw && pic.at(x + tx + i + run, y + ty + j) == c) ++run;
                    // Position and size take 4 bits each, with sizes stored less one. A run of 4
                    // at column 3, row 5 becomes 35 30, the low 0 being a height of 1.
                    if (c == colours[1]) put8(subs, i << 4 | j), put8(subs, (run - 1) << 4), ++count;
                    i += run;
                }
            put8(out, 2 | 4 | 8); // background, foreground, sub-rectangles
            out += pixel(colours[0]) + pixel(colours[1]);
            // At most 8 separate runs fit in a row of 16, so the count never passes 128 and fits
            // its byte.
            put8(out, count);
            out += subs;
        }
    return out;
}

std::string RfbEncoder::tight_basic(int stream, int filter, const std::string &filter_data, const std::string &data,
                                    size_t raw_size) {
    std::string out;
    // The stream number sits in bits 4-5, and 0x40 announces a filter byte. The low four bits,
    // which would ask the client to reset streams, stay zero.
    put8(out, stream << 4 | (filter >= 0 ? 0x40 : 0));
    if (filter >= 0) put8(out, filter), out += filter_data;
    // Tight sends fewer than 12 bytes as they are, without a length. An 8 x 8 two-colour area has
    // 8 bytes and takes this path, leaving the zlib stream untouched.
    if (raw_size < 12) return out + data;
    std::string z = deflate(stream, data);
    put_compact_length(out, z.size());
    return out + z;
}

std::string RfbEncoder::tight_body(RfbCoding coding, const RgbPicture &pic, int x, int y, int w, int h) {
    switch (coding) {
    case RfbCoding::tight_fill: {
        std::string out;
        put8(out, 0x80);
        return out + tpixel(pic.at(x, y));
    }
    case RfbCoding::tight_mono:
    case RfbCoding::tight_palette: {
        // Up to 257 colours can come back, so an area with too many is refused below rather than
        // cut short.
        std::vector<uint32_t> palette = colours_of(pic, x, y, w, h, 256);
        bool mono = coding == RfbCoding::tight_mono;
        if (mono ? palette.size() != 2 : palette.size() < 3 || palette.size() > 256)
            throw std::runtime_error("the area's colours do not suit the coding");
        std::string filter_data;
        // Stored less one so that 256 colours fit in a byte.
        put8(filter_data, (int)palette.size() - 1);
        for (uint32_t c : palette) filter_data += tpixel(c);
        std::string data = packed_indices(pic, x, y, w, h, palette, mono ? 1 : 8);
        return tight_basic(mono ? 1 : 2, 1, filter_data, data, data.size());
    }
    case RfbCoding::tight_gradient: {
        std::string data;
        // The row above the first counts as all zeros.
        std::vector<int> prev((size_t)w * 3, 0), row((size_t)w * 3);
        for (int j = 0; j < h; ++j) {
            for (int i = 0; i < w; ++i)
                for (int c = 0; c < 3; ++c) {
                    int v = (int)(pic.at(x + i, y + j) >> (16 - 8 * c) & 0xFF);
                    // The guess is left + above - above-left, clamped to a byte; the first column
                    // uses the pixel above alone. With left 120, above 100 and above-left 90 the
                    // guess is 130, so a value of 125 is sent as -5, or FB.
                    int est = i == 0 ? prev[(size_t)c]
                                     : std::clamp(prev[(size_t)i * 3 + c] + row[(size_t)(i - 1) * 3 + c] -
                                                      prev[(size_t)(i - 1) * 3 + c],
                                                  0, 255);
                    // Keeps the true value, not the difference, since later guesses start from the
                    // values the client has rebuilt.
                    row[(size_t)i * 3 + c] = v;
                    put8(data, v - est);
                }
            prev = row;
        }
        return tight_basic(3, 2, "", data, data.size());
    }
    default: { // full colour
        std::string data;
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i) data += tpixel(pic.at(i, j));
        return tight_basic(0, -1, "", data, data.size());
    }
    }
}

std::string RfbEncoder::zrle_tile(const RgbPicture &pic, int x, int y, int w, int h) const {
    // Seventeen entries mean that the tile has too many colours for a packed palette.
    std::vector<uint32_t> palette = colours_of(pic, x, y, w, h, 16);
    std::string out;
    if (palette.size() == 1) {
        put8(out, 1);
        return out + tpixel(palette[0]);
    }
    if (palette.size() <= 16) {
        put8(out, (int)palette.size());
        for (uint32_t c : palette) out += tpixel(c);
        int bits = palette.size() == 2 ? 1 : palette.size() <= 4 ? 2 : 4;
        return out + packed_indices(pic, x, y, w, h, palette, bits);
    }
    // Runs where the tile has them (a run-length tile), pixel by pixel otherwise (raw).
    std::string runs;
    // Runs go on across row ends, so n counts pixels through the whole tile.
    for (int n = 0, total = w * h; n < total;) {
        uint32_t c = pic.at(x + n % w, y + n / w);
        int len = 1;
        while (n + len < total && pic.at(x + (n + len) % w, y + (n + len) / w) == c) ++len;
        runs += tpixel(c);
        // The length less one is a string of 255s closed by a smaller byte: 300 gives 255, 44, and
        // 256 gives 255, 0. The closing byte is needed even when it is zero.
        int rest = len - 1;
        for (; rest >= 255; rest -= 255) put8(runs, 255);
        put8(runs, rest);
        n += len;
    }
    std::string raw;
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) raw += tpixel(pic.at(i, j));
    // Both forms add one type byte, so comparing the bodies suffices; a tie goes to raw.
    if (runs.size() < raw.size()) return std::string(1, (char)128) + runs;
    return std::string(1, (char)0) + raw;
}

std::string RfbEncoder::encode(RfbCoding coding, const RgbPicture &pic, int x, int y, int w, int h, int dx, int dy) {
    // The offset moves only the announced position; pixels are still read at (x, y).
    int ax = x + dx, ay = y + dy;
    switch (coding) {
    case RfbCoding::raw: return rect_header(ax, ay, w, h, kRaw) + raw_pixels(pic, x, y, w, h);
    case RfbCoding::rre: return rect_header(ax, ay, w, h, kRre) + rre_body(pic, x, y, w, h, false);
    case RfbCoding::corre: return rect_header(ax, ay, w, h, kCoRre) + rre_body(pic, x, y, w, h, true);
    case RfbCoding::hextile: return rect_header(ax, ay, w, h, kHextile) + hextile_body(pic, x, y, w, h);
    case RfbCoding::zlib: {
        std::string z = deflate(4, raw_pixels(pic, x, y, w, h)), m = rect_header(ax, ay, w, h, kZlib);
        put32(m, (uint32_t)z.size());
        return m + z;
    }
    case RfbCoding::zrle: {
        // All tiles are joined and compressed as one block. A 100 x 70 area gives tiles of 64 x
        // 64, 36 x 64, 64 x 6 and 36 x 6, in that order.
        std::string tiles;
        for (int ty = 0; ty < h; ty += 64)
            for (int tx = 0; tx < w; tx += 64)
                tiles += zrle_tile(pic, x + tx, y + ty, std::min(64, w - tx), std::min(64, h - ty));
        std::string z = deflate(5, tiles), m = rect_header(ax, ay, w, h, kZrle);
        put32(m, (uint32_t)z.size());
        return m + z;
    }
    default: return rect_header(ax, ay, w, h, kTight) + tight_body(coding, pic, x, y, w, h);
    }
}

std::string RfbEncoder::tight_palette_indices(int x, int y, int w, int h, const std::vector<uint32_t> &palette,
                                              const std::vector<uint8_t> &indices) {
    std::string filter_data;
    put8(filter_data, (int)palette.size() - 1);
    for (uint32_t c : palette) filter_data += tpixel(c);
    // The indices are not checked against the palette or the area. They share stream 2 with the
    // ordinary palette coding, so both kinds must be sent in the order they were made.
    std::string data(indices.begin(), indices.end());
    return rect_header(x, y, w, h, kTight) + tight_basic(2, 1, filter_data, data, data.size());
}
