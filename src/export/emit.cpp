#include "export/emit.h"

#include "export/c_header.h"
#include "export/compatible_bmp.h"
#include <unistd.h>

#include <optional>

#include "files/output_file.h"

namespace quelvane {

std::string_view OutputExtension(EmitForm form) {
  switch (form) {
    case EmitForm::Raw: return "raw";
    case EmitForm::C: return "h";
    case EmitForm::Bmp: break;
  }
  return "bmp";
}

void Emit(const C16DIB& image, int32_t format, int32_t dither, const std::string& path,
          const EmitOptions& options) {
  std::optional<OutputFile> file;
  if (path == kStandardOutput) {
    file.emplace(STDOUT_FILENO, "standard output");
  } else {
    file.emplace(path);
  }
  const auto writeAll = [&file](std::span<const uint8_t> bytes) {
    file->Write(bytes);
    file->Commit(static_cast<off_t>(bytes.size()));
  };
  switch (options.form) {
    case EmitForm::Bmp:
      if (options.bmpHeader == BmpHeader::Compatible) {
        WriteCompatibleBmp(image, *file);
      } else {
        image.SaveBmpToFile(*file);
      }
      return;
    case EmitForm::Raw:
      writeAll(WordBytes(PixelWords(image, options.rows), options.byteOrder));
      return;
    case EmitForm::C: {
      const CHeaderOptions c{options.name.empty() ? CIdentifierFromPath(path) : options.name,
                             options.rows, options.byteOrder, options.bytes, format, dither};
      const std::string text = CHeaderText(image, c);
      writeAll({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
      return;
    }
  }
}

}  // namespace quelvane
