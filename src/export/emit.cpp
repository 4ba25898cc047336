#include "export/emit.h"

#include "export/c_header.h"
#include "export/compatible_bmp.h"
#include "files/replacing_file.h"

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
  switch (options.form) {
    case EmitForm::Bmp:
      if (options.bmpHeader == BmpHeader::Compatible) {
        SaveCompatibleBmpToFile(image, path);
      } else {
        image.SaveBmpToFile(path);
      }
      return;
    case EmitForm::Raw: {
      const std::vector<uint8_t> bytes =
          WordBytes(PixelWords(image, options.rows), options.byteOrder);
      WriteFileReplacing(path, bytes);
      return;
    }
    case EmitForm::C: {
      const CHeaderOptions c{options.name.empty() ? CIdentifierFromPath(path) : options.name,
                             options.rows, options.byteOrder, options.bytes, format, dither};
      const std::string text = CHeaderText(image, c);
      const std::span<const uint8_t> bytes{reinterpret_cast<const uint8_t*>(text.data()), text.size()};
      WriteFileReplacing(path, bytes);
      return;
    }
  }
}

}  // namespace quelvane
