// Fixed-size text fields are filled with bounded copies that always end in a NUL.
#ifndef BOUNDED_TEXT_H
#define BOUNDED_TEXT_H

#include <cstddef>
#include <cstdio>

template <size_t N> void copy_text(char (&dst)[N], const char *src) { snprintf(dst, N, "%s", src); }

#endif
