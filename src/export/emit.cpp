// SPDX-License-Identifier: MIT
#include "export/emit.h"

#include "export/c_header.h"
#include "export/compatible_bmp.h"
#include <unistd.h>

#include <optional>
#include <stdexcept>

#include "files/output_file.h"

namespace quelvane {

std::string_view OutputExtension(EmitForm form) {
  switch (form) {
    case EmitForm::Raw: return "raw";
    case EmitForm::C: return "h";
    case EmitForm::Bin: return "bin";
    case EmitForm::Bmp: break;
  }
  return "bmp";
}

void OpenOutput(const std::string& path, std::optional<OutputFile>& file) {
  if (path == kStandardOutput) {
    file.emplace(STDOUT_FILENO, "standard output");
  } else {
    file.emplace(path);
  }
}

void Emit(const C16DIB& image, int32_t layout, int32_t dither, const std::string& path,
          const EmitOptions& options, std::span<const uint8_t> alpha) {
  if (options.form == EmitForm::Bin) throw std::invalid_argument("an LVGL image file needs its framework");
  std::optional<OutputFile> file;
  OpenOutput(path, file);
  switch (options.form) {
    case EmitForm::Bmp:
      if (options.bmpHeader == BmpHeader::Compatible) {
        WriteCompatibleBmp(image, *file);
      } else {
        image.SaveBmpToFile(*file);
      }
      return;
    case EmitForm::Raw: {
      // Row by row, so that the words are never copied whole.
      off_t size = 0;
      ForEachTargetPiece(image, layout, alpha, options.rows, options.byteOrder, [&](std::span<const uint8_t> bytes) {
        file->Write(bytes);
        size += static_cast<off_t>(bytes.size());
      });
      file->Commit(size);
      return;
    }
    case EmitForm::Bin:
      return;
    case EmitForm::C: {
      const CHeaderOptions c{options.name.empty() ? CIdentifierFromPath(path) : options.name,
                             options.rows, options.byteOrder, options.bytes, layout, dither, options.cTarget};
      off_t size = 0;
      WriteCHeader(image, c, [&](std::string_view text) {
        file->Write({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
        size += static_cast<off_t>(text.size());
      });
      file->Commit(size);
      return;
    }
  }
}

}  // namespace quelvane
