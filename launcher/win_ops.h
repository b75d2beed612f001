// The Windows operations the launcher relies on, narrowed to what it uses. Two back ends implement them and
// CMake links one: win32/ (the real calls) or fake/ (a scripted Windows for the Linux tests). Everything here
// is called from the program's one thread, the one that runs the message loop.
#ifndef LAUNCHER_WIN_OPS_H
#define LAUNCHER_WIN_OPS_H

#include <cstddef>
#include <cstdint>

namespace winops {

using WindowHandle = std::uintptr_t; // an HWND
using TimerId = std::uintptr_t;      // what SetTimer returns; never 0 for a running timer

// Called from the message loop's dispatch with the identifier of the timer that is due.
using TimerCallback = void (*)(TimerId id);
// Called once per top-level window of a walk; false ends the walk early.
using WindowCallback = bool (*)(WindowHandle hwnd);

constexpr unsigned kDriveRemovable = 2; // DRIVE_REMOVABLE

// InitCommonControlsEx for the Windows 95 class set.
void init_common_controls();

// SetTimer(NULL, 0, period_ms, ...): a thread timer without a window. Returns its identifier, or 0 when
// no timer could be made. Every timer of the program calls the same callback.
TimerId set_timer(unsigned period_ms, TimerCallback callback);
void kill_timer(TimerId id);

enum class Message {
    none,      // no message was waiting
    quit,      // WM_QUIT was taken from the queue
    dispatched // another message was taken, translated and dispatched (timers call their callback here)
};
// PeekMessageW with PM_REMOVE, then TranslateMessage and DispatchMessageW for anything but WM_QUIT.
Message peek_message();
void sleep_ms(unsigned ms);

// GetLogicalDriveStringsW: the drive roots ("E:\" and a NUL each) followed by a final NUL. Returns the
// characters written without the final NUL; when `length` is too small, writes nothing and returns the
// length needed, final NUL included; 0 on failure.
std::size_t logical_drive_strings(wchar_t *buffer, std::size_t length);
// GetDriveTypeW.
unsigned drive_type(const wchar_t *root);
// GetVolumeInformationW's volume label, NUL-terminated in `label`; false when it cannot be read.
bool volume_label(const wchar_t *root, wchar_t *label, std::size_t length);

// EnumWindows over the top-level windows.
void enum_windows(WindowCallback callback);
bool is_window_visible(WindowHandle hwnd);
// GetClassNameW and GetWindowTextW: at most length - 1 characters and a NUL; return the characters copied.
std::size_t class_name(WindowHandle hwnd, wchar_t *buffer, int length);
std::size_t window_text(WindowHandle hwnd, wchar_t *buffer, int length);
// SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0): as if the user clicked the window's close box.
void send_close(WindowHandle hwnd);

// FindFirstFileW finds `path`.
bool file_exists(const wchar_t *path);
// ShellExecuteW(NULL, NULL, path, NULL, NULL, SW_SHOW): the file's default verb, shown normally.
void shell_execute(const wchar_t *path);

} // namespace winops

#endif
