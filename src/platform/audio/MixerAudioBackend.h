#pragma once
#include <memory>

#include "platform/audio/AudioSystem.h"

namespace mg {

// Sound through the system's audio device: each AudioSource plays on a mixer channel of its own
// (a source playing again restarts its sound there); clips are decoded once, on first play.
// Null when no audio device can be opened; then the engine keeps its silent backend. One at a time
// per process: the mixer's channels are global.
std::unique_ptr<AudioBackend> MakeMixerAudioBackend(Engine& engine);

}  // namespace mg
