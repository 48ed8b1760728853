/*
 * Reads an image's format and size straight from its bytes and decides whether it may be decoded,
 * without decoding it. CheckImage takes the size from ProbeImage, compares it with the caller's
 * pixel limit and then walks the PNG chunks. Numbers are read big-endian, as both formats store
 * them.
 */
#include "platform/assets/ImageProbe.h"

#include <cstdint>

namespace mg {

namespace {
// The caller must make sure four bytes exist at `at`. The uint8_t casts matter where char is
// signed: 0x89 would otherwise sign-extend and fill the upper bits.
uint32_t Be32(std::string_view b, size_t at) {
  return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
         uint32_t(uint8_t(b[at + 3]));
}
uint32_t Be16(std::string_view b, size_t at) { return uint32_t(uint8_t(b[at])) << 8 | uint32_t(uint8_t(b[at + 1])); }
}  // namespace

ImageInfo ProbeImage(std::string_view b) {
  ImageInfo info;
  static constexpr char kPng[] = "\x89PNG\r\n\x1a\n";
  if (b.size() >= 8 && b.substr(0, 8) == std::string_view(kPng, 8)) {
    info.format = ImageInfo::Png;
    // The first chunk must be IHDR: length 13, then width and height.
    if (b.size() >= 24 && Be32(b, 8) == 13 && b.substr(12, 4) == "IHDR") {
      uint32_t w = Be32(b, 16), h = Be32(b, 20);
      if (w <= 0x7fffffff && h <= 0x7fffffff) info.width = int(w), info.height = int(h);
    }
    return info;
  }
  if (b.size() >= 3 && uint8_t(b[0]) == 0xFF && uint8_t(b[1]) == 0xD8 && uint8_t(b[2]) == 0xFF) {
    info.format = ImageInfo::Jpeg;
    size_t i = 2;
    while (i + 4 <= b.size()) {
      if (uint8_t(b[i]) != 0xFF) return info;  // lost sync: no size
      uint8_t marker = uint8_t(b[i + 1]);
      if (marker == 0xFF) {  // fill byte
        ++i;
        continue;
      }
      if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
        i += 2;
        continue;
      }
      if (marker == 0xD9 || marker == 0xDA) return info;  // image data before any frame header
      uint32_t len = Be16(b, i + 2);
      if (len < 2) return info;
      // C4, C8 and CC lie in the frame header range but do not start a frame, so they carry no
      // size.
      bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
      if (sof) {
        if (len < 7 || i + 9 > b.size()) return info;
        info.height = int(Be16(b, i + 5));
        info.width = int(Be16(b, i + 7));
        return info;
      }
      // The length counts its own two bytes but not the marker: a length of 16 moves on by 18.
      i += 2 + len;
    }
  }
  return info;
}

std::string CheckImage(std::string_view bytes, long long maxPixels) {
  ImageInfo info = ProbeImage(bytes);
  if (info.format == ImageInfo::Unknown) return "not a PNG or JPEG image";
  if (info.width <= 0 || info.height <= 0) return "image header without a valid size";
  // Widened before multiplying, since 65535x65535 overflows a 32-bit int.
  if (static_cast<long long>(info.width) * info.height > maxPixels)
    return "image too large (" + std::to_string(info.width) + "x" + std::to_string(info.height) + ")";
  if (info.format == ImageInfo::Png) {
    // The PNG reader spends seconds skipping a chunk that claims gigabytes: walk the chunks first.
    size_t at = 8;
    for (;;) {
      if (at + 12 > bytes.size()) return "damaged PNG (no end chunk)";
      uint32_t len = Be32(bytes, at);
      // A chunk has 12 bytes around its data. The test above keeps this subtraction from wrapping
      // below zero.
      if (len > bytes.size() - at - 12) return "damaged PNG (a chunk runs past the end)";
      bool end = bytes.substr(at + 4, 4) == "IEND";
      at += 12 + size_t(len);
      if (end) break;
    }
  }
  return {};
}

}  // namespace mg
