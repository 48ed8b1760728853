// A build without SDL has no audio device: the engine keeps its silent backend.
#include "platform/audio/MixerAudioBackend.h"

namespace mg {

std::unique_ptr<AudioBackend> MakeMixerAudioBackend(Engine&) { return nullptr; }

}  // namespace mg
