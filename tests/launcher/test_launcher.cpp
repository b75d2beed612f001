// The launcher's logic on the fake Windows: command line, volume matching, the window walk, the timing of a
// whole run on the fake clock, and texts that are too long or not plain a to z.
#include "launcher.h"
#include "win_fake.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

using winfake::Call;

// Both ends are included, so seconds(1, 30) holds 30 entries. A `first` beyond `last` gives an
// empty list.
std::vector<long> seconds(long first, long last) {
    std::vector<long> s;
    for (long t = first; t <= last; ++t) s.push_back(t);
    return s;
}

// Cuts each character down to one byte. That is enough for a failure message, but it does not keep
// letters outside the narrow range.
std::string narrow(const std::wstring &text) { return std::string(text.begin(), text.end()); }

class Launcher : public ::testing::Test {
protected:
    // The tests that go through a table call this again before each row, so no drive, window,
    // timer or recorded call of one row reaches the next. The launcher keeps its state in globals,
    // which a new `app` alone would not clear.
    void SetUp() override {
        winfake::reset();
        // The program-wide state as a new process has it.
        g_strVolumeLabel.clear();
        g_strFileName.clear();
        g_strRootPath.clear();
        g_nScanTimer = g_nWatchTimer = 0;
        g_nScanCount = g_nWatchCount = 0;
        g_bQuit = g_bClosed = g_bLaunched = false;
    }

    // Only reads the command line and starts the scan timer. The fake clock stands still, so a
    // test can then call the single steps itself.
    void parse(const wchar_t *command_line) {
        app.m_lpCmdLine = command_line;
        app.ParseCommandLine();
    }

    CQSCDLauncherApp app;
};

TEST(UpperCaseCLocale, OnlyAToZChange) {
    struct Row {
        const wchar_t *text, *expected;
    };
    // Letters outside a to z must stay as they are even where a capital exists: of the three
    // characters in the accented word only the plain t changes.
    const Row rows[] = {
        {L"abcxyz", L"ABCXYZ"},
        {L"Disk One 2", L"DISK ONE 2"},
        {L"`{@[", L"`{@["}, // the neighbours of a, z, A and Z
        {L"\u00e9t\u00e9 \u00df \u00ff \u03c9", L"\u00e9T\u00e9 \u00df \u00ff \u03c9"},
        {L"SETUP\\RUN.EXE", L"SETUP\\RUN.EXE"},
        {L"", L""},
    };
    for (const Row &row : rows) {
        std::wstring text = row.text;
        UpperCaseCLocale(text);
        EXPECT_EQ(std::wstring(row.expected), text) << narrow(row.text);
    }
}

TEST_F(Launcher, CommandLineGivesLabelAndFile) {
    // The rows hold bare pointers to their texts, so the long ones are kept in named strings that
    // outlive the table.
    const std::wstring long_label(5000, L'x'), long_file(3000, L'y');
    const std::wstring long_text = long_label + L"@" + long_file;
    const std::wstring long_without_separator(10000, L'q');
    struct Row {
        const char *condition;
        const wchar_t *text;
        std::wstring label, file;
    };
    // Without a separator, or with one in first place, both values fall back to the defaults, and
    // a file name after a leading separator is dropped with it. An empty file after a label is
    // kept as empty.
    const Row rows[] = {
        {"label and file", L"disk one@setup\\run.exe", L"DISK ONE", L"SETUP\\RUN.EXE"},
        {"separator first", L"@x.lnk", L"VAV IRID", L"ZER.EVO"},
        {"separator alone", L"@", L"VAV IRID", L"ZER.EVO"},
        {"empty text", L"", L"VAV IRID", L"ZER.EVO"},
        {"no text at all", nullptr, L"VAV IRID", L"ZER.EVO"},
        {"no separator", L"disk one", L"VAV IRID", L"ZER.EVO"},
        {"empty file", L"A@", L"A", L""},
        {"blanks kept", L" disk one @ run.exe ", L" DISK ONE ", L" RUN.EXE "},
        {"first separator splits", L"a@b@c", L"A", L"B@C"},
        {"letters outside a to z", L"cl\u00e9@f\u00e9e.exe", L"CL\u00e9", L"F\u00e9E.EXE"},
        {"thousands of characters", long_text.c_str(), std::wstring(5000, L'X'), std::wstring(3000, L'Y')},
        {"thousands without separator", long_without_separator.c_str(), L"VAV IRID", L"ZER.EVO"},
    };
    for (const Row &row : rows) {
        parse(row.text);
        EXPECT_EQ(row.label, g_strVolumeLabel) << row.condition;
        EXPECT_EQ(row.file, g_strFileName) << row.condition;
    }
}

