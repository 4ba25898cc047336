// SPDX-License-Identifier: MIT
#include "export/framework_emit.h"

#include <functional>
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

namespace {

// Hands `write` the LVGL form of `image` a piece at a time: the C text is never whole in memory.
void WriteFramework(const C16DIB& image, int32_t layout, int32_t dither, const EmitOptions& emit,
                    const FrameworkOptions& framework, std::span<const uint8_t> alpha, const std::string& name,
                    const std::function<void(std::span<const uint8_t>)>& write) {
  const std::optional<LvglVersion> version = LvglOf(framework.framework);
  if (!version) throw std::invalid_argument("no framework");
  if (const std::string problem = LvglProblem(*version, layout, emit.byteOrder, framework.compression, image.Width(),
                                              image.Height());
      !problem.empty()) {
    throw std::runtime_error(problem);
  }
  const LvglImage lvgl = MakeLvglImage(*version, image, layout, alpha, emit.byteOrder, framework.compression);
  if (emit.form == EmitForm::Bin) {
    write(LvglBinFile(lvgl));
    return;
  }
  WriteLvglC(lvgl, name, Note(layout, dither, framework.compression), [&write](std::string_view piece) {
    write({reinterpret_cast<const uint8_t*>(piece.data()), piece.size()});
  });
}

}  // namespace

std::vector<uint8_t> FrameworkBytes(const C16DIB& image, int32_t layout, int32_t dither, const EmitOptions& emit,
                                    const FrameworkOptions& framework, std::span<const uint8_t> alpha,
                                    const std::string& name) {
  std::vector<uint8_t> bytes;
  WriteFramework(image, layout, dither, emit, framework, alpha, name,
                 [&bytes](std::span<const uint8_t> piece) { bytes.insert(bytes.end(), piece.begin(), piece.end()); });
  return bytes;
}

void EmitFor(const C16DIB& image, int32_t layout, int32_t dither, const std::string& path, const EmitOptions& emit,
             const FrameworkOptions& framework, std::span<const uint8_t> alpha) {
  if (!LvglOf(framework.framework)) {
    Emit(image, layout, dither, path, emit, alpha);
    return;
  }
  std::optional<OutputFile> file;
  OpenOutput(path, file);
  off_t size = 0;
  WriteFramework(image, layout, dither, emit, framework, alpha, emit.name.empty() ? CIdentifierFromPath(path) : emit.name,
                 [&](std::span<const uint8_t> piece) {
                   file->Write(piece);
                   size += static_cast<off_t>(piece.size());
                 });
  file->Commit(size);
}

}  // namespace quelvane
