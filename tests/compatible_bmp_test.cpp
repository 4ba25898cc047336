// SPDX-License-Identifier: MIT
// The compatible BMP writer on images the window's own file covers too: whatever the image
// holds, the file is exactly as long as its bfSize says.
#include "export/compatible_bmp.h"

#include <gtest/gtest.h>

#include "file_fixtures.h"
#include "platform/little_endian.h"

namespace quelvane {
namespace {

using fixtures::Bytes;
using fixtures::ReadBytes;
using fixtures::ScratchDir;

TEST(SaveCompatibleBmpToFile, TheFileIsAsLongAsItsBfSize) {
  struct Case {
    const char* name;
    int32_t format;
    bool dispose;
    size_t size;
  };
  const Case cases[] = {
      {"3 x 2, Format 1: three masks", 1, false, 66 + 16},
      {"3 x 2, Format 0: no masks", 0, false, 54 + 16},
      // No pixel memory: the block's size is not written as if the pixels were there.
      {"disposed, Format 1", 1, true, 66},
      {"disposed, Format 0", 0, true, 54},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    C16DIB image;
    image.InitializeDib(3, 2);
    image.Format(c.format);
    if (c.dispose) image.Dispose();
    SaveCompatibleBmpToFile(image, dir / "c.bmp");
    const Bytes file = ReadBytes(dir / "c.bmp");
    ASSERT_EQ(file.size(), c.size);
    EXPECT_EQ(ReadLe32(&file[2]), file.size());
    EXPECT_EQ(ReadLe32(&file[34]), file.size() - ReadLe32(&file[10]));  // biSizeImage
  }
}

// The bytes in memory are the bytes of the file, also for an image without pixel memory.
TEST(BmpFileBytes, AreTheFileWritersBytes) {
  ScratchDir dir;
  for (const bool dispose : {false, true}) {
    for (const int32_t format : {0, 1}) {
      for (const BmpHeader form : {BmpHeader::Window, BmpHeader::Compatible}) {
        SCOPED_TRACE(testing::Message() << "dispose " << dispose << ", Format " << format
                                        << (form == BmpHeader::Window ? ", window" : ", compatible"));
        C16DIB image;
        image.InitializeDib(3, 2);
        image.Format(format);
        if (!dispose) image.Pointer()[1] = 0x7C;
        if (dispose) image.Dispose();
        if (form == BmpHeader::Window) {
          image.SaveBmpToFile(dir / "f.bmp");
        } else {
          SaveCompatibleBmpToFile(image, dir / "f.bmp");
        }
        EXPECT_EQ(BmpFileBytes(image, form), ReadBytes(dir / "f.bmp"));
      }
    }
  }
}

}  // namespace
}  // namespace quelvane
