// The console keyboard of the simulated box: standard input, a line at a time.
#include "wmtapi.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

// One line of standard input without its line end. At the end of input the program ends: an engineer's
// menu driven from a script must not spin on a closed input.
std::string read_line() {
    std::string line;
    char c;
    for (;;) {
        ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n <= 0) {
            if (!line.empty()) return line;
            std::fflush(stdout);
            std::exit(0);
        }
        if (c == '\n') return line;
        line += c;
    }
}

// A decimal number of at most `digits` digits making up the whole line (blanks around it allowed).
bool parse_number(const std::string &line, int digits, long &value) {
    size_t i = line.find_first_not_of(" \t\r");
    if (i == std::string::npos) return false;
    size_t j = i + (line[i] == '-' || line[i] == '+' ? 1 : 0);
    size_t k = j;
    while (k < line.size() && std::isdigit((unsigned char)line[k])) ++k;
    if (k == j || (digits > 0 && (int)(k - j) > digits)) return false;
    if (line.find_first_not_of(" \t\r", k) != std::string::npos) return false;
    value = std::strtol(line.c_str() + i, nullptr, 10);
    return true;
}

} // namespace

extern "C" {

int kbd_init(void) { return 0; }

int kbd_close(void) { return 0; }

int kbd_getnum(int min, int max, int digits) {
    for (;;) {
        std::fflush(stdout);
        long value;
        if (parse_number(read_line(), digits, value) && value >= min && value <= max) return (int)value;
    }
}

// A key is the first character of a line; an empty line is the Enter key.
int kbd_getch(void) {
    std::fflush(stdout);
    std::string line = read_line();
    return line.empty() ? '\n' : (unsigned char)line[0];
}

int kbd_hit(void) {
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP)) ? 1 : 0;
}

} // extern "C"
