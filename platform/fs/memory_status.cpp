/*
 * Reports free physical memory, preferring the kernel's MemAvailable figure and falling back to
 * sysinfo's free RAM when that line is absent or unreadable.
 */
#include "platform/fs/memory_status.h"

#include <sys/sysinfo.h>

#include <fstream>
#include <sstream>
#include <string>

namespace snaphook::fs {

namespace {

// MemAvailable also counts reclaimable page cache, which free RAM does not.
uint64_t MemAvailableFromProc() {
  std::ifstream meminfo("/proc/meminfo");
  std::string line;
  while (std::getline(meminfo, line)) {
    if (line.rfind("MemAvailable:", 0) != 0) continue;
    // Skips the 13-character "MemAvailable:" label; the number that follows is in kibibytes.
    std::istringstream fields(line.substr(13));
    uint64_t kibibytes = 0;
    if (fields >> kibibytes) return kibibytes * 1024;
  }
  return 0;
}

}  // namespace

uint64_t AvailablePhysicalMemory() {
  // A zero from the parser means no usable line was found, so sysinfo is tried instead.
  if (const uint64_t available = MemAvailableFromProc(); available != 0) return available;
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return 0;
  return static_cast<uint64_t>(info.freeram) * info.mem_unit;
}

}  // namespace snaphook::fs
