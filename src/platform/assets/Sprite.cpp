/*
 * Turns encoded images into RGBA textures through SDL, at once or on demand, and writes textures
 * back as PNG. Both ways in check the header first; the deferred one keeps the encoded bytes until
 * EnsurePixels exchanges them for pixels.
 */
#include "platform/assets/Sprite.h"

#include <SDL.h>
#include <SDL_image.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/assets/ImageProbe.h"

namespace mg {

// The atomic counter starts at 1 and gives threads distinct ids.
uint64_t Texture::NextId() {
  static std::atomic<uint64_t> next{1};
  return next++;
}

namespace {
void CheckBytes(const std::string& bytes, const std::string& what) {
  // Headers are checked before the decoder sees the bytes: a lying chunk length costs nothing.
  if (std::string why = CheckImage(bytes, kMaxImagePixels); !why.empty()) throw std::runtime_error(what + ": " + why);
}

void Decode(Texture& tex, const std::string& bytes) {
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  // The 1 makes SDL_image close `rw`, on failure too.
  SDL_Surface* s = rw ? IMG_Load_RW(rw, 1) : nullptr;
  if (!s) throw std::runtime_error(tex.name + ": not a readable image (" + IMG_GetError() + ")");
  SDL_Surface* c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ABGR8888, 0);
  SDL_FreeSurface(s);
  if (!c) throw std::runtime_error(tex.name + ": cannot convert image (" + SDL_GetError() + ")");
  tex.width = c->w;
  tex.height = c->h;
  tex.rgba.resize(size_t(c->w) * c->h * 4);
  SDL_LockSurface(c);
  // Copied row by row because a surface's pitch may exceed width * 4, while `rgba` has no padding.
  for (int y = 0; y < c->h; ++y)
    std::memcpy(tex.rgba.data() + size_t(y) * c->w * 4, static_cast<uint8_t*>(c->pixels) + size_t(y) * c->pitch, size_t(c->w) * 4);
  SDL_UnlockSurface(c);
  SDL_FreeSurface(c);
}
}  // namespace

std::shared_ptr<Texture> DecodeImage(const std::string& bytes, const std::string& what) {
  CheckBytes(bytes, what);
  auto tex = std::make_shared<Texture>();
  tex->name = what;
  Decode(*tex, bytes);
  return tex;
}

std::shared_ptr<Texture> PrepareImage(std::string bytes, const std::string& what) {
  CheckBytes(bytes, what);
  // The size must be read before `bytes` is moved away.
  ImageInfo info = ProbeImage(bytes);
  auto tex = std::make_shared<Texture>();
  tex->name = what;
  tex->width = info.width;
  tex->height = info.height;
  tex->encoded = std::move(bytes);
  return tex;
}

void EnsurePixels(Texture& tex) {
  if (tex.encoded.empty()) return;
  // Emptied before decoding, so a failed texture returns early next time instead of throwing
  // again.
  std::string bytes = std::move(tex.encoded);
  tex.encoded.clear();
  Decode(tex, bytes);
}

void WritePng(const Texture& tex, const std::string& path) {
  // The surface borrows the texture's pixels, so they must be decoded already and outlive it.
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(tex.rgba.data()), tex.width, tex.height, 32,
                                                      tex.width * 4, SDL_PIXELFORMAT_ABGR8888);
  if (!s) throw std::runtime_error(path + ": " + SDL_GetError());
  std::string tmp = path + ".tmp";
  int rc = IMG_SavePNG(s, tmp.c_str());
  SDL_FreeSurface(s);
  // Whichever step fails, the temporary file is removed.
  if (rc != 0 || std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    throw std::runtime_error(path + ": cannot write PNG (" + IMG_GetError() + ")");
  }
}

}  // namespace mg
