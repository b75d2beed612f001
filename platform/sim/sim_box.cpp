/*
 * Maps one shared file as the box's memory, with the hardware state at its start, so that
 * processes using the same file see one box. The first call of box() maps the file and, when its
 * magic or version does not match, sets the state up under a file lock; after that the
 * process-shared mutex behind Lock guards the state. Memory blocks are kept in a table sorted by
 * address: first_fit finds a gap and inserts, mem_free and reclaim_dead_blocks remove. power_on
 * and its helpers take the Box as an argument because they also run before box() can return.
 */
#include "sim_box.h"

#include "box_root.h"

#include <cerrno>
#include <cstddef>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

static uint8_t *mem_base;

static const char *const kOutputNames[VOUT_MAX] = {"SD_ANALOG", "SD_DIGITAL", "LCD", "DVI",
                                                   "HDMI",      "DVO2HDMI",   "DVO", "VGA"};
// What a box reports when WMT_SIM_OUTPUTS does not say otherwise.
static const char kDefaultOutputs[] = "SD_ANALOG,SD_DIGITAL,LCD,DVI,DVO2HDMI,VGA";

[[noreturn]] static void box_fail(const char *what, const std::string &path) {
    std::fprintf(stderr, "wmt sim: %s %s: %s\n", what, path.c_str(), std::strerror(errno));
    std::exit(1);
}

static std::string mem_path() {
    const char *env = std::getenv("WMT_SIM_MEM");
    if (env && *env) return env;
    return box_path("/tmp/wmt_sim_mem");
}

// A fresh box has its frame-buffer device node; a stand-in file is enough for the screen-information
// calls, which the sim answers itself.
static void make_box_devices() {
    // Without a box root the paths would name the real /dev, which must stay as it is.
    if (box_root().empty()) return;
    mkdir(box_path("/dev").c_str(), 0755);
    int fd = open(box_path("/dev/fb0").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) close(fd);
}

static void init_lock(Box &b) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&b.lock, &attr);
    pthread_mutexattr_destroy(&attr);
}

static Box *map_box() {
    std::string path = mem_path();
    if (!box_root().empty()) mkdir(box_path("/tmp").c_str(), 01777);
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) box_fail("cannot open box memory", path);
    flock(fd, LOCK_EX); // one process at a time sets a new box up
    struct stat st;
    if (fstat(fd, &st) != 0) box_fail("cannot stat box memory", path);
    // The file only grows. A new one reads as zeros, so its magic cannot match and the setup below
    // runs.
    if (st.st_size < (off_t)kMemBytes && ftruncate(fd, kMemBytes) != 0) box_fail("cannot size box memory", path);
    int flags = MAP_SHARED;
#ifdef MAP_32BIT
    flags |= MAP_32BIT; // 64-bit PC: keep frame memory addressable by 32-bit words
#endif
    void *p = mmap(nullptr, kMemBytes, PROT_READ | PROT_WRITE, flags, fd, 0);
    if (p == MAP_FAILED) box_fail("cannot map box memory", path);
    mem_base = static_cast<uint8_t *>(p);
    Box *b = reinterpret_cast<Box *>(p);
    if (b->magic != kMagic || b->version != kVersion) {
        std::memset(b, 0, sizeof *b);
        init_lock(*b);
        power_on(*b);
        b->version = kVersion;
        // The magic goes in last: if a process ends halfway through the setup, the next one finds
        // no valid magic and starts over.
        b->magic = kMagic;
        make_box_devices();
    }
    flock(fd, LOCK_UN);
    close(fd);
    setenv("WMT_SIM_MEM", path.c_str(), 1); // the box's tools started from here find the same memory
    return b;
}

Box &box() {
    static Box *b = map_box();
    return *b;
}

