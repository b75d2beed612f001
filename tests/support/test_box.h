// Every test executable runs on a simulated box of its own: a fresh BOX_ROOT in a temporary directory,
// with the box's memory file inside it. Set up before main's tests run, removed afterwards.
#ifndef TEST_BOX_H
#define TEST_BOX_H

#include <string>

// The box root of this test process.
const std::string &test_box_root();

#endif
