// SPDX-License-Identifier: MIT
#include "cli/info_command.h"

#include <cstdio>
#include <stdexcept>

#include "cli/conversion_road.h"
#include "cli/file_checks.h"
#include "cli/memory_budget.h"
#include "cli/standard_input.h"
#include "files/bmp_header.h"
#include "images/c16dib.h"
#include "images/c24dib.h"

namespace quelvane {
namespace {

const char* CompressionName(uint32_t compression) {
  switch (compression) {
    case 0: return "BI_RGB";
    case 1: return "BI_RLE8";
    case 2: return "BI_RLE4";
    case 3: return "BI_BITFIELDS";
    case 4: return "BI_JPEG";
    case 5: return "BI_PNG";
    case 6: return "BI_ALPHABITFIELDS";
    default: return "unknown";
  }
}

void PrintBmpFields(const BmpHeaders& bmp) {
  const BITMAPINFOHEADER& h = bmp.info.Header;
  std::printf("  bfSize       %u\n", bmp.bfSize);
  std::printf("  bfOffBits    %u\n", bmp.bfOffBits);
  std::printf("  biSize       %u\n", h.biSize);
  std::printf("  width        %d\n", h.biWidth);
  std::printf("  height       %d (%s)\n", h.biHeight, h.biHeight < 0 ? "top-down" : "bottom-up");
  std::printf("  bit count    %u\n", unsigned{h.biBitCount});
  std::printf("  compression  %u (%s)\n", h.biCompression, CompressionName(h.biCompression));
  std::printf("  biSizeImage  %u\n", h.biSizeImage);
  // Only with BI_BITFIELDS are the fields after the header colour masks; with another compression
  // they would be printed as masks without being any.
  if (h.biCompression == BI_BITFIELDS) {
    std::printf("  masks        red 0x%04X  green 0x%04X  blue 0x%04X", bmp.info.RedMask,
                bmp.info.GreenMask, bmp.info.BlueMask);
    // A shorter header ends before the alpha mask, so the field would not be part of it. A 40-byte
    // header followed by three masks prints red, green and blue only.
    if (h.biSize >= sizeof(BitmapInfo)) std::printf("  alpha 0x%04X", bmp.info.AlphaMask);
    std::printf("\n");
  }
}

// The window tries the picture import first and the 16-bit reader only when it refuses. The
// import runs as convert runs it, within the same limits.
void PrintReaders(const std::string& path, const BmpHeaders& bmp) {
  bool imported = false;
  {
    MemoryBudget budget(DefaultMemoryBudget());
    const MemoryBudget::Share share = TakeShareFor(budget, path);
    C24DIB picture;
    DecodeReport report;
    const std::string refusal = ImportRefusal(path, picture, report);
    imported = refusal.empty();
    if (imported) {
      std::printf("picture import: takes it, %d x %d pixels\n", picture.Width(), picture.Height());
    } else {
      std::printf("picture import: refused: %s\n", refusal.c_str());
    }
  }

  const BITMAPINFOHEADER& h = bmp.info.Header;
  if (h.biBitCount != 16) {
    std::printf("16-bit reader:  refuses it (bit count %u, not 16)\n", unsigned{h.biBitCount});
  } else {
    C16DIB image;
    image.LoadPictureFormFile(path);
    std::printf("16-bit reader:  takes it, %d x %d pixels", image.Width(), image.Height());
    if (image.Pointer() == nullptr) {
      std::printf(", which it cannot hold\n");
    } else if (const std::optional<int32_t> start = Bmp16PixelStart(h.biCompression)) {
      std::printf(", words from byte %d", *start);
      // Files of other writers may put the pixels elsewhere; the reader does not look.
      if (bmp.bfType == kBmpSignature && bmp.bfOffBits != static_cast<uint32_t>(*start)) {
        std::printf(" (the file's pixels begin at byte %u)", bmp.bfOffBits);
      }
      std::printf("\n");
    } else {
      std::printf(", but reads no pixels (compression %u)\n", h.biCompression);
    }
  }
  std::printf("the window:     %s\n", imported               ? "shows the picture import's picture"
                                      : h.biBitCount == 16 ? "shows the 16-bit reader's image"
                                                           : "shows nothing new");
}

}  // namespace

int RunInfo(const std::string& input) {
  try {
    // The headers and both readers each open this path anew, so they need a name that can be read
    // repeatedly. Messages use ShownInput with the original argument instead.
    const std::string path = InputFile(input);
    if (const std::string problem = ReadProblem(path); !problem.empty()) {
      throw std::runtime_error(problem);
    }
    const BmpHeaders bmp = ReadBmpHeaders(path);
    if (bmp.bfType == kBmpSignature) {
      std::printf("%s: BMP file of %llu bytes\n", ShownInput(input).c_str(),
                  static_cast<unsigned long long>(bmp.fileSize));
      PrintBmpFields(bmp);
    } else {
      std::printf("%s: not a BMP file, %llu bytes\n", ShownInput(input).c_str(),
                  static_cast<unsigned long long>(bmp.fileSize));
    }
    PrintReaders(path, bmp);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quelvane-cli: %s\n", e.what());
    return 1;
  }
}

}  // namespace quelvane
