// Stand-in for the box's register tool mu: "mu s ADDR VALUE" writes a register, which the simulated box
// records in order for tests to read.
#include "sim_bus.h"
#include "tool_args.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv) {
    uint32_t addr, value;
    if (argc != 4 || std::strcmp(argv[1], "s") != 0 || !parse_u32(argv[2], addr) || !parse_u32(argv[3], value)) {
        std::fprintf(stderr, "usage: mu s ADDR VALUE\n");
        return 1;
    }
    sim::write_register(addr, value);
    return 0;
}
