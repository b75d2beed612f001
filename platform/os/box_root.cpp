/*
 * Redirects absolute paths, alone or inside shell commands, to the directory named by BOX_ROOT.
 * The variable is read once, on the first call, so later changes to it have no effect.
 */
#include "box_root.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

const std::string &box_root() {
    // Never destroyed: worker threads still test marker files while the main thread runs exit().
    static const std::string &root = *new std::string([] {
        const char *env = std::getenv("BOX_ROOT");
        // Trailing slashes are stripped, so "/" becomes empty and means no redirection.
        std::string r = env ? env : "";
        while (!r.empty() && r.back() == '/') r.pop_back();
        return r;
    }());
    return root;
}

std::string box_path(const std::string &path) {
    if (path.empty() || path[0] != '/') return path;
    return box_root() + path;
}

static bool starts_word(const std::string &text, size_t i) {
    return i == 0 || std::strchr(" \t\n><=\"'(;|", text[i - 1]) != nullptr;
}

std::string box_command(const std::string &command) {
    const std::string &root = box_root();
    if (root.empty()) return command;
    std::string out;
    out.reserve(command.size() + 4 * root.size());
    for (size_t i = 0; i < command.size(); ++i) {
        // With root "/r", "cat /a/b" becomes "cat /r/a/b": the second slash follows a letter and
        // starts no word.
        if (command[i] == '/' && starts_word(command, i)) out += root;
        out += command[i];
    }
    return out;
}

bool box_exists(const std::string &path) {
    struct stat st;
    return stat(box_path(path).c_str(), &st) == 0;
}

int box_system(const std::string &command) { return std::system(box_command(command).c_str()); }
