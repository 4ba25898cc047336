// SPDX-License-Identifier: MIT
// The batch's progress line on a terminal, and its failure messages, from many threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

namespace quelvane {

class Progress {
 public:
  // The line is drawn only when `live` is set (stderr is a terminal); messages always go out.
  Progress(size_t total, bool live);

  void Started(const std::string& file);
  void Finished();
  // One line of its own on stderr, the progress line redrawn below it.
  void Report(const std::string& message);
  // Clears the progress line.
  void End();

 private:
  void DrawLocked();
  void ClearLocked();

  std::mutex mutex_;
  const size_t total_;
  const bool live_;
  size_t done_ = 0;
  std::string current_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace quelvane
