// The session's local frame buffer follows the presenter's announced screen size.
#include "vnc_framebuffer.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

namespace {

TEST(SessionFrameBuffer, TwoBytesAPixelOfTheAnnouncedSize) {
    rfbClient *cl = rfbGetClient(5, 3, 2);
    ASSERT_NE(nullptr, cl);
    const struct {
        int w, h;
        bool ok;
    } rows[] = {{640, 400, true}, {1400, 1050, true}, {1, 1, true}, {0, 768, false}, {-5, 10, false}};
    for (const auto &r : rows) {
        cl->width = r.w;
        cl->height = r.h;
        EXPECT_EQ(r.ok ? TRUE : FALSE, resize(cl)) << r.w << "x" << r.h;
        if (r.ok) {
            ASSERT_NE(nullptr, cl->frameBuffer);
            std::memset(cl->frameBuffer, 0xAB, (size_t)r.w * r.h * 2); // the whole buffer is ours to write
        } else {
            EXPECT_EQ(nullptr, cl->frameBuffer) << "the old buffer is gone, no new one";
        }
    }
    std::free(cl->frameBuffer);
    cl->frameBuffer = nullptr;
    rfbClientCleanup(cl);
}

} // namespace
