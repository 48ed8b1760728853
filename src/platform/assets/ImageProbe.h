#pragma once
#include <string>
#include <string_view>

namespace mg {

// What an image's header says about it, read before any decoder touches the bytes.
struct ImageInfo {
  enum Format { Unknown, Png, Jpeg } format = Unknown;
  int width = 0, height = 0;
};

// Reads the PNG header or the JPEG frame header. Unknown format or missing/zero size: format
// Unknown or width/height 0. Never reads past `bytes`.
ImageInfo ProbeImage(std::string_view bytes);

// Why untrusted bytes must not be decoded (not PNG or JPEG, no size, more than `maxPixels`, PNG
// chunks that do not fit the bytes), or empty when they may.
std::string CheckImage(std::string_view bytes, long long maxPixels);

}  // namespace mg
