// QSCDLauncher: waits for the box's removable volume, starts a file from its root through the shell and
// closes the Explorer windows opened for it. The work runs on the program's one thread: InitInstance, then
// the timer callbacks that its message loop dispatches. It reaches Windows only through win_ops.h.
#ifndef LAUNCHER_LAUNCHER_H
#define LAUNCHER_LAUNCHER_H

#include "win_ops.h"

#include <string>

constexpr wchar_t kDefaultLabel[] = L"VAV IRID";
constexpr wchar_t kDefaultFileName[] = L"ZeR.evo";
constexpr wchar_t kSeparator = L'@';
constexpr wchar_t kCabinetClass[] = L"CabinetWClass";
constexpr wchar_t kExploreClass[] = L"ExploreWClass";
constexpr unsigned kTimerPeriodMs = 1000;
constexpr int kTickLimit = 30;          // ticks per phase before it gives up
constexpr std::size_t kDriveStringsLength = 104; // buffer for the drive root strings
constexpr std::size_t kRootLength = 4;   // "E:\" and its NUL
constexpr std::size_t kLabelLength = 261;
constexpr int kWindowTextLength = 256;   // class names and titles
static_assert(sizeof kDefaultLabel / sizeof kDefaultLabel[0] == 8 + 1, "the default label has 8 characters");
static_assert(sizeof kDefaultFileName / sizeof kDefaultFileName[0] == 7 + 1, "the default file has 7 characters");

// Program-wide state, owned by the program and released at exit.
extern std::wstring g_strVolumeLabel; // expected volume label, upper-cased
extern std::wstring g_strFileName;    // file to start, relative to the volume root, upper-cased
extern std::wstring g_strRootPath;    // root of the matching volume ("E:\"), once found
extern winops::TimerId g_nScanTimer, g_nWatchTimer;
extern int g_nScanCount, g_nWatchCount; // ticks of each phase that did not finish it
extern bool g_bQuit;                    // the message loop is to end
extern bool g_bClosed;                  // an Explorer window of the volume has been closed
extern bool g_bLaunched;                // the launch step has run, whether or not the file existed

// The application object. Its work is all done in InitInstance, which returns false: there is no main
// window, so the program ends once the work is done.
class CQSCDLauncherApp {
public:
    // The text Windows passes after the program's own name and the blanks that follow it (WinMain's
    // command-line argument); null reads as empty.
    const wchar_t *m_lpCmdLine = nullptr;

    bool InitInstance();
    // Label and file from "label@file" (both defaults unless an "@" follows at least one character),
    // upper-cased; clears the counters and flags and starts the scan timer.
    void ParseCommandLine();
};

// The C run time's upper-casing of a wide string in the "C" locale: only a to z change.
void UpperCaseCLocale(std::wstring &text);

// Takes messages until WM_QUIT, or until g_bQuit is set and the queue is empty, sleeping 1 ms when idle.
void MessageLoop();
// Each timer tick: scans for the volume on the scan timer, walks the windows and launches on the watch timer.
void TimerProc(winops::TimerId id);
// The first removable drive whose upper-cased label equals g_strVolumeLabel; sets g_strRootPath.
bool FindVolume();
// Closes the window when it is a visible Explorer window whose title holds the label. Always true, so that
// one walk closes every such window.
bool EnumWindowsProc(winops::WindowHandle hwnd);
// Starts g_strRootPath + g_strFileName through the shell when the file exists; never retried.
void LaunchFile();

#endif
