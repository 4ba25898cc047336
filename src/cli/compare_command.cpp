// SPDX-License-Identifier: MIT
#include "cli/compare_command.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "cli/contact_sheet.h"
#include "cli/conversion_road.h"
#include "cli/file_checks.h"
#include "cli/progress.h"
#include "cli/standard_input.h"
#include "export/c_header.h"
#include "export/compatible_bmp.h"
#include "images/pixel_formats.h"
#include "metrics/butteraugli_queue.h"
#include "metrics/error_stats.h"
#include "platform/messages.h"

namespace quelvane {
namespace {

// Everything compare runs, in the order of its table, JSON and sheet: a Combination is a row of
// its table and JSON, a tile of its sheet.
std::vector<Combination> Combinations() { return AllCombinations(); }

std::string LayoutName(const Combination& c) { return std::string(kPixelFormats[c.format].name); }
std::string DitherName(const Combination& c) { return std::string(ModeInfo(c.mode).keyword); }

struct Row {
  Combination what;
  std::optional<size_t> bytes;  // the output's size in the form asked for; nothing where it has none
  double medianMs;
  ErrorStats error;
  std::optional<ButteraugliFigures> butteraugli;
  std::optional<TilePlace> tile;
  std::string saved;
};

// The region that butteraugli and the sheet cover, and whether the user chose it.
struct Coverage {
  PictureRegion region;
  bool chosen;
};

// What one run needs beside the request: the picture and where its region's figures go.
struct Work {
  // Both references must outlive the Work; RunCompare declares the picture before it in the same
  // block.
  const CompareRequest& request;
  const C24DIB& picture;
  // Set whenever butteraugli or a sheet was requested, so code that runs only under one of those
  // conditions dereferences it without a test.
  std::optional<Coverage> coverage;
  // Null when no sheet was requested; the printing code and Measure test this pointer, not the
  // path.
  std::unique_ptr<ContactSheet> sheet;
};

// Converts into the same image again and again, timing each run with a clock that cannot be set
// back. Measure has already converted once into it, so the first run's extra cost stays out of the
// figures. repeat must be at least 1, because an empty list has no middle element.
double MedianMs(const C24DIB& picture, DitherMode mode, C16DIB& image, int32_t repeat) {
  std::vector<double> ms;
  for (int32_t i = 0; i < repeat; ++i) {
    const auto start = std::chrono::steady_clock::now();
    image.CreateFrom24DIB(picture, mode);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  std::sort(ms.begin(), ms.end());
  const size_t mid = ms.size() / 2;
  // Five times give ms[2]; four give the mean of ms[1] and ms[2]. A single slow run therefore
  // hardly moves the result.
  return ms.size() % 2 == 1 ? ms[mid] : (ms[mid - 1] + ms[mid]) / 2;
}

// Joins the input's stem, the layout and the dither: an input of a/photo.jpg gives names that
// start with photo_. RunCompare's check and Measure both build the path here, so the name checked
// is the name written. Inputs that differ only in folder or extension share their names.
std::string SavePath(const CompareRequest& request, const Combination& c) {
  const std::string stem = request.input == kStandardInput
                               ? std::string("stdin")
                               : std::filesystem::path(request.input).stem().string();
  const std::string name = stem + "_" + LayoutName(c) + "_" + DitherName(c) + ".bmp";
  return (std::filesystem::path(request.saveDir) / name).string();
}

std::string RegionText(const PictureRegion& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
         std::to_string(r.height);
}

// The digits argument fills the star in the format: 2.5 with 3 digits gives 2.500. Text longer
// than 31 characters would be cut, not written past the buffer.
std::string Fixed(double value, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

// An exact conversion has an infinite PSNR. C lets printf spell that as inf or infinity, so the
// word is fixed here. The format must hold exactly one conversion, for a double.
std::string PsnrText(double psnr, const char* format) {
  if (std::isinf(psnr)) return "inf";
  char text[32];
  std::snprintf(text, sizeof text, format, psnr);
  return text;
}

// Two lines, or three with butteraugli, which is as many as the contact sheet draws under a tile.
std::vector<std::string> TileLabel(const Row& row) {
  std::vector<std::string> label{
      LayoutName(row.what) + " " + DitherName(row.what),
      Fixed(row.medianMs, 3) + " ms, PSNR " + PsnrText(row.error.psnr, "%.2f") + " dB"};
  if (row.butteraugli) {
    label.push_back("butteraugli max " + Fixed(row.butteraugli->max, 3) + ", 3-norm " +
                    Fixed(row.butteraugli->pnorm3, 3));
  }
  return label;
}

// The size of what convert writes of `image` in `form`, or nothing for a layout the form
// cannot hold.
std::optional<size_t> OutputBytes(const SizedForm& form, const C16DIB& image, const Combination& what) {
  const int32_t dither = static_cast<int32_t>(what.mode);
  if (const std::optional<LvglVersion> lvgl = LvglOf(form.framework.framework)) {
    if (!LvglProblem(*lvgl, what.format, form.options.byteOrder, form.framework.compression, image.Width(),
                     image.Height()).empty()) {
      return std::nullopt;
    }
    return FrameworkBytes(image, what.format, dither, form.options, form.framework, {}, "image").size();
  }
  const size_t pixels = static_cast<size_t>(image.Width()) * static_cast<size_t>(image.Height());
  switch (form.options.form) {
    case EmitForm::Bmp: return BmpFileBytes(image, form.options.bmpHeader).size();
    case EmitForm::Raw: return 2 * pixels;
    case EmitForm::C: {
      CHeaderOptions c{"image", form.options.rows, form.options.byteOrder, form.options.bytes, what.format, dither,
                       form.options.cTarget};
      size_t size = 0;
      WriteCHeader(image, c, [&size](std::string_view piece) { size += piece.size(); });
      return size;
    }
    case EmitForm::Bin: break;
  }
  return std::nullopt;
}

// The sheet's tile of `row`, drawn once its figures are in when it has butteraugli's.
void AddTile(Work& work, Row& row, const C16DIB& image) {
  if (!work.sheet) return;
  row.tile = work.sheet->NextTile();
  work.sheet->AddImage(image, kPixelFormats[row.what.format], TileLabel(row));
}

// Converts, times and measures combination `rows.size()` into a new row of `rows`; its
// butteraugli figures, and then its tile of the sheet, follow through `queue` while the next
// combinations are converted.
void Measure(Work& work, const Combination& what, std::vector<Row>& rows, ButteraugliQueue* queue) {
  const CompareRequest& request = work.request;
  const C24DIB& picture = work.picture;
  const PixelFormat& layout = kPixelFormats[what.format];
  auto image = std::make_shared<C16DIB>();
  // The first conversion is the warm-up: it leaves the words that are measured and saved.
  if (!ConvertPicture(picture, what.format, what.mode, *image)) {
    throw std::runtime_error(ShownInput(request.input) + ": no memory for its 16-bit image");
  }
  Row& row = rows.emplace_back(Row{what, std::nullopt, MedianMs(picture, what.mode, *image, request.repeat),
                                   MeasureError(picture, *image, layout), {}, {}, {}});
  if (request.sized) row.bytes = OutputBytes(*request.sized, *image, what);
  if (!request.saveDir.empty()) {
    row.saved = SavePath(request, what);
    image->SaveBmpToFile(row.saved);
  }
  if (!queue) {
    AddTile(work, row, *image);
    return;
  }
  const size_t index = rows.size() - 1;
  queue->Add(image, layout, [&work, &rows, index, image](ButteraugliFigures& figures) {
               if (!figures.error.empty()) {
                 throw std::runtime_error(ShownInput(work.request.input) + ": " + figures.error);
               }
               rows[index].butteraugli = std::move(figures);
               AddTile(work, rows[index], *image);
             });
}

// Butteraugli's working memory, less the sheet's pixels, four bytes each, so that the whole
// command stays within its bound.
ButteraugliOptions QueueOptions(const Work& work) {
  ButteraugliOptions options;
  options.intensityTarget = work.request.intensityTarget;
  if (work.sheet) options.memoryBytes -= int64_t{4} * work.sheet->Width() * work.sheet->Height();
  return options;
}

// Needs the coverage to be set. A region the user chose is printed bare, even if it spans the
// whole picture; the default one is explained, as the whole picture or as its centre.
std::string CoverageText(const Work& work) {
  const PictureRegion& r = work.coverage->region;
  if (work.coverage->chosen) return RegionText(r);
  if (r.width == work.picture.Width() && r.height == work.picture.Height()) {
    return RegionText(r) + " (the whole picture)";
  }
  return RegionText(r) + " (the picture's centre: at most " +
         std::to_string(kButteraugliMaxPixels) + " pixels; --region picks another)";
}

void PrintTable(const Work& work, const std::vector<Row>& rows) {
  const CompareRequest& request = work.request;
  std::printf("%s: %d x %d pixels; time: median of %d conversions after one warm-up\n",
              ShownInput(request.input).c_str(), work.picture.Width(), work.picture.Height(),
              request.repeat);
  if (request.butteraugli) {
    std::printf("BA: butteraugli distance, max and 3-norm, at %s nits, over the region %s\n",
                IntensityText(request.intensityTarget).c_str(), CoverageText(work).c_str());
  }
  if (request.sized) std::printf("bytes: the size of the output as %s\n", request.sized->label.c_str());
  std::printf("%-9s %-26s %9s %8s %7s %7s %7s %4s", "layout", "dither", "time ms", "PSNR dB",
              "mean R", "mean G", "mean B", "max");
  if (request.butteraugli) std::printf(" %7s %9s", "BA max", "BA 3-norm");
  std::printf(request.sized ? " %10s\n" : "\n", "bytes");
  for (const Row& r : rows) {
    std::printf("%-9s %-26s %9.3f %8s %+7.2f %+7.2f %+7.2f %4d", LayoutName(r.what).c_str(),
                DitherName(r.what).c_str(), r.medianMs, PsnrText(r.error.psnr, "%.2f").c_str(),
                r.error.meanError[0], r.error.meanError[1], r.error.meanError[2],
                r.error.maxError);
    if (r.butteraugli) std::printf(" %7.3f %9.3f", r.butteraugli->max, r.butteraugli->pnorm3);
    if (request.sized) std::printf(" %10s", r.bytes ? std::to_string(*r.bytes).c_str() : "-");
    std::printf("\n");
  }
  if (work.sheet) {
    std::printf("sheet: %s, %d x %d pixels: the region %s zoomed %dx\n",
                PrintableName(request.sheet).c_str(), work.sheet->Width(), work.sheet->Height(),
                RegionText(work.coverage->region).c_str(), request.zoom);
  }
}

// JSON is UTF-8: a name's stray bytes become U+FFFD.
std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : ValidUtf8(text)) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      // A control character becomes a backslash, u and four hex digits: a tab ends in 0009. That
      // is six characters and a terminator, which fit in eight bytes. The unsigned cast in the
      // test keeps UTF-8 bytes from 0x80 up out of this branch where char is signed.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string JsonPlace(const TilePlace& place) {
  char text[32];
  std::snprintf(text, sizeof text, "[%d, %d]", place.x, place.y);
  return text;
}

// The fields a row has only when its option was given, each with its leading comma.
std::string OptionalFields(const Row& r, bool sized) {
  std::string fields;
  if (r.butteraugli) {
    fields += ", \"butteraugli_max\": " + Fixed(r.butteraugli->max, 6) +
              ", \"butteraugli_pnorm3\": " + Fixed(r.butteraugli->pnorm3, 6);
  }
  if (r.tile) fields += ", \"sheet_tile\": " + JsonPlace(*r.tile);
  if (sized) fields += ", \"bytes\": " + (r.bytes ? std::to_string(*r.bytes) : std::string("null"));
  if (!r.saved.empty()) fields += ", \"saved\": " + JsonString(r.saved);
  return fields;
}

void PrintJson(const Work& work, const TilePlace& original, const std::vector<Row>& rows) {
  const CompareRequest& request = work.request;
  std::printf("{\"file\": %s, \"width\": %d, \"height\": %d, \"repeat\": %d, ",
              JsonString(request.input).c_str(), work.picture.Width(), work.picture.Height(),
              request.repeat);
  if (work.coverage) {
    const PictureRegion& r = work.coverage->region;
    std::printf("\"region\": {\"x\": %d, \"y\": %d, \"width\": %d, \"height\": %d, "
                "\"default\": %s}, ",
                r.x, r.y, r.width, r.height, work.coverage->chosen ? "false" : "true");
  }
  if (request.butteraugli) {
    std::printf("\"intensity_target\": %s, ", IntensityText(request.intensityTarget).c_str());
  }
  if (work.sheet) {
    std::printf("\"sheet\": {\"file\": %s, \"width\": %d, \"height\": %d, \"zoom\": %d, "
                "\"tile_width\": %d, \"tile_height\": %d, \"original\": %s}, ",
                JsonString(request.sheet).c_str(), work.sheet->Width(), work.sheet->Height(),
                request.zoom, work.sheet->TileWidth(), work.sheet->TileHeight(),
                JsonPlace(original).c_str());
  }
  std::printf("\"results\": [\n");
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    // JSON has no infinity: an exact result has a PSNR of null. A further mode has no code.
    const int32_t code = static_cast<int32_t>(r.what.mode);
    std::printf("  {\"layout\": %s, \"format\": %d, \"dither\": %s, \"dither_code\": %s, "
                "\"ms\": %.3f, \"psnr_db\": %s, \"mean_error\": [%.4f, %.4f, %.4f], "
                "\"max_error\": %d%s}%s\n",
                JsonString(LayoutName(r.what)).c_str(), r.what.format,
                JsonString(DitherName(r.what)).c_str(),
                code < kDitherCount ? std::to_string(code).c_str() : "null", r.medianMs,
                std::isinf(r.error.psnr) ? "null" : PsnrText(r.error.psnr, "%.4f").c_str(),
                r.error.meanError[0], r.error.meanError[1], r.error.meanError[2],
                r.error.maxError, OptionalFields(r, request.sized.has_value()).c_str(), i + 1 == rows.size() ? "" : ",");
  }
  std::printf("]}\n");
}

// Why the sheet cannot draw `region` of a width x height picture, or "": any region inside
// the picture. (ParseRegion and DefaultButteraugliRegion give no empty or negative one.)
std::string SheetRegionProblem(const PictureRegion& region, int32_t width, int32_t height) {
  if (int64_t{region.x} + region.width <= width && int64_t{region.y} + region.height <= height) return {};
  return "region " + RegionText(region) + " reaches outside the " + std::to_string(width) + " x " +
         std::to_string(height) + " picture";
}

// The checks that need the picture, made before any conversion so that nothing is half done.
void CheckOutputs(const CompareRequest& request, const Work& work) {
  if (work.coverage) {
    // With butteraugli, the sheet's labels carry its figures of the same region.
    const int32_t width = work.picture.Width(), height = work.picture.Height();
    if (const std::string problem = request.butteraugli
                                        ? RegionProblem(work.coverage->region, width, height)
                                        : SheetRegionProblem(work.coverage->region, width, height);
        !problem.empty()) {
      throw std::runtime_error(ShownInput(request.input) + ": " + problem);
    }
  }
  if (!request.sheet.empty()) {
    const int32_t tiles = static_cast<int32_t>(Combinations().size()) + 1;
    if (const std::string problem = ContactSheet::SizeProblem(work.coverage->region,
                                                              request.zoom, tiles);
        !problem.empty()) {
      throw std::runtime_error(PrintableName(request.sheet) + ": " + problem);
    }
  }
}

}  // namespace

