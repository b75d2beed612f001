// The simulated box's bus: its memory by physical address, and its registers. The box's units and the
// stand-ins for the box's own tools (mu, mu.v5t) reach the hardware through these, without the layout of
// the hardware state.
#ifndef SIM_BUS_H
#define SIM_BUS_H

#include <stdint.h>

namespace sim {

// Process address of [phys, phys + len) in the box's memory, or null when that range is not memory.
uint8_t *phys_ptr(uint32_t phys, uint32_t len);
// The same for a unit of the box given the memory block that `base` lies in: null unless [phys, phys + len)
// lies inside that one block, as the hardware faults on anything else. A refused access is reported on
// standard error in the name of `who`; a null `who` refuses silently.
uint8_t *block_ptr(uint32_t base, uint32_t phys, uint32_t len, const char *who);
inline uint8_t *block_ptr(uint32_t phys, uint32_t len, const char *who) { return block_ptr(phys, phys, len, who); }
// Physical address of a process address inside the box's memory, or 0.
uint32_t virt_to_phys(const void *p);
// The same address as a library address word (the mapping lies below 4 GiB).
uint32_t virt_word(const void *p);

// A register write, which the box records in order for tests to read (any thread; takes the box lock).
void write_register(uint32_t addr, uint32_t value);

} // namespace sim

#endif
