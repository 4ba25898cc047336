// `quelvane-cli compare`: the fifteen layouts and dithers run on one picture, side by side.
#pragma once

#include <cstdint>
#include <string>

namespace quelvane {

struct CompareRequest {
  std::string input;
  int32_t repeat = 5;   // timed runs after one warm-up
  bool json = false;
  std::string saveDir;  // where the fifteen BMP files go, or empty
};

// Prints the table (or JSON) on stdout. 0 on success, 1 when the picture cannot be read or a
// file cannot be saved.
int RunCompare(const CompareRequest& request);

}  // namespace quelvane
