/*
 * Tests how image headers are probed for format and size, and how whole images are checked before
 * decoding. Two helpers build minimal byte strings, which the tests then cut short, extend or give
 * extreme sizes. A probe that recognises the format but finds no usable size reports 0x0, while
 * the check answers with an empty string or a reason.
 */
#include <gtest/gtest.h>

#include "platform/assets/ImageProbe.h"

namespace mg {
namespace {

std::string Png(uint32_t w, uint32_t h) {
  // The length is explicit because of the zero bytes. Sizes follow in big-endian order, and the
  // header's CRC is left to the caller.
  std::string b("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (uint32_t v : {w, h})
    for (int s = 24; s >= 0; s -= 8) b += char((v >> s) & 0xff);
  return b + std::string("\x08\x06\0\0\0", 5);
}

std::string Jpeg(uint16_t w, uint16_t h, bool withApp0 = true) {
  std::string b("\xff\xd8", 2);
  if (withApp0) b += std::string("\xff\xe0\x00\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 18);
  b += std::string("\xff\xc0\x00\x11\x08", 5);
  // JPEG stores the height before the width.
  b += char(h >> 8), b += char(h & 0xff), b += char(w >> 8), b += char(w & 0xff);
  return b + std::string(12, '\x01');
}

TEST(ImageProbe, ReadsSizesFromHeaders) {
  // Cutting the PNG at 20 bytes leaves the width without the height; cutting the JPEG at 25 stops
  // just before both.
  struct Case {
    std::string bytes;
    ImageInfo::Format format;
    int w, h;
  } cases[] = {
      {Png(3, 2), ImageInfo::Png, 3, 2},
      {Png(0x80000000u, 1), ImageInfo::Png, 0, 0},
      {Png(3, 2).substr(0, 20), ImageInfo::Png, 0, 0},
      {Jpeg(640, 480), ImageInfo::Jpeg, 640, 480},
      {Jpeg(17, 9, false), ImageInfo::Jpeg, 17, 9},
      {Jpeg(640, 480).substr(0, 25), ImageInfo::Jpeg, 0, 0},
      {std::string("\xff\xd8\xff\xda", 4), ImageInfo::Jpeg, 0, 0},
      {std::string("\xff\xd8\xff\xe0\x00\x01", 6), ImageInfo::Jpeg, 0, 0},
      {std::string("\xff\xd8\xff\xe0\xff\xff", 6), ImageInfo::Jpeg, 0, 0},
      {"GIF89a", ImageInfo::Unknown, 0, 0},
      {"", ImageInfo::Unknown, 0, 0},
  };
  for (auto& c : cases) {
    ImageInfo info = ProbeImage(c.bytes);
    EXPECT_EQ(info.format, c.format) << c.bytes.size();
    EXPECT_EQ(info.width, c.w) << c.bytes.size();
    EXPECT_EQ(info.height, c.h) << c.bytes.size();
  }
}

TEST(ImageProbe, ChecksBeforeDecoding) {
  std::string iend("\0\0\0\0IEND\xae\x42\x60\x82", 12);
  std::string png = Png(64, 64) + std::string(4, '\0') + iend;  // IHDR with its CRC, then IEND
  // 64 x 64 is exactly the limit of 4096 pixels; 65 x 64 makes 4160.
  EXPECT_EQ(CheckImage(png, 4096), "");
  EXPECT_EQ(CheckImage(png.substr(0, png.size() - 1), 4096), "damaged PNG (no end chunk)");
  std::string huge = Png(64, 64) + std::string(4, '\0') + "\x78\x78\x78\x78tEXtabc" + iend;
  EXPECT_EQ(CheckImage(huge, 4096), "damaged PNG (a chunk runs past the end)");
  EXPECT_EQ(CheckImage(Png(65, 64), 4096), "image too large (65x64)");
  EXPECT_EQ(CheckImage(Png(0, 64), 4096), "image header without a valid size");
  EXPECT_EQ(CheckImage("BM....", 4096), "not a PNG or JPEG image");
  EXPECT_EQ(CheckImage(Jpeg(65535, 65535), 4096), "image too large (65535x65535)");
}

}  // namespace
}  // namespace mg
