// Argument parsing shared by the box-tool stand-ins.
#ifndef TOOL_ARGS_H
#define TOOL_ARGS_H

#include <cstdint>
#include <cstdlib>

// A 32-bit number in decimal or 0x-prefixed hexadecimal making up the whole text.
inline bool parse_u32(const char *text, uint32_t &out) {
    char *end;
    unsigned long long v = std::strtoull(text, &end, 0);
    if (*text == '\0' || *text == '-' || *end != '\0' || v > 0xFFFFFFFFull) return false;
    out = (uint32_t)v;
    return true;
}

#endif
