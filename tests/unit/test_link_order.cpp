// libvncclient exports copies of TurboJPEG's functions; the programs must resolve them in libturbojpeg.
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

} // namespace
