#pragma once
// How much physical memory is free for new allocations.

#include <cstdint>

namespace snaphook::fs {

// Bytes of physical memory available without swapping: MemAvailable from
// /proc/meminfo, else free RAM from sysinfo; 0 when neither can be read.
uint64_t AvailablePhysicalMemory();

}  // namespace snaphook::fs