uint8_t *phys_ptr(uint32_t phys, uint32_t len) {
    box();
    // Comparing len with the room left avoids a sum that could wrap. At phys 0x0FFFF000 the room
    // is 0x1000 bytes, so a len of 0x1000 passes and 0x1001 gives null.
    if (phys < kStateBytes || phys >= kMemBytes || len > kMemBytes - phys) return nullptr;
    return mem_base + phys;
}

uint8_t *block_ptr(uint32_t base, uint32_t phys, uint32_t len, const char *who) {
    {
        Lock lock;
        const Box &b = box();
        for (int i = 0; i < b.block_count; ++i) {
            const Block &k = b.blocks[i];
            // Finds the block by base alone; blocks do not overlap, so once it is found the range
            // either fits there or is refused. A range running on into a neighbouring block is
            // refused too.
            if (base < k.phys || base - k.phys >= k.size) continue;
            if (phys >= k.phys && (uint64_t)phys + len <= (uint64_t)k.phys + k.size) return mem_base + phys;
            break;
        }
    }
    if (who)
        std::fprintf(stderr, "wmt sim: %s: 0x%x + %u bytes is outside the memory block at 0x%x\n", who, phys, len,
                     base);
    return nullptr;
}

uint32_t virt_to_phys(const void *p) {
    box();
    const uint8_t *q = static_cast<const uint8_t *>(p);
    if (q < mem_base + kStateBytes || q >= mem_base + kMemBytes) return 0;
    return static_cast<uint32_t>(q - mem_base);
}

