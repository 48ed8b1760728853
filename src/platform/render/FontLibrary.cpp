// The font renderer is opened when the first text is drawn (a window or a screenshot); a
// headless run that draws nothing never loads it and its shaping libraries.
#include <SDL.h>
#include <SDL_ttf.h>

#include "platform/core/LazyLibrary.h"

namespace {
constexpr mg::LazyLibrary kTtf("libSDL2_ttf-2.0.so.0");

int Missing() { return SDL_SetError("cannot load %s", kTtf.soname()); }
}  // namespace

MG_LAZY_FORWARD(kTtf, int, TTF_Init, (void), (), Missing())
MG_LAZY_FORWARD(kTtf, void, TTF_Quit, (void), (), void())
MG_LAZY_FORWARD(kTtf, TTF_Font*, TTF_OpenFontIndex, (const char* file, int ptsize, long index), (file, ptsize, index),
                (Missing(), nullptr))
MG_LAZY_FORWARD(kTtf, void, TTF_CloseFont, (TTF_Font * font), (font), void())
MG_LAZY_FORWARD(kTtf, int, TTF_GlyphIsProvided32, (TTF_Font * font, Uint32 ch), (font, ch), 0)
MG_LAZY_FORWARD(kTtf, int, TTF_SetFontSize, (TTF_Font * font, int ptsize), (font, ptsize), -1)
MG_LAZY_FORWARD(kTtf, void, TTF_SetFontStyle, (TTF_Font * font, int style), (font, style), void())
MG_LAZY_FORWARD(kTtf, void, TTF_SetFontWrappedAlign, (TTF_Font * font, int align), (font, align), void())
MG_LAZY_FORWARD(kTtf, SDL_Surface*, TTF_RenderUTF8_Blended_Wrapped, (TTF_Font * font, const char* text, SDL_Color fg, Uint32 wrapLength),
                (font, text, fg, wrapLength), (Missing(), nullptr))
