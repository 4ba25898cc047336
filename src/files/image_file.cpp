// SPDX-License-Identifier: MIT
#include "files/image_file.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <span>
#include <stdexcept>

#include "files/output_file.h"
#include "platform/messages.h"

namespace quelvane {

void SaveImageFile(const QImage& image, const std::string& path, const char* format, int quality) {
  // Declared before the buffer, which points to it and must not outlive it.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, format, quality)) {
    throw std::runtime_error(PrintableName(path) + ": the picture could not be encoded as " + format);
  }
  WriteOutputFile(path, std::span(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                  static_cast<size_t>(bytes.size())));
}

}  // namespace quelvane
