// SPDX-License-Identifier: MIT
#include "platform/messages.h"

#include <cerrno>
#include <cstdio>
#include <mutex>

namespace quelvane {
namespace {

// Built on first use, as the sink is, so a Warn during another file's static initialisation finds
// it ready.
std::mutex& Lock() {
  static std::mutex mutex;
  return mutex;
}
bool quiet = false;
std::function<void(const std::string&)>& Sink() {
  static std::function<void(const std::string&)> sink;
  return sink;
}

// The length of the well-formed UTF-8 sequence at the start of `s`, or 0 for a stray byte
// (overlong forms, surrogates and code points past U+10FFFF count as stray).
size_t Utf8Length(std::string_view s) {
  // Needs a non-empty `s`, which both callers' loops ensure.
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  size_t n = 0;
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) low = 0xA0;
    // ED A0 80 would encode the surrogate U+D800, hence the lower ceiling.
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The size test comes first so that b(1) stays inside `s`; a sequence cut off by the end counts
  // as stray.
  if (s.size() < n || b(1) < low || b(1) > high) return 0;
  for (size_t i = 2; i < n; ++i) {
    if (b(i) < 0x80 || b(i) > 0xBF) return 0;
  }
  return n;
}

void AppendHex(std::string& out, unsigned char byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += "\\x";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 15];
}

}  // namespace

std::string PrintableName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  while (!name.empty()) {
    const unsigned char c = static_cast<unsigned char>(name[0]);
    const size_t n = Utf8Length(name);
    // Doubling the backslash keeps a name that really contains \n as two characters distinct from
    // one with a line break.
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      AppendHex(out, c);
    } else if (n == 0 || (n == 2 && c == 0xC2 && static_cast<unsigned char>(name[1]) < 0xA0)) {
      // A stray byte, or a C1 control (U+0080 to U+009F), which some terminals obey.
      for (size_t i = 0; i < (n == 0 ? 1 : n); ++i) AppendHex(out, static_cast<unsigned char>(name[i]));
    } else {
      out.append(name.substr(0, n));
    }
    // Stepping by n alone would loop forever on a stray byte.
    name.remove_prefix(n == 0 ? 1 : n);
  }
  return out;
}

std::string ValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const size_t n = Utf8Length(text);
    out.append(n == 0 ? std::string_view("\xEF\xBF\xBD") : text.substr(0, n));
    text.remove_prefix(n == 0 ? 1 : n);
  }
  return out;
}

void Warn(const std::string& line) {
  const std::lock_guard lock(Lock());
  if (quiet) return;
  if (Sink()) {
    // The sink runs with the lock held, so it must not call Warn or the setters, which would lock
    // the same mutex again.
    Sink()(line);
  } else {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, line.c_str());
  }
}

void SetWarningsQuiet(bool value) {
  const std::lock_guard lock(Lock());
  quiet = value;
}

void SetWarningSink(std::function<void(const std::string&)> sink) {
  // Waits for a Warn in progress, so the old sink is no longer running once this returns.
  const std::lock_guard lock(Lock());
  Sink() = std::move(sink);
}

}  // namespace quelvane