std::optional<double> ParseIntensity(std::string_view text) {
  double nits = 0;
  const char* end = text.data() + text.size();
  // from_chars takes "inf" and "nan", which IntensityProblem refuses.
  const auto [stop, error] = std::from_chars(text.data(), end, nits, std::chars_format::fixed);
  if (text.empty() || error != std::errc() || stop != end || !IntensityProblem(nits).empty()) {
    return std::nullopt;
  }
  return nits;
}

// Reads four numbers in one pass, with a comma before each but the first. 10,0,64,48 gives x 10, y
// 0, width 64 and height 48; 1,2,3 fails for want of a fourth, and a trailing space fails the
// final test. Whether the region fits the picture is checked later, in CheckOutputs.
std::optional<PictureRegion> ParseRegion(std::string_view text) {
  int32_t values[4];
  const char* at = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 4; ++i) {
    // The end is tested before each read, since a string_view need not be followed by a
    // terminator. The increment steps over the comma just compared.
    if (i > 0 && (at == end || *at++ != ',')) return std::nullopt;
    // from_chars takes a leading minus; a region has none.
    if (at == end || *at < '0' || *at > '9') return std::nullopt;
    // Stops at the first character that is not a digit. A number above 2147483647 sets the error
    // and is refused instead of wrapping.
    const auto [next, error] = std::from_chars(at, end, values[i]);
    if (error != std::errc()) return std::nullopt;
    at = next;
  }
  // x and y may be 0, but a region without width or height covers nothing.
  if (at != end || values[2] == 0 || values[3] == 0) return std::nullopt;
  return PictureRegion{values[0], values[1], values[2], values[3]};
}

