// The box's package as the box's own package tool sees it: CPack builds it from this build, lintian checks
// it, dpkg installs it into a simulated box's root, and the installed programs run from there on the box's
// CPU (under this build's emulator).
#include "process.h"
#include "receiver_process.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

namespace {

constexpr double kTool = 240; // seconds: cpack strips and compresses, lintian unpacks and reads everything
constexpr double kStart = 60; // generous for the box build under qemu
constexpr double kWait = 30;

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> words_of(const std::string &line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// The package names of a Depends field: alternatives and version bounds dropped.
std::set<std::string> depends_names(const std::string &field) {
    std::set<std::string> names;
    std::string text = field;
    std::replace(text.begin(), text.end(), ',', ' ');
    std::replace(text.begin(), text.end(), '|', ' ');
    bool in_bound = false;
    for (const std::string &word : words_of(text)) {
        if (word[0] == '(') in_bound = true;
        if (!in_bound) names.insert(word);
        if (word.back() == ')') in_bound = false;
    }
    return names;
}

// The shared libraries an ELF file names (DT_NEEDED).
std::vector<std::string> needed_libraries(const std::string &elf) {
    ProcessResult r = run_process({"readelf", "-d", elf}, kWait);
    EXPECT_EQ(0, r.status) << r.output;
    std::vector<std::string> sonames;
    for (const std::string &line : lines_of(r.output)) {
        size_t tag = line.find("(NEEDED)");
        size_t from = line.find('[');
        size_t to = line.find(']');
        if (tag != std::string::npos && from != std::string::npos && to > from)
            sonames.push_back(line.substr(from + 1, to - from - 1));
    }
    return sonames;
}

// The Debian packages that hold a library of this name on this machine (the same packages as on the box,
// built for the PC): dpkg's own database says it, independently of the package's hand-written list.
std::set<std::string> packages_holding(const std::string &soname) {
    // The dynamic linker (linked by name on ARM, where the stack protector's guard lives in it) is libc6's on
    // every Debian architecture; this machine's dpkg knows only its own architecture's.
    if (soname.rfind("ld-linux", 0) == 0) return {"libc6"};
    ProcessResult r = run_process({"dpkg-query", "-S", "*-linux-gnu/" + soname}, kWait);
    std::set<std::string> packages;
    for (const std::string &line : lines_of(r.output)) {
        size_t end = line.find(": /");
        if (end == std::string::npos) continue;
        std::string owners = line.substr(0, end);
        std::replace(owners.begin(), owners.end(), ',', ' ');
        for (std::string owner : words_of(owners)) packages.insert(owner.substr(0, owner.find(':')));
    }
    return packages;
}

// Built once for the tests below, in a directory of its own.
class BoxPackage : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = make_temp_dir("zelbox-package");
        ProcessResult r = run_process({"cpack", "-G", "DEB", "--config", BUILD_DIR "/CPackConfig.cmake", "-B", dir_},
                                      kTool, BUILD_DIR);
        built_ = r.status == 0 && std::filesystem::exists(deb());
        log_ = r.output;
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }
    void SetUp() override { ASSERT_TRUE(built_) << "cpack did not make " << deb() << "\n" << log_; }

    static std::string deb() { return dir_ + "/zelbox_" PACKAGE_VERSION "_armel.deb"; }
    static std::string control(const std::vector<std::string> &fields) {
        std::vector<std::string> argv = {"dpkg-deb", "-f", deb()};
        argv.insert(argv.end(), fields.begin(), fields.end());
        ProcessResult r = run_process(argv, kWait);
        EXPECT_EQ(0, r.status) << r.output;
        return r.output;
    }

    static inline std::string dir_;
    static inline bool built_ = false;
    static inline std::string log_;
};

TEST_F(BoxPackage, NamedAfterTheProjectAtItsVersionForTheBoxArchitecture) {
    EXPECT_EQ("Package: zelbox\nVersion: " PACKAGE_VERSION "\nArchitecture: armel\n",
              control({"Package", "Version", "Architecture"}));
}

TEST_F(BoxPackage, HoldsTheProgramsAndTheDataTheyReadAndNothingElse) {
    ProcessResult r = run_process({"dpkg-deb", "-c", deb()}, kWait);
    ASSERT_EQ(0, r.status) << r.output;
    std::map<std::string, std::string> files; // path: mode
    for (const std::string &line : lines_of(r.output)) {
        std::vector<std::string> w = words_of(line);
        ASSERT_GE(w.size(), 6u) << line;
        EXPECT_EQ("root/root", w[1]) << line;
        if (w[0][0] == 'd') EXPECT_EQ("drwxr-xr-x", w[0]) << line;
        else files[w.back()] = w[0];
    }
    const std::map<std::string, std::string> expected = {
        {"./usr/bin/zelvnc", "-rwxr-xr-x"},
        {"./usr/bin/vpputil", "-rwxr-xr-x"},
        // The receiver's working directory on the box: it opens the backgrounds by bare name.
        {"./usr/share/zelvnc/background.jpg", "-rw-r--r--"},
        {"./usr/share/zelvnc/background_admin.jpg", "-rw-r--r--"},
        {"./usr/share/doc/zelbox/copyright", "-rw-r--r--"},
        {"./usr/share/doc/zelbox/changelog.gz", "-rw-r--r--"},
    };
    EXPECT_EQ(expected, files) << r.output;
}

