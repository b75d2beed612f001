// The session's local frame buffer follows the presenter's announced screen size, within what the box shows.
#include "vnc_ext.h"
#include "vnc_framebuffer.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// One client goes through all the rows in order, so each resize also has to deal with the buffer
// the row before left behind.
TEST(SessionFrameBuffer, FourBytesAPixelOfTheAnnouncedSizeWithinWhatTheBoxShows) {
    rfbClient *cl = vnc_get_client();
    ASSERT_NE(nullptr, cl);
    // The rows sit on the edges: width 44 passes and 43 fails, 1920 passes and 1921 fails.
    const struct {
        int w, h;
        bool ok;
    } rows[] = {{640, 400, true},    {1400, 1050, true}, {1920, 1080, true}, {44, 33, true},
                {1, 1, false},       {43, 600, false},   {0, 768, false},    {-5, 10, false},
                {1921, 1080, false}, {65535, 65535, false}};
    for (const auto &r : rows) {
        cl->width = r.w;
        cl->height = r.h;
        EXPECT_EQ(r.ok ? TRUE : FALSE, resize(cl)) << r.w << "x" << r.h;
        if (r.ok) {
            ASSERT_NE(nullptr, cl->frameBuffer);
            // The cast comes first so that the whole product is computed in size_t.
            std::memset(cl->frameBuffer, 0xAB, (size_t)r.w * r.h * VNC_BYTES_PER_PIXEL); // all of it is ours
        } else {
            EXPECT_EQ(nullptr, cl->frameBuffer) << "the old buffer is gone, no new one";
        }
    }
    std::free(cl->frameBuffer);
    cl->frameBuffer = nullptr;
    // Before rfbClientCleanup, which frees the client itself.
    vnc_free_ext(cl);
    rfbClientCleanup(cl);
}

} // namespace
