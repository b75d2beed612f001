/*
 * Writes the daemon's text messages, reads the list panel's state from a few sampled pixels, and
 * takes a receiver process from start to exit. start_box comes first: it connects the daemon and
 * takes the first GETINFO off the stream, so a later read_message begins after it. press and
 * send_list then wait until their effect is seen, and TearDown checks the exit code.
 */
#include "input_box.h"

#include <fstream>

// Four lines per presenter, the last a bare x; an empty list gives just the two header lines and
// the closing 0x1A line.
std::string presenter_list(const std::vector<Presenter> &presenters) {
    std::string m = "GETUSERS\n000\n";
    for (const Presenter &p : presenters) m += p.name + "\n" + p.ip + "\n" + p.state + "\nx\n";
    return m + "\x1a\n";
}

std::vector<Presenter> presenters(int n, int playing) {
    std::vector<Presenter> list;
    for (int i = 0; i < n; ++i)
        list.push_back({"P" + std::to_string(i), "10.0.0." + std::to_string(i + 1), i == playing ? "Playing" : "Queued"});
    return list;
}

std::string remoctrl(const Presenter &p, bool playing) {
    return "REMOCTRL\n" + p.name + "\n" + p.ip + "\n" + (playing ? "9" : "0") + "\n0\n\x1a\n";
}

// The search resumes one character after the last match began, so overlapping matches count: "aa"
// occurs twice in "aaa".
size_t occurrences(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

namespace panel {

constexpr int x0 = 112, y0 = 88; // the frame of output code 1

// One pixel stands for the whole bar: row 0 is sampled at (797, 547), row 5 at (797, 642).
uint32_t bar(const sim::Image &img, int row) { return img.at(x0 + 365 + 320, y0 + 449 + 19 * row + 10); }
uint32_t more(const sim::Image &img) { return img.at(x0 + 365 + 55, y0 + 566 + 7); }

bool info_screen(const sim::Image &img) {
    return img.width == 1024 && img.height == 768 && img.at(50, 50) == 0xFFFFFF;
}

bool black(const sim::Image &img) { return img.width == 1024 && img.at(512, 384) == 0 && img.at(50, 50) == 0; }

// Focus outranks playing, so a focused playing row must be yellow. Six bars are checked, so rows
// past the end of a short list must be teal.
bool focus_on(const sim::Image &img, int row, int playing_row) {
    if (!info_screen(img)) return false;
    for (int r = 0; r < 6; ++r) {
        uint32_t want = r == row ? kYellow : r == playing_row ? kOrange : kTeal;
        if (bar(img, r) != want) return false;
    }
    return (more(img) == kYellow) == (row == 6);
}

} // namespace panel

void InputBox::start_box(int remote_at, const std::vector<std::string> &args, bool mixer) {
    if (remote_at >= 0) remote = std::make_unique<FifoDevice>(box.path(""), remote_at, "rmtctl");
    if (mixer) std::ofstream(box.path("/dev/mixer")).flush();
    box.start(args);
    ASSERT_TRUE(box.wait_for_socket(kStart)) << box.output();
    ASSERT_TRUE(box.connect_daemon());
    ASSERT_EQ(std::string("GETINFO\n\x1a\n"), box.read_message(kWait)) << "start-up is complete";
}

void InputBox::TearDown() {
    if (box.pid() <= 0) return;
    box.touch("/tmp/11");
    EXPECT_EQ(0, box.wait_exit(kWait)) << box.output();
}

// Needs the remote that start_box makes for remote_at >= 0; without one the pointer is null.
void InputBox::press(int code) {
    ASSERT_TRUE(remote->key(code));
    ASSERT_TRUE(remote->drained(kWait)) << "the remote is read";
}

void InputBox::send_list(const std::vector<Presenter> &list, int playing_row) {
    ASSERT_TRUE(box.send(presenter_list(list)));
    sim::Image last;
    ASSERT_TRUE(box.await_screen([&](const sim::Image &img) { return panel::focus_on(img, 0, playing_row); }, kWait,
                                 &last))
        << "the list with focus on its first row";
}