TEST_F(Launcher, CommandLineStartsTheScanFromAClearState) {
    // Every value starts out wrong, so a reset that parsing left out would show.
    g_nScanCount = g_nWatchCount = 7;
    g_bQuit = g_bClosed = g_bLaunched = true;
    parse(L"disk one@run.exe");
    EXPECT_EQ(0, g_nScanCount);
    EXPECT_EQ(0, g_nWatchCount);
    EXPECT_FALSE(g_bQuit);
    EXPECT_FALSE(g_bClosed);
    EXPECT_FALSE(g_bLaunched);
    EXPECT_NE(0u, g_nScanTimer);
    // Exactly one timer is made, and its number is the one kept for the scan.
    EXPECT_EQ(std::vector<std::wstring>{std::to_wstring(g_nScanTimer)}, winfake::details_of(Call::set_timer));
}

TEST_F(Launcher, VolumeMatchesARemovableDriveByItsWholeUpperCasedLabel) {
    using winfake::Drive;
    constexpr unsigned removable = winops::kDriveRemovable;
    // In both long lists only the last drive carries the label, so a match needs the list to be
    // gone through to its end: 25 drives give Y, while 26 give no match at all.
    std::vector<Drive> all_letters;
    for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) all_letters.push_back({letter, removable, L"other"});
    all_letters.back().label = L"disk one"; // Z:
    std::vector<Drive> up_to_y(all_letters.begin(), all_letters.end() - 1);
    up_to_y.back().label = L"disk one"; // Y:
    const std::wstring label_300(300, L'v');

    struct Row {
        const char *condition;
        std::wstring command_label;
        std::vector<Drive> drives;
        const wchar_t *root; // null: no volume found
    };
    // Both labels are compared in capitals and in full, so one character more or less, even a
    // blank, is no match. In the row with two matches F is added before E, yet E is the answer:
    // the order of the roots decides, not the order of adding. A `false` after a drive's label
    // makes that label unreadable, and the search goes on to the next drive.
    const Row rows[] = {
        {"same label, other case", L"Disk One", {{L'E', removable, L"disk one"}}, L"E:\\"},
        {"label upper-cased on the drive", L"disk one", {{L'E', removable, L"DISK ONE"}}, L"E:\\"},
        {"drive label longer", L"Disk One", {{L'E', removable, L"disk one2"}}, nullptr},
        {"drive label shorter", L"Disk One", {{L'E', removable, L"disk on"}}, nullptr},
        {"trailing blank on the drive", L"Disk One", {{L'E', removable, L"disk one "}}, nullptr},
        {"fixed drive", L"Disk One", {{L'C', winfake::kDriveFixed, L"disk one"}}, nullptr},
        {"CD-ROM", L"Disk One", {{L'D', winfake::kDriveCdrom, L"disk one"}}, nullptr},
        {"two matching volumes: the first root", L"Disk One",
         {{L'F', removable, L"disk one"}, {L'E', removable, L"Disk One"}}, L"E:\\"},
        {"unreadable label skipped", L"Disk One",
         {{L'E', removable, L"disk one", false}, {L'F', removable, L"disk one"}}, L"F:\\"},
        {"match after others", L"Disk One",
         {{L'C', winfake::kDriveFixed, L"disk one"}, {L'G', removable, L"other"}, {L'H', removable, L"Disk One"}},
         L"H:\\"},
        {"no drives", L"Disk One", {}, nullptr},
        {"letters outside a to z kept", L"cl\u00e9 usb", {{L'E', removable, L"CL\u00e9 USB"}}, L"E:\\"},
        {"accented capital differs", L"cl\u00e9 usb", {{L'E', removable, L"CL\u00c9 USB"}}, nullptr},
        {"25 drives, the last matches", L"Disk One", up_to_y, L"Y:\\"},
        {"26 drives do not fit the drive list", L"Disk One", all_letters, nullptr},
        {"label longer than the label buffer", label_300, {{L'E', removable, label_300}}, nullptr},
    };
    for (const Row &row : rows) {
        SetUp();
        for (const Drive &d : row.drives) winfake::add_drive(d);
        const std::wstring text = row.command_label + L"@run.exe";
        parse(text.c_str());
        EXPECT_EQ(row.root != nullptr, FindVolume()) << row.condition;
        // A search that finds nothing must leave the root path empty, not at a drive it merely
        // looked at.
        EXPECT_EQ(std::wstring(row.root ? row.root : L""), g_strRootPath) << row.condition;
    }
}

