// The parts of the notices that need no receiver process: the progress dots and the test sound's copy in
// blocks (the sound device is a packet socket here, so that every write arrives as one packet).
#include "notices.h"
#include "usb_audio.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

struct DotsCase {
    const char *base;
    std::vector<size_t> lengths; // of the text after each pass, starting from the base text
};

class ProgressDots : public ::testing::TestWithParam<DotsCase> {};

TEST_P(ProgressDots, GrowToThirtyNineCharactersThenStartAgain) {
    const DotsCase &c = GetParam();
    char text[NOTICE_TEXT_LEN];
    std::snprintf(text, sizeof text, "%s", c.base);
    for (size_t i = 0; i < c.lengths.size(); ++i) {
        bool again = progress_dots(text, sizeof text, c.base);
        EXPECT_EQ(c.lengths[i], std::strlen(text)) << "pass " << i;
        EXPECT_EQ(c.lengths[i] == std::strlen(c.base), again) << "the box is cleared exactly when it starts again";
        EXPECT_EQ(0, std::strncmp(text, c.base, std::strlen(c.base)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Notices, ProgressDots,
    ::testing::Values(DotsCase{"Firmware downloading, please wait", {34, 35, 36, 37, 38, 39, 33, 34}},
                      DotsCase{"Firmware upgrading, please wait", {32, 33, 34, 35, 36, 37, 38, 39, 31, 32}}),
    [](const ::testing::TestParamInfo<DotsCase> &i) { return std::to_string(std::strlen(i.param.base)) + "_chars"; });

// A test notice drawn meanwhile left its longer text behind: the firmware notice takes its own back.
TEST(ProgressDots, ForeignLongTextIsReplacedByTheBase) {
    char text[NOTICE_TEXT_LEN];
    std::snprintf(text, sizeof text, "%s", "LED testing! Please wait for a while...");
    EXPECT_TRUE(progress_dots(text, sizeof text, "Firmware upgrading, please wait"));
    EXPECT_STREQ("Firmware upgrading, please wait", text);
}

// A source file of `size` bytes with distinct contents.
int source_of(size_t size) {
    char name[] = "/tmp/sound-XXXXXX";
    int fd = mkstemp(name);
    unlink(name);
    std::vector<char> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = (char)(i * 7);
    EXPECT_EQ((ssize_t)size, write(fd, bytes.data(), size));
    lseek(fd, 0, SEEK_SET);
    return fd;
}

std::vector<size_t> packets(int fd) {
    std::vector<size_t> sizes;
    char buf[2 * SOUND_BLOCK];
    for (ssize_t n; (n = recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0;) sizes.push_back((size_t)n);
    return sizes;
}

struct CopyCase {
    const char *name;
    size_t file;             // bytes in the file
    long size;               // bytes the caller asks for
    std::vector<size_t> out; // the writes
};

class CopyInBlocks : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyInBlocks, WritesEachBlockAsRead) {
    const CopyCase &c = GetParam();
    int dsp[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_SEQPACKET, 0, dsp));
    int src = source_of(c.file);
    copy_in_blocks(src, dsp[0], c.size);
    EXPECT_EQ(c.out, packets(dsp[1]));
    close(src);
    close(dsp[0]);
    close(dsp[1]);
}

INSTANTIATE_TEST_SUITE_P(
    TestSound, CopyInBlocks,
    ::testing::Values(CopyCase{"three_blocks", 12345, 12345, {5000, 5000, 2345}},
                      CopyCase{"exact_blocks", 10000, 10000, {5000, 5000}},
                      CopyCase{"empty", 0, 0, {}},
                      CopyCase{"file_shorter_than_said", 7000, 20000, {5000, 2000}},
                      CopyCase{"size_reached_within_a_block", 12345, 6000, {5000, 5000}}),
    [](const ::testing::TestParamInfo<CopyCase> &i) { return std::string(i.param.name); });

TEST(CopyInBlocksFailing, GoesOnAfterAFailedWrite) {
    signal(SIGPIPE, SIG_IGN);
    int dsp[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_SEQPACKET, 0, dsp));
    close(dsp[1]); // every write fails
    int src = source_of(12345);
    testing::internal::CaptureStderr();
    copy_in_blocks(src, dsp[0], 12345);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(12345, lseek(src, 0, SEEK_CUR)) << "the whole file was read";
    size_t fails = 0;
    for (size_t at = err.find("write fail!!!!!\n\n"); at != std::string::npos; at = err.find("write fail!!!!!\n\n", at + 1))
        ++fails;
    EXPECT_EQ(3u, fails) << err;
    EXPECT_NE(std::string::npos, err.find("/dev/dsp: ")) << err;
    close(src);
    close(dsp[0]);
}

} // namespace
