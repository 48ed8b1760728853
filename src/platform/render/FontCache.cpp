/*
 * Turns a UTF-8 string into a white SDL surface, using one face for the whole string. Render tries
 * the regular or bold face, asks Provides whether it covers the text, and otherwise moves to the
 * CJK face; Open loads faces on demand. The shared faces carry size and alignment as state, so
 * Render sets both before drawing.
 */
#include "platform/render/FontCache.h"

#include <SDL.h>

#include "platform/core/Log.h"
#include "platform/ui/TextLabel.h"

namespace mg {

namespace {

constexpr const char* kRegularFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kBoldFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr const char* kCjkFont = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

// Whether the face has a glyph for every code point of the UTF-8 text.
bool Provides(TTF_Font* f, const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 1 : c >> 5 == 6 ? 2 : c >> 4 == 14 ? 3 : c >> 3 == 30 ? 4 : 1;
    // Example: é is C3 A9, so n is 2, the lead byte masked with 0x1f gives 3, and 3 << 6 | 0x29 is
    // 0xE9.
    Uint32 cp = n == 1 ? c : c & (0x3f >> (n - 1));
    for (int k = 1; k < n && i + k < s.size(); ++k) cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3f);
    i += n;
    if (cp >= 0x20 && !TTF_GlyphIsProvided32(f, cp)) return false;
  }
  return true;
}

}  // namespace

std::shared_ptr<FontCache> FontCache::Get() {
  static std::weak_ptr<FontCache> shared;
  auto f = shared.lock();
  // The static reference is weak, so the fonts close with their last holder and a later call
  // builds a new cache.
  if (!f) shared = f = std::make_shared<FontCache>();
  return f;
}

FontCache::FontCache() { ok_ = TTF_Init() == 0; }

FontCache::~FontCache() {
  for (TTF_Font* f : {regular_, bold_, cjk_})
    if (f) TTF_CloseFont(f);
  if (ok_) TTF_Quit();
}

SDL_Surface* FontCache::Render(Log& log, const std::string& text, int px, bool bold, TextAlign align, int wrapPx) {
  TTF_Font* f = bold ? Open(log, bold_, kBoldFont, bold_tried_) : Open(log, regular_, kRegularFont, regular_tried_);
  if (!f || !Provides(f, text)) {
    if (TTF_Font* c = Open(log, cjk_, kCjkFont, cjk_tried_)) {
      f = c;
      // One face serves both weights, so the style is set every time or the previous text's would
      // stick.
      TTF_SetFontStyle(f, bold ? TTF_STYLE_BOLD : TTF_STYLE_NORMAL);
    }
  }
  if (!f || TTF_SetFontSize(f, px) != 0) return nullptr;
  TTF_SetFontWrappedAlign(f, align == TextAlign::Left    ? TTF_WRAPPED_ALIGN_LEFT
                             : align == TextAlign::Right ? TTF_WRAPPED_ALIGN_RIGHT
                                                         : TTF_WRAPPED_ALIGN_CENTER);
  return TTF_RenderUTF8_Blended_Wrapped(f, text.c_str(), SDL_Color{255, 255, 255, 255}, static_cast<Uint32>(wrapPx));
}

TTF_Font* FontCache::Open(Log& log, TTF_Font*& slot, const char* path, bool& tried) {
  if (!slot && !tried && ok_) {
    // Set before opening, so a missing font is logged once and not retried for each text.
    tried = true;
    slot = TTF_OpenFontIndex(path, 32, 0);
    if (!slot) log.Warning(std::string("render: cannot open font ") + path + " (" + TTF_GetError() + ")");
  }
  return slot;
}

}  // namespace mg
