// SPDX-License-Identifier: MIT
#include "cli/memory_budget.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace quelvane {

MemoryBudget::Share MemoryBudget::Take(int64_t bytes) {
  const int64_t wanted = std::clamp<int64_t>(bytes, 0, total_);
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [&] { return used_ + wanted <= total_; });
  used_ += wanted;
  return Share(*this, wanted);
}

void MemoryBudget::Give(int64_t bytes) {
  {
    const std::lock_guard lock(mutex_);
    used_ -= bytes;
  }
  // Wakes every waiter, because they want different amounts and a single one woken might still not
  // fit.
  freed_.notify_all();
}

int64_t DefaultMemoryBudget() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  int64_t kib = 0;
  while (meminfo >> key >> kib) {
    if (key == "MemAvailable:") return kib * 1024 / 2;
    meminfo.ignore(64, '\n');
  }
  return static_cast<int64_t>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE) / 2;
}

}  // namespace quelvane
