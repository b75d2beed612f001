// The launcher's Windows operations on the real Win32 API.
#include "win_ops.h"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

namespace winops {

namespace {

// Thread timers carry no data of their own: the callback that the program gave is kept here.
TimerCallback timer_callback = nullptr;

// DispatchMessageW calls this on the thread that runs the message loop, and it forwards just the
// identifier, which TimerProc uses to tell its timers apart.
void CALLBACK timer_thunk(HWND, UINT, UINT_PTR id, DWORD) {
    if (timer_callback) timer_callback(id);
}

// EnumWindows hands its LPARAM through unchanged, so the program's callback travels in it and
// needs no global.
BOOL CALLBACK window_thunk(HWND hwnd, LPARAM callback) {
    return reinterpret_cast<WindowCallback>(callback)(reinterpret_cast<WindowHandle>(hwnd)) ? TRUE : FALSE;
}

HWND to_hwnd(WindowHandle hwnd) { return reinterpret_cast<HWND>(hwnd); }

// Maps a zero or negative result to 0, since a negative int would turn into a huge size_t.
std::size_t copied(int result) { return result > 0 ? static_cast<std::size_t>(result) : 0; }

} // namespace

void init_common_controls() {
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
}

TimerId set_timer(unsigned period_ms, TimerCallback callback) {
    // There is one slot for all timers, so a later call also changes the callback of timers
    // already running.
    timer_callback = callback;
    // With a null window Windows ignores the 0 and picks the identifier itself. KillTimer needs
    // that returned value, again with a null window.
    return SetTimer(nullptr, 0, period_ms, timer_thunk);
}

void kill_timer(TimerId id) { KillTimer(nullptr, id); }

Message peek_message() {
    MSG msg;
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return Message::none;
    if (msg.message == WM_QUIT) return Message::quit;
    TranslateMessage(&msg);
    // For a timer message without a window, this call is what runs timer_thunk.
    DispatchMessageW(&msg);
    return Message::dispatched;
}

void sleep_ms(unsigned ms) { Sleep(ms); }

std::size_t logical_drive_strings(wchar_t *buffer, std::size_t length) {
    return GetLogicalDriveStringsW(static_cast<DWORD>(length), buffer);
}

unsigned drive_type(const wchar_t *root) { return GetDriveTypeW(root); }

bool volume_label(const wchar_t *root, wchar_t *label, std::size_t length) {
    DWORD serial = 0, max_component = 0, flags = 0;
    wchar_t file_system[MAX_PATH + 1] = {};
    return GetVolumeInformationW(root, label, static_cast<DWORD>(length), &serial, &max_component, &flags,
                                 file_system, MAX_PATH + 1) != FALSE;
}

void enum_windows(WindowCallback callback) { EnumWindows(window_thunk, reinterpret_cast<LPARAM>(callback)); }

bool is_window_visible(WindowHandle hwnd) { return IsWindowVisible(to_hwnd(hwnd)) != FALSE; }

std::size_t class_name(WindowHandle hwnd, wchar_t *buffer, int length) {
    return copied(GetClassNameW(to_hwnd(hwnd), buffer, length));
}

std::size_t window_text(WindowHandle hwnd, wchar_t *buffer, int length) {
    return copied(GetWindowTextW(to_hwnd(hwnd), buffer, length));
}

// SendMessageW returns only after the window has handled the message, so a walk waits here for
// each window it closes.
void send_close(WindowHandle hwnd) { SendMessageW(to_hwnd(hwnd), WM_SYSCOMMAND, SC_CLOSE, 0); }

bool file_exists(const wchar_t *path) {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(path, &found);
    // Failure is INVALID_HANDLE_VALUE, not null. A successful search holds a handle that FindClose
    // must release.
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return true;
}

void shell_execute(const wchar_t *path) { ShellExecuteW(nullptr, nullptr, path, nullptr, nullptr, SW_SHOW); }

} // namespace winops