TEST_F(BoxPackage, DependsOnThePackageOfEveryLibraryItsProgramsLink) {
    std::string unpacked = dir_ + "/unpacked";
    ProcessResult r = run_process({"dpkg-deb", "-x", deb(), unpacked}, kWait);
    ASSERT_EQ(0, r.status) << r.output;
    std::string depends = control({"Depends"});
    std::set<std::string> names = depends_names(depends.substr(depends.find(':') + 1));
    for (const char *program : {"zelvnc", "vpputil"}) {
        std::vector<std::string> sonames = needed_libraries(unpacked + "/usr/bin/" + program);
        EXPECT_NE(sonames.end(), std::find(sonames.begin(), sonames.end(), "libc.so.6")) << program;
        for (const std::string &soname : sonames) {
            std::set<std::string> holders = packages_holding(soname);
            ASSERT_FALSE(holders.empty()) << soname << " of " << program << " is in no package of this machine";
            auto in_depends = [&](const std::string &p) { return names.count(p) > 0; };
            EXPECT_TRUE(std::any_of(holders.begin(), holders.end(), in_depends))
                << program << " links " << soname << " (package " << *holders.begin() << "), not in " << depends;
        }
    }
    EXPECT_TRUE(names.count("libdirectfb-extra")) << "DirectFB's TrueType and JPEG providers: " << depends;
}

TEST_F(BoxPackage, LintianFindsNoErrorAndTheProgramsHardened) {
    ProcessResult r = run_process({"lintian", "--display-info", deb()}, kTool);
    std::cout << "lintian:\n" << r.output; // its warnings, for whoever reads the log
    EXPECT_EQ(0, r.status) << "lintian fails on errors:\n" << r.output;
    EXPECT_EQ(std::string::npos, r.output.find("hardening-")) << "the programs are built hardened:\n" << r.output;
}

TEST_F(BoxPackage, InstalledWithDpkgItsProgramsRunOnTheBox) {
    ReceiverProcess box; // the box's firmware files (the font, devices, tools' stand-ins) in a root of its own
    const std::string root = box.path("");
    std::filesystem::create_directories(root + "/var/lib/dpkg/info");
    std::filesystem::create_directories(root + "/var/lib/dpkg/updates");
    std::ofstream(root + "/var/lib/dpkg/status").flush();
    ProcessResult arch =
        run_process({"dpkg", "--root=" + root, "--force-not-root", "--add-architecture", "armel"}, kWait);
    ASSERT_EQ(0, arch.status) << arch.output;
    // The root holds none of the libraries' packages (the emulator takes them from the sysroot): their
    // names are checked above, against what the programs link.
    ProcessResult install =
        run_process({"dpkg", "--root=" + root, "--force-depends", "--force-not-root", "-i", deb()}, kTool);
    ASSERT_EQ(0, install.status) << install.output;
    ProcessResult status = run_process(
        {"dpkg-query", "--admindir=" + root + "/var/lib/dpkg", "-W", "-f=${Status} ${Version}", "zelbox"}, kWait);
    EXPECT_EQ("install ok installed " PACKAGE_VERSION, status.output);

    std::vector<std::string> vpputil = {"env", "BOX_ROOT=" + root};
    for (const std::string &arg : box_program_at(root + "/usr/bin/vpputil")) vpputil.push_back(arg);
    vpputil.push_back("-h");
    ProcessResult help = run_process(vpputil, kStart);
    EXPECT_EQ(0, help.status) << help.output;
    EXPECT_NE(std::string::npos, help.output.find(" NAME\n    vpputil - description about application\n"))
        << help.output;
    EXPECT_NE(std::string::npos, help.output.find("    --help(-h) : show help\n")) << help.output;

    std::vector<std::string> zelvnc = box_program_at(root + "/usr/bin/zelvnc");
    zelvnc.insert(zelvnc.end(), {"-w", "1"});
    box.start_command(zelvnc, root + "/usr/share/zelvnc");
    ASSERT_TRUE(box.wait_for_socket(kStart)) << box.output();
    ASSERT_TRUE(box.connect_daemon());
    EXPECT_EQ(std::string("GETINFO\n\x1a\n"), box.read_message(kWait)) << box.output();
    // The installed background under the information screen's frame (at (112, 88) for output code 1).
    EXPECT_TRUE(box.await_screen(
        [](const sim::Image &img) {
            return img.width == 1024 && img.height == 768 && img.at(50, 50) == 0xFFFFFF &&
                   img.at(112 + 400, 88 + 590) != 0xFFFFFF;
        },
        kWait))
        << box.output();
    box.touch("/tmp/11");
    EXPECT_EQ(0, box.wait_exit(kWait)) << box.output();
}

} // namespace