TEST_F(Launcher, OneWalkClosesEveryVisibleExplorerWindowOfTheVolume) {
    struct Row {
        const char *condition;
        winfake::Window window;
        bool closed;
    };
    // The label has 8 characters. After 247 others it ends at 255 and is found whole; after 248 it
    // would end at 256, its last letter is cut off, and the window stays open. The class name has
    // to match exactly, including its case, while the title may hold the label anywhere and in any
    // case.
    const Row rows[] = {
        {"cabinet window", {L"CabinetWClass", L"Disk One (E:)"}, true},
        {"explore window", {L"ExploreWClass", L"DISK ONE"}, true},
        {"label inside the title", {L"CabinetWClass", L"Exploring - disk one (E:)"}, true},
        {"label ends at the 255th character", {L"CabinetWClass", std::wstring(247, L'x') + L"disk one"}, true},
        {"label past what a title read holds", {L"CabinetWClass", std::wstring(248, L'x') + L"disk one"}, false},
        {"invisible", {L"CabinetWClass", L"Disk One (E:)", false}, false},
        {"other class", {L"Notepad", L"Disk One (E:)"}, false},
        {"class in other case", {L"cabinetwclass", L"Disk One (E:)"}, false},
        {"class with more after it", {L"CabinetWClassX", L"Disk One (E:)"}, false},
        {"title without the whole label", {L"CabinetWClass", L"Disk On (E:)"}, false},
    };
    parse(L"disk one@run.exe");
    std::vector<winops::WindowHandle> handles;
    // Handles are stored in row order, which lets the check below pair each with its row by index.
    for (const Row &row : rows) handles.push_back(winfake::add_window(row.window));

    // All windows are there before this one call. Several rows must close in it, so the callback
    // may not stop the walk at its first match.
    winops::enum_windows(EnumWindowsProc);

    for (std::size_t i = 0; i < handles.size(); ++i)
        EXPECT_EQ(!rows[i].closed, winfake::window_open(handles[i])) << rows[i].condition;
    EXPECT_TRUE(g_bClosed);
    // The clock was never moved, so the one recorded walk lies at second 0.
    EXPECT_EQ(std::vector<long>{0}, winfake::seconds_of(Call::window_walk));
}

TEST_F(Launcher, WalkWithoutAMatchClosesNothing) {
    parse(L"disk one@run.exe");
    const winops::WindowHandle other = winfake::add_window({L"CabinetWClass", L"Documents"});
    winops::enum_windows(EnumWindowsProc);
    EXPECT_TRUE(winfake::window_open(other));
    // The flag has to stay false, since it is what tells the watch that its window has been
    // closed.
    EXPECT_FALSE(g_bClosed);
}

TEST_F(Launcher, LaunchPathIsTheRootFollowedByTheFile) {
    struct Row {
        const char *condition;
        const wchar_t *text;
        const wchar_t *checked; // the path looked for
        bool started;
    };
    // The root already ends in a backslash, so the two parts are joined without another. The path
    // looked for is in capitals while the file was added in small letters, so the fake file system
    // ignores case. An empty name leaves the bare root, which is looked for but not started.
    const Row rows[] = {
        {"file on the volume", L"disk one@setup\\run.exe", L"E:\\SETUP\\RUN.EXE", true},
        {"file missing", L"disk one@setup\\gone.exe", L"E:\\SETUP\\GONE.EXE", false},
        {"empty file name: the root", L"disk one@", L"E:\\", false},
    };
    for (const Row &row : rows) {
        SetUp();
        winfake::add_drive({L'E', winops::kDriveRemovable, L"disk one"});
        winfake::add_file(L"E:\\setup\\run.exe");
        parse(row.text);
        ASSERT_TRUE(FindVolume()) << row.condition;
        LaunchFile();
        EXPECT_EQ(std::vector<std::wstring>{row.checked}, winfake::details_of(Call::file_check)) << row.condition;
        // What is started must be the very path that was checked, and a failed check must start
        // nothing.
        const std::vector<std::wstring> started = row.started ? std::vector<std::wstring>{row.checked}
                                                              : std::vector<std::wstring>{};
        EXPECT_EQ(started, winfake::details_of(Call::shell_execute)) << row.condition;
    }
}

