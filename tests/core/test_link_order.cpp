// libvncclient exports copies of TurboJPEG's functions; the programs must resolve them in libturbojpeg.
#include "process.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <rfb/rfbclient.h>
#include <string>
#include <turbojpeg.h>

namespace {

std::string library_of(void *symbol) {
    Dl_info info{};
    return symbol && dladdr(symbol, &info) && info.dli_fname ? info.dli_fname : "";
}

TEST(LinkOrder, TurboJpegResolvesIntoLibturbojpeg) {
    // Keep libvncclient a real dependency of this program, as it is of the receiver.
    ASSERT_NE(nullptr, (void *)&rfbGetClient);
    EXPECT_NE(std::string::npos, library_of(dlsym(RTLD_DEFAULT, "tjInitDecompress")).find("libturbojpeg"));
    EXPECT_NE(std::string::npos, library_of(reinterpret_cast<void *>(&tjInitDecompress)).find("libturbojpeg"));
}

// The receiver itself: its dynamic section names libturbojpeg before libvncclient, so that the loader
// binds TurboJPEG's names to the real library.
TEST(LinkOrder, ReceiverNeedsLibturbojpegBeforeLibvncclient) {
    ProcessResult r = run_process({"/usr/bin/readelf", "-d", box_program("zelvnc").back()}, 60);
    ASSERT_EQ(0, r.status) << r.output;
    size_t tj = r.output.find("libturbojpeg"), vnc = r.output.find("libvncclient");
    ASSERT_NE(std::string::npos, tj) << r.output;
    ASSERT_NE(std::string::npos, vnc) << r.output;
    EXPECT_LT(tj, vnc) << r.output;
}

} // namespace
