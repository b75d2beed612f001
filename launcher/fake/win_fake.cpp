// The fake Windows behind win_ops.h for the Linux tests; see win_fake.h.
#include "win_fake.h"

#include <algorithm>
#include <map>

namespace winfake {

namespace {

// A repeating timer on the fake clock. due_ms is an absolute time, not a countdown, so it can be
// compared directly with world.now_ms.
struct Timer {
    unsigned period_ms;
    long due_ms;
    winops::TimerCallback callback;
};

// A closed window keeps its slot with open set to false. Removing it would shift the later entries
// and change the handles that tests and the launcher still hold.
struct FakeWindow {
    Window window;
    bool open;
};

struct Action {
    long ms;
    std::function<void()> run;
};

// All state of the simulated system sits in this one object, so reset() can restore every default
// with a single assignment.
struct World {
    std::vector<Drive> drives;
    std::vector<FakeWindow> windows; // a window's handle is its index + 1
    std::vector<std::wstring> files;
    std::map<winops::TimerId, Timer> timers;
    std::vector<Action> actions;
    std::vector<Event> events;
    long now_ms = 0;
    long quit_at_ms = -1;
    bool timers_fail = false;
};

World world;

void record(Call call, std::wstring detail = {}) { world.events.push_back({world.now_ms, call, std::move(detail)}); }

// Handle 0 is rejected because handles start at 1. Closed windows are still returned, so callers
// test open themselves. The pointer goes into a vector and must not be kept across add_window.
FakeWindow *find_window(winops::WindowHandle hwnd) {
    if (hwnd == 0 || hwnd > world.windows.size()) return nullptr;
    return &world.windows[hwnd - 1];
}

std::wstring fold_case(std::wstring text) {
    for (wchar_t &c : text)
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    return text;
}

// Win32's truncating copy: at most length - 1 characters and a NUL.
std::size_t copy_text(const std::wstring &text, wchar_t *buffer, int length) {
    if (length <= 0) return 0;
    // One place is kept for the NUL: with length 5 and a text of 7 characters, 4 are copied and
    // the NUL lands in buffer[4].
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(length - 1));
    std::copy_n(text.begin(), n, buffer);
    buffer[n] = L'\0';
    return n;
}

// An action added while these run waits for the next sleep_ms, even if its time has already come.
void run_due_actions() {
    // An action may add others: take the due ones out first.
    std::vector<Action> due;
    auto is_due = [](const Action &a) { return a.ms <= world.now_ms; };
    std::copy_if(world.actions.begin(), world.actions.end(), std::back_inserter(due), is_due);
    world.actions.erase(std::remove_if(world.actions.begin(), world.actions.end(), is_due), world.actions.end());
    // Due actions run in time order. The stable sort keeps those with equal times in the order in
    // which at() received them.
    std::stable_sort(due.begin(), due.end(), [](const Action &a, const Action &b) { return a.ms < b.ms; });
    for (const Action &a : due) a.run();
}

} // namespace

void reset() { world = World(); }

void add_drive(const Drive &drive) {
    world.drives.push_back(drive);
    std::stable_sort(world.drives.begin(), world.drives.end(),
                     [](const Drive &a, const Drive &b) { return a.letter < b.letter; });
}

winops::WindowHandle add_window(const Window &window) {
    world.windows.push_back({window, true});
    return world.windows.size();
}

bool window_open(winops::WindowHandle hwnd) {
    const FakeWindow *w = find_window(hwnd);
    return w && w->open;
}

void add_file(const std::wstring &path) { world.files.push_back(fold_case(path)); }

void at(long ms, std::function<void()> action) { world.actions.push_back({ms, std::move(action)}); }

void post_quit_at(long ms) { world.quit_at_ms = ms; }

void fail_timers() { world.timers_fail = true; }

long now_ms() { return world.now_ms; }

const std::vector<Event> &events() { return world.events; }

// Whole seconds, rounded down: an event at 1999 ms counts as second 1.
std::vector<long> seconds_of(Call call) {
    std::vector<long> seconds;
    for (const Event &e : world.events)
        if (e.call == call) seconds.push_back(e.ms / 1000);
    return seconds;
}

std::vector<std::wstring> details_of(Call call) {
    std::vector<std::wstring> details;
    for (const Event &e : world.events)
        if (e.call == call) details.push_back(e.detail);
    return details;
}

} // namespace winfake

