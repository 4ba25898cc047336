// SPDX-License-Identifier: MIT
#include "cli/memory_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace quelvane {
namespace {

TEST(MemoryBudget, AJobWaitsUntilItsShareIsFree) {
  MemoryBudget budget(100);
  std::atomic<bool> started{false};
  std::thread second;
  {
    const MemoryBudget::Share first = budget.Take(60);
    second = std::thread([&] {
      const MemoryBudget::Share share = budget.Take(60);
      started = true;
    });
    // Fits beside the first share: does not wait.
    { const MemoryBudget::Share small = budget.Take(40); }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(started);
  }
  second.join();
  EXPECT_TRUE(started);
}

TEST(MemoryBudget, AJobLargerThanTheWholeBudgetRunsAlone) {
  MemoryBudget budget(100);
  // Would wait for ever if it waited for room that the budget does not have.
  { const MemoryBudget::Share huge = budget.Take(1000); }
  const MemoryBudget::Share all = budget.Take(100);
  EXPECT_GT(DefaultMemoryBudget(), 0);
}

}  // namespace
}  // namespace quelvane
