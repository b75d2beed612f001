// A test of the native display layer: a fresh simulated box at 1024 x 768, the receiver's context initialised
// on it, ended afterwards.
#ifndef ND_FIXTURE_H
#define ND_FIXTURE_H

#include "nd.h"
#include "sim_probe.h"
#include "wmtapi.h"

#include <cstring>
#include <gtest/gtest.h>

class NdTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sim_probe::reset();
        wmt_vpp_vout_set_resolution(1024, 768, 60);
        static char *argv[4] = {const_cast<char *>("zelvnc"), const_cast<char *>("-"), nullptr, nullptr};
        ASSERT_EQ(0, nd_init(&ctx, 4, argv));
    }
    void TearDown() override {
        if (jdec_init_cnt > 0) nd_exit(&ctx);
    }

    uint8_t *luma(int i) { return reinterpret_cast<uint8_t *>((uintptr_t)ctx.disp_fb[i].y_virt); }
    uint8_t *chroma(int i) { return reinterpret_cast<uint8_t *>((uintptr_t)ctx.disp_fb[i].c_virt); }

    // Fills every display buffer with a byte that no picture or clearing writes there.
    void dirty_all() {
        for (int i = 0; i < ND_DISP_FB_NUM; ++i) {
            std::memset(luma(i), 0x55, ctx.disp_fb[i].fb.y_size);
            std::memset(chroma(i), 0x55, ctx.disp_fb[i].fb.c_size);
        }
    }

    jdec_t &ctx = jdec; // the receiver's one context
};

#endif
