// The image codecs are opened at the first decode or screenshot, with the format libraries
// they link; a run that shows no image never loads them.
#include <SDL.h>
#include <SDL_image.h>

#include "platform/core/LazyLibrary.h"

namespace {
constexpr mg::LazyLibrary kImage("libSDL2_image-2.0.so.0");

int Missing() { return SDL_SetError("cannot load %s", kImage.soname()); }
}  // namespace

MG_LAZY_FORWARD(kImage, SDL_Surface*, IMG_Load_RW, (SDL_RWops * src, int freesrc), (src, freesrc), (Missing(), nullptr))
MG_LAZY_FORWARD(kImage, int, IMG_SavePNG, (SDL_Surface * surface, const char* file), (surface, file), Missing())
