// A test on a simulated box back in its power-on state, with the memory-block driver open.
#ifndef BOX_FIXTURE_H
#define BOX_FIXTURE_H

#include "sim_probe.h"
#include "wmtapi.h"

#include <gtest/gtest.h>

class BoxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sim_probe::reset();
        handle = wmt_mb_init();
        ASSERT_GE(handle, 0);
    }
    void TearDown() override { wmt_mb_exit(handle); }

    int handle = -1; // of the memory-block driver
};

#endif
