// SPDX-License-Identifier: MIT
#include "cli/progress.h"

#include <cstdio>
#include <filesystem>

#include "platform/messages.h"

namespace quelvane {

Progress::Progress(size_t total, bool live) : total_(total), live_(live) {}

void Progress::Started(const std::string& file) {
  std::lock_guard lock(mutex_);
  current_ = PrintableName(std::filesystem::path(file).filename().string());
  DrawLocked();
}

void Progress::Finished() {
  std::lock_guard lock(mutex_);
  ++done_;
  DrawLocked();
}

void Progress::Report(const std::string& message) {
  std::lock_guard lock(mutex_);
  ClearLocked();
  std::fprintf(stderr, "quelvane-cli: %s\n", message.c_str());
  DrawLocked();
}

void Progress::End() {
  std::lock_guard lock(mutex_);
  ClearLocked();
}

void Progress::DrawLocked() {
  if (!live_) return;
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // Kept short so that the line never wraps and \r can redraw it.
  constexpr size_t kMaxName = 40;
  std::string name = current_;
  if (name.size() > kMaxName) {
    // A 50-byte name is cut at byte 37, or earlier if that byte continues a UTF-8 character, so no
    // character is split and the dots bring it to 40 bytes at most.
    size_t cut = kMaxName - 3;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;  // UTF-8
    name = name.substr(0, cut) + "...";
  }
  std::fprintf(stderr, "\r\033[K%zu/%zu  %s  %.1f s", done_, total_, name.c_str(), elapsed);
  std::fflush(stderr);
}

void Progress::ClearLocked() {
  if (live_) std::fputs("\r\033[K", stderr);
}

}  // namespace quelvane
