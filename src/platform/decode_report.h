// SPDX-License-Identifier: MIT
// What the picture decoder met in one file, beside the picture itself.
#pragma once

#include <cstdint>
#include <string>

namespace quelvane {

// What loading and drawing one file met, for the messages of callers that tell more than
// yes or no: why there is no picture, or how much of it could be decoded.
struct DecodeReport {
  enum class Status {
    Whole,        // every pixel decoded
    Partial,      // drawn, but the file was cut short or damaged: `detail` says how
    Failed,       // the header was read, the pixels could not be decoded
    NotAPicture,  // no decoder takes the file
    TooLarge,     // the header declares `width` x `height`, more than the limits allow
    Unreadable,   // the file could not be opened or read: `detail` is the system's reason
  };
  Status status = Status::Whole;
  int64_t width = 0;   // as the header declares them, once it was read
  int64_t height = 0;
  std::string detail;  // the decoder's or the system's own words; may be empty
};

}  // namespace quelvane
