// SPDX-License-Identifier: MIT
// The memory that the jobs of a batch may hold at once, shared between its threads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace quelvane {

class MemoryBudget {
 public:
  explicit MemoryBudget(int64_t bytes) : total_(bytes) {}

  // Holds its bytes of the budget until it goes out of scope.
  class Share {
   public:
    Share(MemoryBudget& budget, int64_t bytes) : budget_(budget), bytes_(bytes) {}
    ~Share() { budget_.Give(bytes_); }
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

   private:
    MemoryBudget& budget_;
    int64_t bytes_;
  };

  // Waits until `bytes` are free, then holds them. A job larger than the whole budget waits
  // until it is alone, so that it runs rather than waiting for ever.
  [[nodiscard]] Share Take(int64_t bytes);

 private:
  void Give(int64_t bytes);

  std::mutex mutex_;
  std::condition_variable freed_;
  const int64_t total_;
  int64_t used_ = 0;
};

// Half of the memory the system has available now (all of it would leave nothing for the
// rest of the machine); half of the physical memory when the system does not say.
int64_t DefaultMemoryBudget();

}  // namespace quelvane
