#include "cli/compare_command.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "cli/conversion_road.h"
#include "cli/file_checks.h"
#include "images/pixel_formats.h"
#include "metrics/error_stats.h"
#include "platform/messages.h"

namespace quelvane {
namespace {

struct Row {
  int32_t format;
  int32_t dither;
  double medianMs;
  ErrorStats error;
  std::string saved;
};

double MedianMs(const C24DIB& picture, C16DIB& image, int32_t repeat) {
  std::vector<double> ms;
  for (int32_t i = 0; i < repeat; ++i) {
    const auto start = std::chrono::steady_clock::now();
    image.CreateFrom24DIB(picture);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  std::sort(ms.begin(), ms.end());
  const size_t mid = ms.size() / 2;
  return ms.size() % 2 == 1 ? ms[mid] : (ms[mid - 1] + ms[mid]) / 2;
}

std::string SavePath(const CompareRequest& request, int32_t format, int32_t dither) {
  const std::string stem = std::filesystem::path(request.input).stem().string();
  const std::string name = stem + "_" + std::string(kPixelFormats[format].name) + "_" +
                           std::string(kDitherModes[dither].keyword) + ".bmp";
  return (std::filesystem::path(request.saveDir) / name).string();
}

Row Measure(const CompareRequest& request, const C24DIB& picture, int32_t format, int32_t dither) {
  C16DIB image;
  // The first conversion is the warm-up: it leaves the words that are measured and saved.
  if (!ConvertPicture(picture, format, dither, image)) {
    throw std::runtime_error(PrintableName(request.input) + ": no memory for its 16-bit image");
  }
  Row row{format, dither, MedianMs(picture, image, request.repeat),
          MeasureError(picture, image, kPixelFormats[format]), {}};
  if (!request.saveDir.empty()) {
    row.saved = SavePath(request, format, dither);
    if (const std::optional<FileId> id = IdOf(row.saved); id && id == IdOf(request.input)) {
      throw std::runtime_error(PrintableName(row.saved) + ": is the input itself, not replaced");
    }
    image.SaveBmpToFile(row.saved);
  }
  return row;
}

std::string PsnrText(double psnr, const char* format) {
  if (std::isinf(psnr)) return "inf";
  char text[32];
  std::snprintf(text, sizeof text, format, psnr);
  return text;
}

void PrintTable(const CompareRequest& request, const C24DIB& picture, const std::vector<Row>& rows) {
  std::printf("%s: %d x %d pixels; time: median of %d conversions after one warm-up\n",
              PrintableName(request.input).c_str(), picture.Width(), picture.Height(), request.repeat);
  std::printf("%-9s %-10s %9s %8s %7s %7s %7s %4s\n", "layout", "dither", "time ms", "PSNR dB",
              "mean R", "mean G", "mean B", "max");
  for (const Row& r : rows) {
    std::printf("%-9s %-10s %9.3f %8s %+7.2f %+7.2f %+7.2f %4d\n",
                std::string(kPixelFormats[r.format].name).c_str(),
                std::string(kDitherModes[r.dither].keyword).c_str(), r.medianMs,
                PsnrText(r.error.psnr, "%.2f").c_str(), r.error.meanError[0],
                r.error.meanError[1], r.error.meanError[2], r.error.maxError);
  }
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

void PrintJson(const CompareRequest& request, const C24DIB& picture, const std::vector<Row>& rows) {
  std::printf("{\"file\": %s, \"width\": %d, \"height\": %d, \"repeat\": %d, \"results\": [\n",
              JsonString(request.input).c_str(), picture.Width(), picture.Height(), request.repeat);
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    // JSON has no infinity: an exact result has a PSNR of null.
    std::printf("  {\"layout\": %s, \"format\": %d, \"dither\": %s, \"dither_code\": %d, "
                "\"ms\": %.3f, \"psnr_db\": %s, \"mean_error\": [%.4f, %.4f, %.4f], "
                "\"max_error\": %d%s%s}%s\n",
                JsonString(kPixelFormats[r.format].name).c_str(), r.format,
                JsonString(kDitherModes[r.dither].keyword).c_str(), r.dither, r.medianMs,
                std::isinf(r.error.psnr) ? "null" : PsnrText(r.error.psnr, "%.4f").c_str(),
                r.error.meanError[0], r.error.meanError[1], r.error.meanError[2],
                r.error.maxError, r.saved.empty() ? "" : ", \"saved\": ",
                r.saved.empty() ? "" : JsonString(r.saved).c_str(),
                i + 1 == rows.size() ? "" : ",");
  }
  std::printf("]}\n");
}

}  // namespace

int RunCompare(const CompareRequest& request) {
  try {
    if (!request.saveDir.empty()) {
      if (const std::string problem = FolderProblem(request.saveDir); !problem.empty()) {
        throw std::runtime_error(problem);
      }
    }
    C24DIB picture;
    LoadSourcePicture(request.input, picture);
    std::vector<Row> rows;
    for (int32_t format = 0; format < kFormatCount; ++format) {
      for (int32_t dither = 0; dither < kDitherCount; ++dither) {
        rows.push_back(Measure(request, picture, format, dither));
      }
    }
    if (request.json) {
      PrintJson(request, picture, rows);
    } else {
      PrintTable(request, picture, rows);
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quelvane-cli: %s\n", e.what());
    return 1;
  }
}

}  // namespace quelvane