// A whole run of the program on the fake clock: the timers tick every 1000 ms from the start of the run, so
// scan tick n comes at second n, and watch tick n at n seconds after the tick that found the volume.
struct TimedRun {
    // Also becomes the test's name, with everything but letters and digits replaced, so two rows
    // must not differ in punctuation alone.
    const char *condition;
    long volume_at_ms;  // when the volume labelled "disk one" appears; -1: never
    bool file_on_volume; // setup\run.exe
    long window_at_ms;  // when Explorer opens a window for it; -1: never
    long quit_at_ms;    // WM_QUIT; -1: never
    // Seconds of the recorded calls. With the volume there at 4500 ms, scans run at 1 to 5, the
    // fifth finds it, and the first watch tick at 6 walks the windows and starts the file. Each
    // phase has 30 tries: with no volume the tick at 31 ends the run without a scan. After a find
    // at second 1, walks run from 2 to 31 and the tick at 32 ends it.
    std::vector<long> scans, walks, launches;
    long ends_at_ms;
};

class LauncherRun : public Launcher, public ::testing::WithParamInterface<TimedRun> {};

TEST_P(LauncherRun, FollowsTheTicks) {
    const TimedRun &run = GetParam();
    // Stays 0 when a row opens no window, which skips the last check. The handle is filled in
    // while the run goes on, by a callback that refers to this variable.
    winops::WindowHandle window = 0;
    const auto attach = [] { winfake::add_drive({L'E', winops::kDriveRemovable, L"disk one"}); };
    const auto open = [&window] { window = winfake::add_window({L"CabinetWClass", L"Disk One (E:)"}); };
    // Volume, window and quit are only scheduled here. They happen when the fake clock reaches
    // their time during the run.
    if (run.volume_at_ms >= 0) winfake::at(run.volume_at_ms, attach);
    if (run.window_at_ms >= 0) winfake::at(run.window_at_ms, open);
    if (run.file_on_volume) winfake::add_file(L"E:\\setup\\run.exe");
    if (run.quit_at_ms >= 0) winfake::post_quit_at(run.quit_at_ms);

    app.m_lpCmdLine = L"disk one@setup\\run.exe";
    // Holds the whole run, scan and watch included, and returns false once it is over, so
    // everything below looks at a finished program.
    EXPECT_FALSE(app.InitInstance());

    // The end depends on closing a window, not on starting the file: with the file missing and a
    // window at 3500 ms the run still ends at 4000. A quit message ends it at once, between two
    // ticks, as at 2500.
    EXPECT_EQ(run.ends_at_ms, winfake::now_ms());
    EXPECT_EQ(run.scans, winfake::seconds_of(Call::drive_scan));
    EXPECT_EQ(run.walks, winfake::seconds_of(Call::window_walk));
    EXPECT_EQ(run.launches, winfake::seconds_of(Call::shell_execute));
    const bool launch_ran = !run.walks.empty();
    EXPECT_EQ(launch_ran ? std::vector<long>{run.walks.front()} : std::vector<long>{},
              winfake::seconds_of(Call::file_check))
        << "the launch runs once, on the first watch tick";
    if (window) {
        // The window's state and the recorded calls must agree: it is still open exactly when no
        // close was asked for.
        EXPECT_EQ(winfake::window_open(window), winfake::seconds_of(Call::window_close).empty());
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Timing, LauncherRun, ::testing::Values(
    //   condition                                 volume  file   window  quit    scans           walks           launches  ends
    TimedRun{"volume never attached",                     -1,   true,    0,     -1,    seconds(1, 30), {},             {},        31000},
    TimedRun{"all there from the start",                   0,   true,    0,     -1,    {1},            {2},            {2},        2000},
    TimedRun{"volume attached during scan tick 5",      4500,   true,    0,     -1,    seconds(1, 5),  {6},            {6},        6000},
    TimedRun{"volume attached for the 30th scan",      29500,   true,    0,     -1,    seconds(1, 30), {31},           {31},      31000},
    TimedRun{"volume attached after the 30th scan",    30500,   true,    0,     -1,    seconds(1, 30), {},             {},        31000},
    TimedRun{"no Explorer window ever",                    0,   true,   -1,     -1,    {1},            seconds(2, 31), {2},       32000},
    TimedRun{"window opens on watch tick 3",               0,   true,  3500,    -1,    {1},            {2, 3, 4},      {2},        4000},
    TimedRun{"file missing, window later",                 0,   false, 3500,    -1,    {1},            {2, 3, 4},      {},         4000},
    TimedRun{"file missing, no window",                    0,   false,  -1,     -1,    {1},            seconds(2, 31), {},        32000},
    TimedRun{"WM_QUIT while scanning",                    -1,   true,    0,   2500,    {1, 2},         {},             {},         2500},
    TimedRun{"WM_QUIT while watching",                     0,   true,   -1,  10500,    {1},            seconds(2, 10), {2},       10500}
), [](const ::testing::TestParamInfo<TimedRun> &info) {
    std::string name;
    // Test names may hold only letters, digits and underscores, so blanks and commas become
    // underscores. The cast is needed because `isalnum` is not defined for negative values.
    for (const char *c = info.param.condition; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
});
// clang-format on

TEST_F(Launcher, FirstWatchTickWalksTheWindowsBeforeStartingTheFile) {
    winfake::add_drive({L'E', winops::kDriveRemovable, L"disk one"});
    winfake::add_file(L"E:\\setup\\run.exe");
    winfake::add_window({L"CabinetWClass", L"Disk One (E:)"});
    app.m_lpCmdLine = L"disk one@setup\\run.exe";
    app.InitInstance();

    std::vector<Call> at_two_seconds;
    // Second 2 is the first watch tick after a find on scan tick 1. Stopping a timer is left out,
    // so the test does not fix where in the tick that happens.
    for (const winfake::Event &e : winfake::events())
        if (e.ms == 2000 && (e.call != Call::kill_timer)) at_two_seconds.push_back(e.call);
    // The window is closed before the file is looked for and started, all within the same tick.
    const std::vector<Call> expected = {Call::window_walk, Call::window_close, Call::file_check, Call::shell_execute};
    EXPECT_EQ(expected, at_two_seconds);
    EXPECT_EQ(std::vector<std::wstring>{L"E:\\SETUP\\RUN.EXE"}, winfake::details_of(Call::shell_execute));
}

TEST_F(Launcher, ATimerThatCannotBeMadeEndsTheProgram) {
    struct Row {
        const char *condition;
        long timers_fail_at_ms;
        long ends_at_ms;
    };
    // From 500 ms on, the scan timer already exists, so the scan at 1000 still finds the volume.
    // It is the watch timer that then cannot be made, and the run ends at that moment.
    const Row rows[] = {
        {"scan timer", 0, 0},
        {"watch timer", 500, 1000},
    };
    for (const Row &row : rows) {
        SetUp();
        winfake::add_drive({L'E', winops::kDriveRemovable, L"disk one"});
        // The scan timer is asked for at the very start, so for this row the failure has to be in
        // force before the run begins and is not left to the clock.
        if (row.timers_fail_at_ms == 0)
            winfake::fail_timers();
        else
            winfake::at(row.timers_fail_at_ms, winfake::fail_timers);
        app.m_lpCmdLine = L"disk one@run.exe";
        EXPECT_FALSE(app.InitInstance()) << row.condition;
        EXPECT_EQ(row.ends_at_ms, winfake::now_ms()) << row.condition;
    }
}

TEST_F(Launcher, LongAndUnusualLabelsRunWithoutHarm) {
    struct Row {
        const char *condition;
        std::wstring label;
        bool closes; // the run finds the volume and closes its window
    };
    // With " (E:)" added, the title of the 200-character label has 205 characters and fits into
    // what a title read holds. The label of 4000 is never matched to the drive, so that run goes
    // through all its scans.
    const Row rows[] = {
        {"letters outside a to z", L"Pr\u00e4sentation \u2116 2", true},
        {"200 characters", std::wstring(200, L'w'), true},
        {"longer than a volume label can be", std::wstring(4000, L'w'), false},
    };
    for (const Row &row : rows) {
        SetUp();
        winfake::add_drive({L'E', winops::kDriveRemovable, row.label});
        const winops::WindowHandle window = winfake::add_window({L"CabinetWClass", row.label + L" (E:)"});
        // A named string, so the command line stays valid for the whole run.
        const std::wstring text = row.label + L"@run.exe";
        app.m_lpCmdLine = text.c_str();
        EXPECT_FALSE(app.InitInstance()) << row.condition;
        EXPECT_EQ(row.closes, !winfake::window_open(window)) << row.condition;
        // Found on scan tick 1 and closed on the first watch tick gives 2000 ms, though run.exe is
        // not on the drive; a volume never found gives 31000.
        EXPECT_EQ(row.closes ? 2000 : 31000, winfake::now_ms()) << row.condition;
    }
}

} // namespace
