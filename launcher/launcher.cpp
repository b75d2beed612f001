/*
 * Runs a polling job in two phases, both driven by TimerProc from the message loop.
 * ParseCommandLine sets the globals and starts the scan timer, so it has to come before
 * MessageLoop. Scan ticks call FindVolume until it stores a root path, then a watch timer takes
 * over and its ticks close matching windows and launch the file once. Either phase ends the
 * program by setting g_bQuit, which the loop reads when idle.
 */
#include "launcher.h"

#include <cwchar>

std::wstring g_strVolumeLabel;
std::wstring g_strFileName;
std::wstring g_strRootPath;
winops::TimerId g_nScanTimer = 0;
winops::TimerId g_nWatchTimer = 0;
int g_nScanCount = 0;
int g_nWatchCount = 0;
bool g_bQuit = false;
bool g_bClosed = false;
bool g_bLaunched = false;

void UpperCaseCLocale(std::wstring &text) {
    for (wchar_t &c : text)
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
}

bool CQSCDLauncherApp::InitInstance() {
    winops::init_common_controls();
    ParseCommandLine();
    MessageLoop();
    return false;
}

void CQSCDLauncherApp::ParseCommandLine() {
    const std::wstring text = m_lpCmdLine ? m_lpCmdLine : L"";
    const std::size_t at = text.find(kSeparator);
    std::wstring label = kDefaultLabel;
    std::wstring file = kDefaultFileName;
    // Only the first separator splits: "DISK@A@B" gives label "DISK" and file "A@B". "@A" has no
    // label, so both defaults stay.
    if (at != std::wstring::npos && at != 0) {
        label = text.substr(0, at);
        file = text.substr(at + 1);
    }
    UpperCaseCLocale(file);
    UpperCaseCLocale(label);
    g_strFileName = file;
    g_strVolumeLabel = label;

    g_nScanCount = g_nWatchCount = 0;
    g_bQuit = g_bClosed = g_bLaunched = false;
    g_nScanTimer = winops::set_timer(kTimerPeriodMs, TimerProc);
    // Without a timer nothing would ever end the loop: end at once rather than wait for ever.
    if (g_nScanTimer == 0) g_bQuit = true;
}

void MessageLoop() {
    for (;;) {
        switch (winops::peek_message()) {
        case winops::Message::quit:
            return;
        case winops::Message::dispatched:
            break;
        case winops::Message::none:
            // The flag is tested only when no message waits, so messages already queued are still
            // dispatched after it is set.
            if (g_bQuit) return;
            winops::sleep_ms(1);
            break;
        }
    }
}

void TimerProc(winops::TimerId id) {
    if (id == g_nScanTimer) {
        // The limit is tested before the work: 30 failed scans raise the count from 0 to 30, and
        // the 31st tick gives up without scanning.
        if (g_nScanCount >= kTickLimit) {
            winops::kill_timer(g_nScanTimer);
            g_bQuit = true;
            return;
        }
        if (FindVolume()) {
            // The watch timer starts before the scan timer is killed so that Windows cannot hand the freed
            // identifier out again: the watch check below must not run on this scan tick.
            const winops::TimerId scan = g_nScanTimer;
            g_nWatchTimer = winops::set_timer(kTimerPeriodMs, TimerProc);
            winops::kill_timer(scan);
            if (g_nWatchTimer == 0) g_bQuit = true;
        } else {
            ++g_nScanCount;
        }
    }
    if (id == g_nWatchTimer) {
        if (g_nWatchCount >= kTickLimit) {
            winops::kill_timer(g_nWatchTimer);
            g_bQuit = true;
            return;
        }
        // Walks repeat on each tick until one has closed a window. The launch below happens on the
        // first watch tick, whether or not a window was found.
        if (!g_bClosed) winops::enum_windows(EnumWindowsProc);
        if (!g_bLaunched) {
            g_bLaunched = true;
            LaunchFile();
        }
        if (g_bClosed && g_bLaunched) {
            winops::kill_timer(g_nWatchTimer);
            g_bQuit = true;
        } else {
            ++g_nWatchCount;
        }
    }
}

bool FindVolume() {
    wchar_t roots[kDriveStringsLength] = {};
    const std::size_t length = winops::logical_drive_strings(roots, kDriveStringsLength);
    // A result that does not fit the buffer means nothing was written.
    if (length == 0 || length >= kDriveStringsLength) return false;
    // Each root is three characters and a NUL, so "C:\" starts at offset 0 and the next root at
    // offset 4.
    for (std::size_t offset = 0; offset < length; offset += kRootLength) {
        const wchar_t *root = roots + offset;
        wchar_t label[kLabelLength] = {};
        if (winops::drive_type(root) != winops::kDriveRemovable ||
            !winops::volume_label(root, label, kLabelLength))
            continue;
        std::wstring upper(label, wcsnlen(label, kLabelLength));
        UpperCaseCLocale(upper);
        if (upper == g_strVolumeLabel) {
            g_strRootPath.assign(root, wcsnlen(root, kDriveStringsLength - offset));
            return true;
        }
    }
    return false;
}

bool EnumWindowsProc(winops::WindowHandle hwnd) {
    if (!winops::is_window_visible(hwnd)) return true;
    wchar_t class_name[kWindowTextLength] = {};
    winops::class_name(hwnd, class_name, kWindowTextLength);
    if (std::wcscmp(class_name, kCabinetClass) != 0 && std::wcscmp(class_name, kExploreClass) != 0) return true;
    wchar_t title[kWindowTextLength] = {};
    winops::window_text(hwnd, title, kWindowTextLength);
    std::wstring upper(title, wcsnlen(title, kWindowTextLength));
    UpperCaseCLocale(upper);
    // The label may stand anywhere in the title. It is never empty, because ParseCommandLine wants
    // text before the separator; an empty one would match every title.
    if (upper.find(g_strVolumeLabel) != std::wstring::npos) {
        winops::send_close(hwnd);
        g_bClosed = true;
    }
    return true;
}

void LaunchFile() {
    // The root already ends in a backslash, so "E:\" and "ZER.EVO" join to "E:\ZER.EVO".
    const std::wstring path = g_strRootPath + g_strFileName;
    if (winops::file_exists(path.c_str())) winops::shell_execute(path.c_str());
}