int RunCompare(const CompareRequest& request) {
  try {
    if (!request.saveDir.empty()) {
      if (const std::string problem = FolderProblem(request.saveDir); !problem.empty()) {
        throw std::runtime_error(problem);
      }
      // Before anything is converted or written.
      const std::optional<FileId> input = IdOf(InputFile(request.input));
      for (const Combination& c : Combinations()) {
        const std::string saved = SavePath(request, c);
        if (input && IdOf(saved) == input) {
          throw std::runtime_error(PrintableName(saved) + ": is the input itself, not replaced");
        }
      }
    }
    if (!request.sheet.empty()) {
      const std::filesystem::path folder = std::filesystem::path(request.sheet).parent_path();
      if (const std::string problem = FolderProblem(folder.empty() ? "." : folder.string());
          !problem.empty()) {
        throw std::runtime_error(problem);
      }
      if (const std::optional<FileId> id = IdOf(request.sheet);
          id && id == IdOf(InputFile(request.input))) {
        throw std::runtime_error(PrintableName(request.sheet) +
                                 ": is the input itself, not replaced");
      }
    }
    C24DIB picture;
    if (const std::string warning = LoadSourcePicture(request.input, picture, request.background);
        !warning.empty()) {
      Warn(warning);
    }
    Work work{request, picture, std::nullopt, nullptr};
    if (request.butteraugli || !request.sheet.empty()) {
      work.coverage = request.region
                          ? Coverage{*request.region, true}
                          : Coverage{DefaultButteraugliRegion(picture.Width(), picture.Height()),
                                     false};
    }
    CheckOutputs(request, work);

    const std::vector<Combination> combinations = Combinations();
    TilePlace original{};
    if (!request.sheet.empty()) {
      work.sheet = std::make_unique<ContactSheet>(work.coverage->region, request.zoom,
                                                  static_cast<int32_t>(combinations.size()) + 1);
      original = work.sheet->NextTile();
      work.sheet->AddPicture(picture, {"original, " + std::to_string(picture.Width()) + " x " +
                                           std::to_string(picture.Height()),
                                       "region " + RegionText(work.coverage->region),
                                       "zoom " + std::to_string(request.zoom) + "x"});
    }
    Progress progress(combinations.size(), ::isatty(STDERR_FILENO) == 1);
    // Rows stay where they are while their figures come in.
    std::vector<Row> rows;
    rows.reserve(combinations.size());
    std::optional<ButteraugliQueue> queue;
    if (request.butteraugli) queue.emplace(picture, work.coverage->region, QueueOptions(work));
    try {
      for (const Combination& c : combinations) {
        progress.Started(LayoutName(c) + " " + DitherName(c));
        Measure(work, c, rows, queue ? &*queue : nullptr);
        progress.Finished();
      }
      if (queue) queue->Finish();
    } catch (...) {
      progress.End();
      throw;
    }
    progress.End();
    if (work.sheet) work.sheet->Save(request.sheet);
    if (request.json) {
      PrintJson(work, original, rows);
    } else {
      PrintTable(work, rows);
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quelvane-cli: %s\n", e.what());
    return 1;
  }
}

}  // namespace quelvane
