// A receiver process with input devices: the remote as a FIFO device, a test daemon, a presenter list,
// and the list panel of output code 1 as the screen shows it.
#ifndef INPUT_BOX_H
#define INPUT_BOX_H

#include "fifo_device.h"
#include "receiver_process.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

constexpr double kStart = 60; // seconds: generous for the box build under qemu
constexpr double kWait = 30;

struct Presenter {
    std::string name, ip, state;
};

// "GETUSERS" with status 000 and these presenters.
std::string presenter_list(const std::vector<Presenter> &presenters);
// n presenters "P0".."P<n-1>" at 10.0.0.1.., all "Queued" but the one at `playing`.
std::vector<Presenter> presenters(int n, int playing = -1);

std::string remoctrl(const Presenter &p, bool playing);

// How often `part` occurs in `text`.
size_t occurrences(const std::string &text, const std::string &part);

// The list panel of output code 1, as drawn on the screen.
namespace panel {
constexpr uint32_t kTeal = 0x007FA4, kYellow = 0xFFFF00, kOrange = 0xFF5C00;
uint32_t bar(const sim::Image &img, int row); // the colour of row 0-5's bar
uint32_t more(const sim::Image &img);         // the colour of the "more" box
// Focus on `row` (0-5, or 6 for "more") and on no other row; `playing_row` (-1 none) shown orange.
bool focus_on(const sim::Image &img, int row, int playing_row = -1);
bool info_screen(const sim::Image &img); // the information screen of code 1 is up
bool black(const sim::Image &img);
} // namespace panel

class InputBox : public ::testing::Test {
  protected:
    // The remote at event `remote_at` (-1: none) and a mixer the simulated box answers for; then the
    // receiver with output code `code` and its first information request.
    void start_box(int remote_at = 0, const std::vector<std::string> &args = {"-w", "1"}, bool mixer = true);
    void TearDown() override;

    // A remote key, read by the receiver as a batch of its own.
    void press(int code);
    // The presenter list, and the screen once the list with focus on row 0 is up.
    void send_list(const std::vector<Presenter> &list, int playing_row = -1);

    ReceiverProcess box;
    std::unique_ptr<FifoDevice> remote;
};

#endif
