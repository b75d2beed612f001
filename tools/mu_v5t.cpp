// Stand-in for the box's memory tool mu.v5t, acting on the simulated box's memory (WMT_SIM_MEM):
//   f ADDR WORDS VALUE                  fill WORDS 32-bit words at ADDR with VALUE
//   d ADDR WORDS                        dump WORDS words at ADDR
//   b ADDR FILE LINEBYTES PITCHBYTES    load FILE line by line, LINEBYTES a line, PITCHBYTES apart
//   r ADDR BYTES FILE                   save BYTES at ADDR to FILE
// Addresses are physical; numbers may be decimal or 0x-prefixed hexadecimal.
#include "box_root.h"
#include "sim_bus.h"
#include "tool_args.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

static int usage() {
    std::fprintf(stderr, "usage: mu.v5t f ADDR WORDS VALUE | d ADDR WORDS | b ADDR FILE LINEBYTES PITCHBYTES |"
                         " r ADDR BYTES FILE\n");
    return 1;
}

// [base + offset, + bytes) when it lies inside the memory block that `base` is in; the box reports any other.
static uint8_t *memory(uint32_t base, uint64_t offset, uint64_t bytes) {
    if (offset + bytes > 0xFFFFFFFFu - base) {
        std::fprintf(stderr, "mu.v5t: 0x%x + %llu bytes is not memory\n", base, (unsigned long long)(offset + bytes));
        return nullptr;
    }
    return sim::block_ptr(base, base + (uint32_t)offset, (uint32_t)bytes, "mu.v5t");
}

static int fill(uint32_t addr, uint32_t words, uint32_t value) {
    uint8_t *p = memory(addr, 0, 4ull * words);
    if (!p) return 1;
    for (uint32_t i = 0; i < words; ++i) std::memcpy(p + 4 * i, &value, 4);
    return 0;
}

static int dump(uint32_t addr, uint32_t words) {
    uint8_t *p = memory(addr, 0, 4ull * words);
    if (!p) return 1;
    for (uint32_t i = 0; i < words; ++i) {
        uint32_t w;
        std::memcpy(&w, p + 4 * i, 4);
        if (i % 4 == 0) std::printf("%s0x%08x:", i ? "\n" : "", addr + 4 * i);
        std::printf(" %08x", w);
    }
    std::printf("\n");
    return 0;
}

static int load(uint32_t addr, const char *file, uint32_t line_bytes, uint32_t pitch) {
    FILE *f = std::fopen(box_path(file).c_str(), "rb");
    if (!f) {
        std::perror(file);
        return 1;
    }
    std::vector<uint8_t> line(line_bytes);
    size_t n;
    int status = 0;
    for (uint64_t row = 0; line_bytes && (n = std::fread(line.data(), 1, line_bytes, f)) > 0; ++row) {
        uint8_t *p = memory(addr, row * pitch, n);
        if (!p) {
            status = 1;
            break;
        }
        std::memcpy(p, line.data(), n);
    }
    std::fclose(f);
    return status;
}

static int save(uint32_t addr, uint32_t bytes, const char *file) {
    uint8_t *p = memory(addr, 0, bytes);
    if (!p) return 1;
    FILE *f = std::fopen(box_path(file).c_str(), "wb");
    if (!f || std::fwrite(p, 1, bytes, f) != bytes || std::fclose(f) != 0) {
        std::perror(file);
        return 1;
    }
    return 0;
}

int main(int argc, char **argv) {
    uint32_t a, b, c;
    if (argc < 3 || !parse_u32(argv[2], a)) return usage();
    std::string op = argv[1];
    if (op == "f" && argc == 5 && parse_u32(argv[3], b) && parse_u32(argv[4], c)) return fill(a, b, c);
    if (op == "d" && argc == 4 && parse_u32(argv[3], b)) return dump(a, b);
    if (op == "b" && argc == 6 && parse_u32(argv[4], b) && parse_u32(argv[5], c)) return load(a, argv[3], b, c);
    if (op == "r" && argc == 5 && parse_u32(argv[3], b)) return save(a, b, argv[4]);
    return usage();
}
