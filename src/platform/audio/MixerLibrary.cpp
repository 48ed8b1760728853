// The mixer is opened when a window asks for sound (MakeMixerAudioBackend); headless runs never
// load it and the many codec and sound-server libraries it links.
#include <SDL.h>
#include <SDL_mixer.h>

#include "platform/core/LazyLibrary.h"

namespace {
constexpr mg::LazyLibrary kMixer("libSDL2_mixer-2.0.so.0");

// Mix_GetError reads SDL's shared error text, so the factory's "no audio device" message can name
// the library that didn't load.
int Missing() { return SDL_SetError("cannot load %s", kMixer.soname()); }
}  // namespace

// The last argument is the result given when the library can't be used, chosen so that callers
// take their normal failure path. Mix_OpenAudio yields -1 after setting the error text, which
// makes the factory return null; Mix_LoadWAV_RW yields a null chunk.
MG_LAZY_FORWARD(kMixer, int, Mix_Init, (int flags), (flags), 0)
MG_LAZY_FORWARD(kMixer, void, Mix_Quit, (void), (), void())
MG_LAZY_FORWARD(kMixer, int, Mix_OpenAudio, (int frequency, Uint16 format, int channels, int chunksize),
                (frequency, format, channels, chunksize), (Missing(), -1))
MG_LAZY_FORWARD(kMixer, void, Mix_CloseAudio, (void), (), void())
MG_LAZY_FORWARD(kMixer, int, Mix_AllocateChannels, (int n), (n), 0)
MG_LAZY_FORWARD(kMixer, Mix_Chunk*, Mix_LoadWAV_RW, (SDL_RWops * src, int freesrc), (src, freesrc), nullptr)
MG_LAZY_FORWARD(kMixer, void, Mix_FreeChunk, (Mix_Chunk * chunk), (chunk), void())
MG_LAZY_FORWARD(kMixer, int, Mix_PlayChannel, (int channel, Mix_Chunk* chunk, int loops), (channel, chunk, loops), -1)
MG_LAZY_FORWARD(kMixer, int, Mix_Volume, (int channel, int volume), (channel, volume), 0)
MG_LAZY_FORWARD(kMixer, int, Mix_HaltChannel, (int channel), (channel), 0)
MG_LAZY_FORWARD(kMixer, int, Mix_Playing, (int channel), (channel), 0)
MG_LAZY_FORWARD(kMixer, void, Mix_ChannelFinished, (void (*done)(int channel)), (done), void())
