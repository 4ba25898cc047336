#include "export/framework_emit.h"

#include <optional>
#include <stdexcept>

#include "files/output_file.h"
#include "images/pixel_formats.h"
#include "images/target_layouts.h"

namespace quelvane {
namespace {

// What the C file's comment says of how the image was made.
std::string Note(int32_t layout, int32_t dither, LvglCompression compression) {
  std::string note = "layout " + std::string(kTargetLayouts[static_cast<size_t>(layout)].name) + ", dither " +
                     std::string(kConversionModes[static_cast<size_t>(dither)].keyword);
  if (compression == LvglCompression::Rle) note += ", LVGL's RLE";
  if (compression == LvglCompression::Lz4) note += ", LZ4";
  return note;
}

}  // namespace

std::optional<LvglVersion> LvglOf(Framework framework) {
  switch (framework) {
    case Framework::Lvgl8: return LvglVersion::V8;
    case Framework::Lvgl9: return LvglVersion::V9;
    case Framework::None: break;
  }
  return std::nullopt;
}

std::vector<uint8_t> FrameworkBytes(const C16DIB& image, int32_t layout, int32_t dither, const EmitOptions& emit,
                                    const FrameworkOptions& framework, std::span<const uint8_t> alpha,
                                    const std::string& name) {
  const std::optional<LvglVersion> version = LvglOf(framework.framework);
  if (!version) throw std::invalid_argument("no framework");
  if (const std::string problem = LvglProblem(*version, layout, emit.byteOrder, framework.compression, image.Width(),
                                              image.Height());
      !problem.empty()) {
    throw std::runtime_error(problem);
  }
  const LvglImage lvgl = MakeLvglImage(*version, image, layout, alpha, emit.byteOrder, framework.compression);
  if (emit.form == EmitForm::Bin) return LvglBinFile(lvgl);
  std::vector<uint8_t> text;
  WriteLvglC(lvgl, name, Note(layout, dither, framework.compression),
             [&text](std::string_view piece) { text.insert(text.end(), piece.begin(), piece.end()); });
  return text;
}

void EmitFor(const C16DIB& image, int32_t layout, int32_t dither, const std::string& path, const EmitOptions& emit,
             const FrameworkOptions& framework, std::span<const uint8_t> alpha) {
  if (!LvglOf(framework.framework)) {
    Emit(image, layout, dither, path, emit, alpha);
    return;
  }
  const std::vector<uint8_t> bytes = FrameworkBytes(image, layout, dither, emit, framework, alpha,
                                                    emit.name.empty() ? CIdentifierFromPath(path) : emit.name);
  std::optional<OutputFile> file;
  OpenOutput(path, file);
  file->Write(bytes);
  file->Commit(static_cast<off_t>(bytes.size()));
}

}  // namespace quelvane
