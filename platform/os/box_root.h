// The box's file-system root. Every absolute path the programs use, including the paths inside the shell
// commands they run, lives under the directory named by BOX_ROOT (unset or empty: the real root, as on the
// box), so that several simulated boxes can run side by side without privileges.
#ifndef BOX_ROOT_H
#define BOX_ROOT_H

#include <string>

// The box root without a trailing slash; empty on the box itself.
const std::string &box_root();

// `path` moved under the box root when it is absolute; relative paths are left as they are.
std::string box_path(const std::string &path);

// `command` with every word that starts with "/" moved under the box root. A word starts at the beginning
// of the text, after white space, or after one of  > < = " ' ( ; |
std::string box_command(const std::string &command);

// Whether the box path exists (stat() succeeds): how the receiver tests its marker files.
bool box_exists(const std::string &path);

// Runs `command` (moved under the box root) through the shell, like system(); returns system()'s result.
int box_system(const std::string &command);

#endif
