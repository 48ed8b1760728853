#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Math.h"

namespace mg {

// Decoded pixels, RGBA8 rows top to bottom.
struct Texture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  // The checked file bytes of an image whose pixels nothing has needed yet (see EnsurePixels).
  std::string encoded;
  std::string name;
  uint64_t id = NextId();
  static uint64_t NextId();
};

struct Sprite {
  std::string name;
  std::shared_ptr<Texture> texture;
  // Size in canvas units (one pixel of the texture is one unit).
  Vec2 size() const { return texture ? Vec2{float(texture->width), float(texture->height)} : Vec2{}; }
};

// The largest image decoded: 4096 x 4096 pixels (64 MiB as RGBA).
constexpr long long kMaxImagePixels = 4096LL * 4096;

// Decodes PNG or JPEG bytes; throws std::runtime_error naming `what` when they are not an image
// or have more than kMaxImagePixels pixels.
std::shared_ptr<Texture> DecodeImage(const std::string& bytes, const std::string& what);
// The same checks, and the size from the header, but the pixels are decoded by EnsurePixels when
// first needed: a run that draws nothing (headless, no screenshot) never inflates an image.
std::shared_ptr<Texture> PrepareImage(std::string bytes, const std::string& what);
// Decodes a prepared texture's pixels once. A body that does not decode throws naming the
// texture, once: the texture then stays without pixels.
void EnsurePixels(Texture& tex);
// Writes RGBA pixels as a PNG file, atomically (temporary file, then rename).
void WritePng(const Texture& tex, const std::string& path);

}  // namespace mg
