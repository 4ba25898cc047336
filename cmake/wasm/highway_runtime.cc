// SPDX-License-Identifier: MIT
// The run-time part of Highway for a build compiled for its static target alone
// (HWY_COMPILE_ONLY_STATIC), where Debian has no libhwy: there is nothing to choose between,
// so the supported targets are that one, and a test's choice of target only records it.

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "hwy/base.h"
#include "hwy/targets.h"

namespace hwy {
namespace {

int64_t& TargetsForTest() {
  static int64_t targets = 0;
  return targets;
}

}  // namespace

int64_t SupportedTargets() {
  const int64_t forTest = TargetsForTest();
  return forTest != 0 ? forTest : HWY_STATIC_TARGET;
}

void SetSupportedTargetsForTest(int64_t targets) {
  TargetsForTest() = targets;
  GetChosenTarget().Update(SupportedTargets());
}

ChosenTarget& GetChosenTarget() {
  static ChosenTarget chosen;
  return chosen;
}

void Abort(const char* file, int line, const char* format, ...) {
  char message[800];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  std::fprintf(stderr, "Abort at %s:%d: %s\n", file, line, message);
  std::abort();
}

}  // namespace hwy
