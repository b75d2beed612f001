// The stamp the latency benchmark draws and the simulated box reads back from what it shows: read where it is
// drawn, at half size as a quarter shows it scaled, and refused where it is damaged.
#include "sim_stamp.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// A grey picture with the stamp of `ms` drawn at (x, y) with blocks of `block` pixels.
struct Picture {
    int w = 200, h = 100;
    std::vector<int> luma = std::vector<int>((size_t)w * h, 128);
    Picture(uint32_t ms, int x, int y, int block) {
        uint64_t bits = sim::stamp_bits(ms);
        for (int i = 0; i < sim::kStampCols * sim::kStampRows; ++i)
            for (int dy = 0; dy < block; ++dy)
                for (int dx = 0; dx < block; ++dx)
                    at(x + i % sim::kStampCols * block + dx, y + i / sim::kStampCols * block + dy) = bits >> i & 1 ? 250 : 5;
    }
    int &at(int x, int y) { return luma[(size_t)y * w + x]; }
    bool read(int x, int y, int block, uint32_t *ms) {
        return sim::read_stamp([&](int px, int py) { return px >= 0 && py >= 0 && px < w && py < h ? at(px, py) : 128; },
                               x, y, block, ms);
    }
};

TEST(Stamp, ReadWhereDrawnAtItsSizeAndAtHalfSize) {
    const struct {
        const char *what;
        uint32_t ms;
        int x, y, block;
    } cases[] = {
        {"as drawn, at the corner", 123456789u, 0, 0, 8},
        {"as drawn, further in", 0xFFFFFFFFu, 16, 8, 8},
        {"scaled to half, as a quarter shows it", 42u, 8, 4, 4},
    };
    for (const auto &c : cases) {
        Picture p(c.ms, c.x, c.y, c.block);
        uint32_t ms = 0;
        EXPECT_TRUE(p.read(c.x, c.y, c.block, &ms)) << c.what;
        EXPECT_EQ(c.ms, ms) << c.what;
        EXPECT_FALSE(p.read(c.x + c.block, c.y, c.block, &ms)) << c.what << ": a block off";
    }
}

TEST(Stamp, ADamagedStampIsRefused) {
    Picture flipped(1000, 0, 0, 8), grey(1000, 0, 0, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            flipped.at(x, y) = 255 - flipped.at(x, y); // a bit of the time: the check byte no longer holds
            grey.at(x + 8, y) = 128;                    // a block neither dark nor light
        }
    uint32_t ms;
    EXPECT_FALSE(flipped.read(0, 0, 8, &ms));
    EXPECT_FALSE(grey.read(0, 0, 8, &ms));
    EXPECT_FALSE(Picture(1000, 100, 50, 8).read(0, 0, 8, &ms)) << "no stamp there";
}

TEST(Stamp, AgeCountsAcrossTheWrapOfItsMilliseconds) {
    EXPECT_DOUBLE_EQ(5.5, sim::stamp_age_ms(1000, 1005.5));
    EXPECT_DOUBLE_EQ(10.0, sim::stamp_age_ms(0xFFFFFFFBu, 4294967301.0)); // 2^32 + 5
}

} // namespace
