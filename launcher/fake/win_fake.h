// The test face of the fake Windows that the launcher links in the Linux tests: drives with types and
// labels, top-level windows, files, and a clock in milliseconds that only the launcher's Sleep moves. Timers
// fall due on that clock and are dispatched by the launcher's own message loop, so a whole run of the
// program takes no real time. Only tests include this header.
#ifndef LAUNCHER_WIN_FAKE_H
#define LAUNCHER_WIN_FAKE_H

#include "win_ops.h"

#include <functional>
#include <string>
#include <vector>

namespace winfake {

constexpr unsigned kDriveFixed = 3;
constexpr unsigned kDriveCdrom = 5;

struct Drive {
    wchar_t letter;           // 'A' to 'Z'
    unsigned type;            // a GetDriveType value
    std::wstring label;
    bool label_readable = true;
};

struct Window {
    std::wstring class_name;
    std::wstring title;
    bool visible = true;
};

// The operations that the tests follow, in the order the launcher made them.
enum class Call {
    drive_scan,    // logical_drive_strings
    window_walk,   // enum_windows
    window_close,  // send_close; detail: the window's title
    file_check,    // file_exists; detail: the path
    shell_execute, // detail: the path
    set_timer,     // detail: empty when the timer could not be made
    kill_timer
};

struct Event {
    long ms;
    Call call;
    std::wstring detail;
};

// An empty Windows at time 0: no drives, windows, files, timers, actions or events.
void reset();

// Adds a drive; GetLogicalDriveStrings lists the drives by letter.
void add_drive(const Drive &drive);
winops::WindowHandle add_window(const Window &window);
bool window_open(winops::WindowHandle hwnd);
// A file that FindFirstFile finds; paths compare without regard to the case of a to z, as on a FAT volume.
void add_file(const std::wstring &path);

// Runs `action` when the clock reaches `ms`.
void at(long ms, std::function<void()> action);
// Puts WM_QUIT in the queue at `ms`.
void post_quit_at(long ms);
// SetTimer fails from now on.
void fail_timers();

long now_ms();
const std::vector<Event> &events();
// The seconds of the clock at which `call` was made, in order.
std::vector<long> seconds_of(Call call);
// The details of every `call`, in order.
std::vector<std::wstring> details_of(Call call);

// The clock never passes this: a loop that fails to end takes WM_QUIT here, and the test sees the time.
constexpr long kHorizonMs = 10 * 60 * 1000;

} // namespace winfake

#endif