namespace winops {

using winfake::Call;
using winfake::world;

void init_common_controls() {}

TimerId set_timer(unsigned period_ms, TimerCallback callback) {
    if (world.timers_fail) {
        winfake::record(Call::set_timer);
        return 0;
    }
    // Like Windows, hand out the lowest free identifier, so that a killed timer's identifier comes back.
    TimerId id = 1;
    while (world.timers.count(id)) ++id;
    // The first tick comes one full period after creation: a 1000 ms timer made at 1500 is due at
    // 2500.
    world.timers[id] = {period_ms, world.now_ms + static_cast<long>(period_ms), callback};
    winfake::record(Call::set_timer, std::to_wstring(id));
    return id;
}

// An unknown identifier erases nothing, but the call is still recorded.
void kill_timer(TimerId id) {
    world.timers.erase(id);
    winfake::record(Call::kill_timer, std::to_wstring(id));
}

// Delivers at most one message per call, and a scripted quit or the horizon goes ahead of due
// timers.
Message peek_message() {
    if (world.quit_at_ms >= 0 && world.now_ms >= world.quit_at_ms) {
        // A scripted quit is delivered once and then disarmed, whereas the horizon below answers
        // quit on every later call.
        world.quit_at_ms = -1;
        return Message::quit;
    }
    if (world.now_ms >= winfake::kHorizonMs) return Message::quit;
    // The earliest due timer wins. On a tie min_element keeps the first entry, which in this map
    // is the lowest identifier.
    auto due = std::min_element(world.timers.begin(), world.timers.end(),
                                [](const auto &a, const auto &b) { return a.second.due_ms < b.second.due_ms; });
    if (due == world.timers.end() || due->second.due_ms > world.now_ms) return Message::none;
    // Counting from the old due time avoids drift: a tick due at 1000 but taken at 1500 is
    // followed by one at 2000.
    due->second.due_ms += due->second.period_ms;
    // The callback may kill this timer or start another: nothing of the map is used after it.
    const TimerId id = due->first;
    const TimerCallback callback = due->second.callback;
    callback(id);
    return Message::dispatched;
}

// The clock jumps by the whole step before actions run, so an action reads the time after the
// sleep, which may be later than the time it asked for.
void sleep_ms(unsigned ms) {
    world.now_ms += ms;
    winfake::run_due_actions();
}

std::size_t logical_drive_strings(wchar_t *buffer, std::size_t length) {
    winfake::record(Call::drive_scan);
    std::wstring roots;
    for (const winfake::Drive &d : world.drives) {
        roots += d.letter;
        roots += L":\\";
        roots += L'\0';
    }
    // Each drive takes four characters, so two drives give 8 and need a buffer of 9. With a length
    // of 8 the function returns 9 and leaves the buffer untouched.
    if (roots.size() + 1 > length) return roots.size() + 1;
    std::copy(roots.begin(), roots.end(), buffer);
    buffer[roots.size()] = L'\0';
    return roots.size();
}

namespace {
// The match is exact, including the letter's case. The tests run left to right and stop at the
// first mismatch, so a shorter string is not read past its NUL.
const winfake::Drive *drive_of(const wchar_t *root) {
    for (const winfake::Drive &d : world.drives)
        if (root[0] == d.letter && root[1] == L':' && root[2] == L'\\' && root[3] == L'\0') return &d;
    return nullptr;
}
} // namespace

unsigned drive_type(const wchar_t *root) {
    const winfake::Drive *d = drive_of(root);
    return d ? d->type : 1; // DRIVE_NO_ROOT_DIR
}

bool volume_label(const wchar_t *root, wchar_t *label, std::size_t length) {
    const winfake::Drive *d = drive_of(root);
    // Windows fails with ERROR_BAD_LENGTH rather than cut a label that does not fit.
    if (!d || !d->label_readable || d->label.size() + 1 > length) return false;
    std::copy(d->label.begin(), d->label.end(), label);
    label[d->label.size()] = L'\0';
    return true;
}

void enum_windows(WindowCallback callback) {
    winfake::record(Call::window_walk);
    // Like EnumWindows, walk the windows that were there when the walk began.
    std::vector<WindowHandle> handles;
    for (std::size_t i = 0; i < world.windows.size(); ++i)
        if (world.windows[i].open) handles.push_back(i + 1);
    for (WindowHandle hwnd : handles)
        if (!callback(hwnd)) return;
}

// A closed window counts as invisible, so EnumWindowsProc passes over it on later walks.
bool is_window_visible(WindowHandle hwnd) {
    const winfake::FakeWindow *w = winfake::find_window(hwnd);
    return w && w->open && w->window.visible;
}

// An unknown handle reads as an empty name: the buffer gets just a NUL and the result is 0.
std::size_t class_name(WindowHandle hwnd, wchar_t *buffer, int length) {
    const winfake::FakeWindow *w = winfake::find_window(hwnd);
    return winfake::copy_text(w ? w->window.class_name : std::wstring(), buffer, length);
}

std::size_t window_text(WindowHandle hwnd, wchar_t *buffer, int length) {
    const winfake::FakeWindow *w = winfake::find_window(hwnd);
    return winfake::copy_text(w ? w->window.title : std::wstring(), buffer, length);
}

// Closing takes effect at once. A second close of the same window returns early and adds no event,
// so each recorded close is a real change.
void send_close(WindowHandle hwnd) {
    winfake::FakeWindow *w = winfake::find_window(hwnd);
    if (!w || !w->open) return;
    w->open = false;
    winfake::record(Call::window_close, w->window.title);
}

bool file_exists(const wchar_t *path) {
    // The event keeps the path as the caller spelled it, and folding applies to the comparison
    // alone.
    winfake::record(Call::file_check, path);
    const std::wstring wanted = winfake::fold_case(path);
    return std::find(world.files.begin(), world.files.end(), wanted) != world.files.end();
}

void shell_execute(const wchar_t *path) { winfake::record(Call::shell_execute, path); }

} // namespace winops
