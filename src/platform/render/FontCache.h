#pragma once
#include <SDL_ttf.h>

#include <memory>
#include <string>

namespace mg {

class Log;
enum class TextAlign;

// The faces texts are drawn in (DejaVu Sans and its bold, with WenQuanYi Micro Hei for what they
// have no glyph for), opened on first use and shared by every renderer of the process. A face
// is resized per text (TTF_SetFontSize): renderers draw a text once and cache the result.
class FontCache {
 public:
  static std::shared_ptr<FontCache> Get();
  FontCache();
  ~FontCache();
  FontCache(const FontCache&) = delete;
  FontCache& operator=(const FontCache&) = delete;

  // White text, lines aligned and wrapped at wrapPx (0: only at newlines); null when no face can
  // draw it. The caller frees the surface.
  SDL_Surface* Render(Log& log, const std::string& text, int px, bool bold, TextAlign align, int wrapPx);

 private:
  TTF_Font* Open(Log& log, TTF_Font*& slot, const char* path, bool& tried);

  bool ok_ = false;
  TTF_Font *regular_ = nullptr, *bold_ = nullptr, *cjk_ = nullptr;
  bool regular_tried_ = false, bold_tried_ = false, cjk_tried_ = false;
};

}  // namespace mg