uint32_t virt_word(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

void write_register(uint32_t addr, uint32_t value) {
    Lock lock;
    Box &b = box();
    // Writes past the table's end are counted but not stored, so reg_count can exceed the number
    // of valid entries in regs.
    if (b.reg_count < (uint32_t)kMaxRegWrites) b.regs[b.reg_count] = RegWrite{addr, value};
    ++b.reg_count;
}

// How many Locks this thread holds: only the outermost takes and gives back the box lock.
static thread_local int lock_depth;

// The mutex is not recursive, so a second lock by the same thread would hang; the per-thread depth
// lets functions that lock call each other.
Lock::Lock() {
    if (lock_depth++ > 0) return;
    Box &b = box();
    // EOWNERDEAD means the last holder ended without unlocking, yet this thread now owns the lock.
    // Unless it is marked consistent, the unlock would make it unusable for every process.
    if (pthread_mutex_lock(&b.lock) == EOWNERDEAD) pthread_mutex_consistent(&b.lock);
}

Lock::~Lock() {
    if (--lock_depth == 0) pthread_mutex_unlock(&box().lock);
}

// Drops blocks whose process no longer exists, moving the kept ones down in order so the table
// stays sorted. Only ESRCH counts as ended: a process that may not be signalled still lives.
// Blocks with pid 0 stay.
static void reclaim_dead_blocks(Box &b) {
    int kept = 0;
    for (int i = 0; i < b.block_count; ++i) {
        bool dead = b.blocks[i].pid > 0 && kill(b.blocks[i].pid, 0) != 0 && errno == ESRCH;
        if (!dead) b.blocks[kept++] = b.blocks[i];
    }
    b.block_count = kept;
}

// Takes the lowest gap that is large enough; the pass with i equal to block_count tries the room
// after the last block. The table must have a free entry, which callers ensure. Returns 0 for no
// room, never a valid address because the search starts at kStateBytes.
static uint32_t first_fit(Box &b, uint32_t bytes, int32_t pid) {
    uint32_t start = kStateBytes;
    for (int i = 0; i <= b.block_count; ++i) {
        uint32_t end = i < b.block_count ? b.blocks[i].phys : kMemBytes;
        if (end >= start && end - start >= bytes) {
            std::memmove(&b.blocks[i + 1], &b.blocks[i], (b.block_count - i) * sizeof(Block));
            b.blocks[i] = Block{start, bytes, pid};
            ++b.block_count;
            return start;
        }
        if (i < b.block_count) {
            uint64_t next = (uint64_t)b.blocks[i].phys + b.blocks[i].size;
            // Block sizes need not be multiples of kBlockAlign: a chroma buffer of 4147200 bytes
            // fills 1012.5 units, so the next block starts 1013 units after it.
            start = (uint32_t)((next + kBlockAlign - 1) / kBlockAlign * kBlockAlign);
        }
    }
    return 0;
}

uint32_t mem_alloc(uint32_t bytes) {
    Box &b = box();
    // Checked before rounding up, which could otherwise wrap to a small size for a request near 4
    // GiB.
    if (bytes == 0 || bytes > kMemBytes - kStateBytes) return 0;
    bytes = (bytes + kBlockAlign - 1) / kBlockAlign * kBlockAlign;
    if (b.block_count >= kMaxBlocks) reclaim_dead_blocks(b);
    if (b.block_count >= kMaxBlocks) return 0;
    uint32_t phys = first_fit(b, bytes, getpid());
    if (phys == 0) {
        reclaim_dead_blocks(b);
        phys = first_fit(b, bytes, getpid());
    }
    return phys;
}

int mem_free(uint32_t phys) {
    Box &b = box();
    for (int i = 0; i < b.block_count; ++i) {
        if (b.blocks[i].phys != phys) continue;
        pid_t owner = b.blocks[i].pid;
        if (owner == 0 || (owner != getpid() && kill(owner, 0) == 0)) return -1; // not this process's to free
        std::memmove(&b.blocks[i], &b.blocks[i + 1], (b.block_count - i - 1) * sizeof(Block));
        --b.block_count;
        return 0;
    }
    return -1;
}

// The pointer is good only while the lock is held, since an allocation or free shifts the table's
// entries.
const Block *mem_block(uint32_t phys) {
    Box &b = box();
    for (int i = 0; i < b.block_count; ++i)
        if (b.blocks[i].phys == phys) return &b.blocks[i];
    return nullptr;
}

bool take_busy_poll(uint32_t y_phys) {
    Lock lock;
    for (BusyFb &f : box().busy)
        if (f.y_phys == y_phys && f.polls > 0) {
            --f.polls;
            return true;
        }
    return false;
}

bool take_fb_alloc_failure() {
    int32_t &at = box().fb_alloc_fails_at;
    // Set to 2, the first call leaves 1 and returns false, the second reaches 0 and returns true;
    // later calls stay at 0 and return false.
    return at > 0 && --at == 0;
}

void set_busy_polls(uint32_t y_phys, int polls) {
    Lock lock;
    BusyFb *slot = nullptr;
    for (BusyFb &f : box().busy)
        if (f.y_phys == y_phys || (!slot && f.polls <= 0)) slot = &f;
    // An entry already holding y_phys wins over the first idle one, so a buffer is not listed
    // twice. With every entry busy for other buffers the request is dropped.
    if (slot) *slot = BusyFb{y_phys, polls};
}

void set_output(Box &b, uint32_t w, uint32_t h, uint32_t fps) {
    b.var.xres = b.var.xres_virtual = w;
    b.var.yres = b.var.yres_virtual = h;
    b.fps = fps;
    for (int m : {VPP_MOD_GOVRH, VPP_MOD_GOVW}) {
        b.module_fb[m].img_width = w;
        b.module_fb[m].img_height = h;
    }
}

static void set_outputs(Box &b) {
    const char *env = std::getenv("WMT_SIM_OUTPUTS");
    // Commas around the list and each name make only whole names match: DVO is not found inside
    // DVO2HDMI. Spaces in the list would prevent a match.
    std::string list = std::string(",") + (env ? env : kDefaultOutputs) + ",";
    for (int n = 0; n < VOUT_MAX; ++n) {
        Output &o = b.outputs[n];
        o = Output{};
        o.info.num = n;
        o.settings.brightness = o.settings.contrast = 50;
        if (list.find(std::string(",") + kOutputNames[n] + ",") == std::string::npos) continue;
        std::snprintf(o.info.name, sizeof o.info.name, "%s", kOutputNames[n]);
        o.settings.enabled = std::strcmp(kOutputNames[n], "VGA") == 0;
    }
}

// A module's own frame buffer: 1920 x 1080 at 4 bytes a pixel, chroma at half that.
static vpp_fb_t module_frame(Box &b, uint32_t format, uint32_t bpp) {
    vpp_fb_t fb{};
    fb.y_size = kShowYBytes;
    fb.c_size = kShowCBytes;
    fb.y_phys = first_fit(b, fb.y_size, 0); // the hardware's own blocks: pid 0, never reclaimed
    fb.c_phys = first_fit(b, fb.c_size, 0);
    fb.fb_width = 1920;
    fb.fb_height = 1080;
    fb.bits_per_pixel = bpp;
    fb.color_format = format;
    return fb;
}

void power_on(Box &b) {
    std::memset(&b.var, 0, sizeof b - offsetof(Box, var)); // the lock stays as it is

    b.var.bits_per_pixel = 32;
    b.var.red = {16, 8, 0};
    b.var.green = {8, 8, 0};
    b.var.blue = {0, 8, 0};
    b.var.transp = {24, 8, 0};
    b.var.pixclock = 65000000;
    b.module_fb[VPP_MOD_GOVRH] = module_frame(b, VDO_COL_FMT_ARGB, 32);
    b.module_fb[VPP_MOD_GOVW] = module_frame(b, VDO_COL_FMT_YUV444, 8);
    b.show_y_phys = first_fit(b, kShowYBytes, 0);
    b.show_c_phys = first_fit(b, kShowCBytes, 0);
    // set_output comes after the module_frame assignments, which replace whole records and would
    // clear the picture sizes it sets.
    set_output(b, 1024, 768, 60);

    // The VPU gets a picture size and format but no memory: its plane addresses stay 0 here.
    vpp_fb_t &vpu = b.module_fb[VPP_MOD_VPU];
    vpu.img_width = vpu.fb_width = 1024;
    vpu.img_height = vpu.fb_height = 768;
    vpu.bits_per_pixel = 8;
    vpu.color_format = VDO_COL_FMT_YUV422H;
    b.vpu_view = vpp_view_t{1024, 768, 1024, 768, 1024, 768, 0, 0, 0, 0};

    for (int m = 0; m < VPP_MOD_MAX; ++m) {
        b.module_enable[m] = 1;
        b.framerate[m] = 60;
    }
    b.framerate[VPP_MOD_SCL] = 30;
    b.visible = VPP_VISIBLE_GE;
    b.govw_enabled = 1;
    b.ge_alpha = 255;
    // One byte a side, left in the low one: 0x64 is 100 for each.
    b.mixer_volume = 0x6464;
    set_outputs(b);
}

namespace {

// Under a mutex: the box's 32-bit ARM has no lock-free 64-bit atomics.
std::mutex hardware_mutex;
constexpr int kUnits = (int)HardwareUnit::copier + 1; // the last unit
uint64_t hardware_ns[kUnits];

uint64_t thread_cpu_ns() {
    struct timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
}

} // namespace

uint64_t hardware_cpu_ns(HardwareUnit unit) {
    std::lock_guard<std::mutex> lock(hardware_mutex);
    return hardware_ns[(int)unit];
}

HardwareTime::HardwareTime(HardwareUnit unit) : unit_(unit), start_(thread_cpu_ns()) {}

// Must run on the thread that constructed the object, as the two readings come from that thread's
// own clock. The time is taken before the mutex, so waiting for it adds nothing.
HardwareTime::~HardwareTime() {
    uint64_t spent = thread_cpu_ns() - start_;
    std::lock_guard<std::mutex> lock(hardware_mutex);
    hardware_ns[(int)unit_] += spent;
}

} // namespace sim
