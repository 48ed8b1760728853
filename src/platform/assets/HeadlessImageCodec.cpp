// Images in a build without SDL: checked and sized from their headers, never decoded. Nothing
// draws pixels there (a mobile host renders with its own decoder), and an undecoded image
// keeps the untrusted bytes away from any decoder.
#include <atomic>
#include <stdexcept>

#include "platform/assets/Sprite.h"
#include "platform/assets/ImageProbe.h"

namespace mg {

uint64_t Texture::NextId() {
  static std::atomic<uint64_t> next{1};
  return next++;
}

std::shared_ptr<Texture> DecodeImage(const std::string& bytes, const std::string& what) {
  if (std::string why = CheckImage(bytes, 8192LL * 8192); !why.empty()) throw std::runtime_error(what + ": " + why);
  ImageInfo info = ProbeImage(bytes);
  auto tex = std::make_shared<Texture>();
  tex->width = info.width;
  tex->height = info.height;
  tex->name = what;
  return tex;
}

std::shared_ptr<Texture> PrepareImage(std::string bytes, const std::string& what) { return DecodeImage(bytes, what); }

void EnsurePixels(Texture&) {}

void WritePng(const Texture&, const std::string& path) {
  throw std::runtime_error(path + ": this build has no image encoder (built without SDL)");
}

}  // namespace mg
