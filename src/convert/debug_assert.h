// SPDX-License-Identifier: MIT
// Checks of the kernels' own invariants, such as the ranges that their pointers stay in, made
// on every step: compiled in a Debug build or one with QUELVANE_DEBUG_ASSERTS defined (the
// CMake option of that name), and to nothing elsewhere, where a test per step would cost speed.
// A failed check aborts, naming the condition and its place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hwy/base.h"

#if !defined(NDEBUG) || defined(QUELVANE_DEBUG_ASSERTS)
#define QUELVANE_DEBUG_ASSERT(condition)                                         \
  do {                                                                           \
    if (!(condition)) HWY_ABORT("debug assertion failed: %s", #condition);      \
  } while (false)
#else
// Not even named: a name in an unevaluated operand within a lambda can still be captured.
#define QUELVANE_DEBUG_ASSERT(condition) \
  do {                                   \
  } while (false)
#endif

namespace quelvane {

// Whether the `count` elements from p lie in the `size` elements from `begin`, compared as
// addresses so that a pointer outside them is no undefined arithmetic.
template <class T>
bool Within(const T* p, size_t count, const T* begin, size_t size) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(p), first = reinterpret_cast<uintptr_t>(begin);
  return at >= first && (at - first) / sizeof(T) + count <= size;
}

}  // namespace quelvane
