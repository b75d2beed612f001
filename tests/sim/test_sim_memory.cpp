// Memory of the simulated box: blocks, mappings through fd_vpp, and the memory tool stand-in.
#include "process.h"
#include "box_fixture.h"
#include "sim_probe.h"
#include "test_box.h"
#include "wmtapi.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/mman.h>

namespace {

// Checks the simulated box's memory from two sides: through the wmt_mb_* calls and through the
// programs mu.v5t and mu started with run_process. The tool tests allocate a block, turn its user
// address into a physical one, hand that to the tool as hex text, and then look for the tool's
// effect through the user pointer. A refusal by a tool shows as a nonzero exit status. `with`
// takes the command line by value, so one tool vector can be extended differently for several
// runs.
std::vector<std::string> with(std::vector<std::string> argv, const std::vector<std::string> &args) {
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

using Memory = BoxTest;

TEST_F(Memory, BlocksNeverOverlapAndAreReusedAfterFree) {
    const uint32_t sizes[] = {4096, 1, 786432, 5000, 2076672, 12345, 8306688, 64};
    struct Range {
        uint32_t phys, size;
        void *user;
    };
    // Sorted by physical address, comparing neighbours is enough to rule out an overlap between
    // any two blocks. The sums are made in 64 bits so that an address near the top of the 32-bit
    // range cannot wrap and pass.
    std::vector<Range> got;
    for (uint32_t s : sizes) {
        void *p = wmt_mb_alloc(handle, s);
        ASSERT_NE(nullptr, p);
        got.push_back({wmt_mb_user2phys(handle, p), s, p});
    }
    std::sort(got.begin(), got.end(), [](const Range &a, const Range &b) { return a.phys < b.phys; });
    for (size_t i = 0; i + 1 < got.size(); ++i)
        EXPECT_LE((uint64_t)got[i].phys + got[i].size, got[i + 1].phys) << "blocks " << i << " and " << i + 1;
    for (const Range &r : got) EXPECT_LT((uint64_t)r.phys + r.size, 0x10000000u) << "below 256 MiB";

    // After the sort this is the third lowest block, not the third requested, so the hole it
    // leaves lies between blocks still in use. The allocator must pick that hole again for the
    // same size.
    Range freed = got[2];
    ASSERT_EQ(0, wmt_mb_free(handle, freed.user));
    void *again = wmt_mb_alloc(handle, freed.size);
    EXPECT_EQ(freed.phys, wmt_mb_user2phys(handle, again)) << "the freed room is used again";
    // Unlike free() in C, freeing null is reported as an error.
    EXPECT_NE(0, wmt_mb_free(handle, nullptr));
}

TEST_F(Memory, AllocationBeyondTheBoxMemoryFails) {
    // 300 MiB is more than the 256 MiB bound the blocks are held to above. A size of zero gives
    // null as well, not a unique pointer.
    EXPECT_EQ(nullptr, wmt_mb_alloc(handle, 300u << 20));
    EXPECT_EQ(nullptr, wmt_mb_alloc(handle, 0));
}

TEST_F(Memory, MappingThroughFdVppSeesWhatTheUserAddressWrote) {
    ASSERT_EQ(0, wmt_vpp_init());
    auto *block = static_cast<uint8_t *>(wmt_mb_alloc(handle, 3 * 4096));
    ASSERT_NE(nullptr, block);
    uint32_t phys = wmt_mb_user2phys(handle, block);
    // The factor 7 is odd, so the bytes run through all 256 values before repeating, and a mapping
    // shifted by a few bytes would not compare equal.
    for (int i = 0; i < 3 * 4096; ++i) block[i] = (uint8_t)(i * 7);
    // The physical address serves as the file offset, which mmap accepts only at a page boundary.
    // MAP_SHARED matters: with a private mapping the write below would land in a copy and never
    // reach the block.
    void *m = mmap(nullptr, 3 * 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd_vpp, phys);
    ASSERT_NE(MAP_FAILED, m);
    EXPECT_EQ(0, std::memcmp(m, block, 3 * 4096));
    // This byte held 700 & 255 = 0xBC, so reading 0xEE through the block can only come from this
    // write.
    static_cast<uint8_t *>(m)[100] = 0xEE;
    EXPECT_EQ(0xEE, block[100]) << "and the other way round";
    munmap(m, 3 * 4096);
    EXPECT_EQ(block, wmt_mb_map(handle, phys));
    wmt_vpp_exit();
}

TEST_F(Memory, MemoryToolLoadsAFileAtAPitchAndSavesItBack) {
    const int lines = 10, line_bytes = 30, pitch = 64;
    std::string dir = test_box_root();
    std::string in = dir + "/pic.raw", out = "/saved.raw"; // the tool resolves absolute paths under the box
    std::string picture;
    // With a period of 251 the ten lines start at different values (0, 30, ... 240, then 270 % 251
    // = 19), so a line taken from the wrong place in the file is noticed.
    for (int i = 0; i < lines * line_bytes; ++i) picture += (char)(i % 251);
    std::ofstream(in, std::ios::binary) << picture;

    auto *block = static_cast<uint8_t *>(wmt_mb_alloc(handle, lines * pitch));
    // The filler marks the 34 bytes between the end of a 30-byte line and the next pitch of 64;
    // the load must step over them.
    std::memset(block, 0x11, lines * pitch);
    uint32_t phys = wmt_mb_user2phys(handle, block);
    char addr[16];
    std::snprintf(addr, sizeof addr, "0x%x", phys);
    ProcessResult load = run_process(with(box_program("mu.v5t"), {"b", addr, "pic.raw", std::to_string(line_bytes),
                                                                   std::to_string(pitch)}),
                                     60, dir);
    ASSERT_EQ(0, load.status) << load.output;
    for (int l = 0; l < lines; ++l) {
        EXPECT_EQ(0, std::memcmp(block + l * pitch, picture.data() + l * line_bytes, line_bytes)) << "line " << l;
        EXPECT_EQ(0x11, block[l * pitch + line_bytes]) << "the gap after line " << l << " is kept";
    }

    // The save has no pitch: it writes 640 consecutive bytes, gaps included, so the file is
    // compared with the whole block and not with the picture.
    ProcessResult save = run_process(with(box_program("mu.v5t"), {"r", addr, std::to_string(lines * pitch), out}), 60, dir);
    ASSERT_EQ(0, save.status) << save.output;
    std::ifstream saved(dir + out, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    ASSERT_EQ((size_t)lines * pitch, bytes.size());
    EXPECT_EQ(0, std::memcmp(bytes.data(), block, bytes.size()));
}

TEST_F(Memory, MemoryToolFillsDumpsAndRefusesAddressesOutsideMemory) {
    auto *block = static_cast<uint8_t *>(wmt_mb_alloc(handle, 4096));
    char addr[16];
    std::snprintf(addr, sizeof addr, "0x%x", wmt_mb_user2phys(handle, block));
    std::vector<std::string> tool = box_program("mu.v5t");
    // The count is in 32-bit words: three words fill bytes 0 to 11, and w[3] is the first that
    // must stay as it was.
    ASSERT_EQ(0, run_process(with(tool, {"f", addr, "3", "0x80808080"}), 60).status);
    uint32_t w[4];
    std::memcpy(w, block, sizeof w);
    EXPECT_EQ(0x80808080u, w[0]);
    EXPECT_EQ(0x80808080u, w[2]);
    EXPECT_NE(0x80808080u, w[3]);
    ProcessResult dump = run_process(with(tool, {"d", addr, "2"}), 60);
    EXPECT_EQ(0, dump.status);
    EXPECT_NE(std::string::npos, dump.output.find("80808080 80808080"));
    // 0x20000000 is 512 MiB, above the box's memory. The last call has a good address, so there
    // the command letter is what gets refused.
    EXPECT_NE(0, run_process(with(tool, {"f", "0x20000000", "4", "0"}), 60).status);
    EXPECT_NE(0, run_process(with(tool, {"x", addr}), 60).status);
}

// The tool reaches only the block its address lies in: a fill, dump, load or save running past its end
// is refused and reported, and the next block keeps its bytes.
TEST_F(Memory, MemoryToolStaysInsideTheBlockOfItsAddress) {
    std::string dir = test_box_root();
    std::ofstream(dir + "/lines.raw", std::ios::binary) << std::string(5 * 100, 'L'); // a fifth line at 4096
    auto *block = static_cast<uint8_t *>(wmt_mb_alloc(handle, 4096));
    auto *next = static_cast<uint8_t *>(wmt_mb_alloc(handle, 4096));
    uint32_t phys = wmt_mb_user2phys(handle, block);
    // Without this adjacency an overrun would land somewhere else, and the comparisons of `next`
    // below would prove nothing.
    ASSERT_EQ(phys + 4096, wmt_mb_user2phys(handle, next)) << "the blocks lie side by side";
    std::memset(next, 0x33, 4096);
    char addr[16], last_word[16];
    std::snprintf(addr, sizeof addr, "0x%x", phys);
    std::snprintf(last_word, sizeof last_word, "0x%x", phys + 4092);
    // Each row but the last oversteps narrowly: 1025 words end at byte 4100, two words from offset
    // 4092 end there too, and a save of 4097 bytes is one too long.
    const struct {
        const char *what;
        std::vector<std::string> args;
    } rows[] = {
        {"fill one word past", {"f", addr, "1025", "0"}},
        {"fill from the last word on", {"f", last_word, "2", "0"}},
        {"dump past", {"d", last_word, "2"}},
        {"load whose last line lands past", {"b", addr, "lines.raw", "100", "1024"}},
        {"save past", {"r", addr, "4097", "/saved.raw"}},
        {"address outside every block", {"f", "0x0ff00000", "1", "0"}},
    };
    for (const auto &r : rows) {
        ProcessResult res = run_process(with(box_program("mu.v5t"), r.args), 60, dir);
        EXPECT_NE(0, res.status) << r.what;
        // The tool's own message tells a deliberate refusal from a crash or a program that did not
        // start, which would also give a nonzero status.
        EXPECT_NE(std::string::npos, res.output.find("wmt sim: mu.v5t: ")) << r.what << ": " << res.output;
        EXPECT_EQ(0, std::memcmp(next, std::string(4096, 0x33).data(), 4096)) << r.what;
    }
    // The counterpart to the refusals: one word at 4092 ends exactly at 4096, so the bound must
    // not be one word too strict.
    EXPECT_EQ(0, run_process(with(box_program("mu.v5t"), {"f", last_word, "1", "0"}), 60).status)
        << "the block's last word is its own";
}

TEST_F(Memory, RegisterToolRecordsWritesInOrder) {
    std::vector<std::string> tool = box_program("mu");
    ASSERT_EQ(0, run_process(with(tool, {"s", "0xd8050ca0", "0x101"}), 60).status);
    ASSERT_EQ(0, run_process(with(tool, {"s", "0xd805030c", "0x0"}), 60).status);
    // A write without a value fails, and the count of two below shows that it left no record.
    EXPECT_NE(0, run_process(with(tool, {"s", "0xd805030c"}), 60).status);
    std::vector<sim_probe::RegWrite> writes = sim_probe::register_writes();
    ASSERT_EQ(2u, writes.size());
    EXPECT_EQ(0xd8050ca0u, writes[0].addr);
    EXPECT_EQ(0x101u, writes[0].value);
    EXPECT_EQ(0xd805030cu, writes[1].addr);
}

} // namespace
