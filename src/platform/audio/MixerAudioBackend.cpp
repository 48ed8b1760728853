/*
 * Plays sources through SDL_mixer. Play fetches the clip's decoded chunk, finds or claims a
 * channel for the source and starts it there; the other calls act only while the source still owns
 * the channel number in its voice field. The chunk cache holds clips weakly, so it doesn't keep
 * them alive, and Update frees what has expired. The factory opens the device before it builds the
 * backend, and the backend's destructor closes it again.
 */
#include "platform/audio/MixerAudioBackend.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Engine.h"

namespace mg {

namespace {

class MixerBackend final : public AudioBackend {
 public:
  explicit MixerBackend(Engine& e) : e_(e) { owners_.resize(static_cast<size_t>(Mix_AllocateChannels(16))); }

  ~MixerBackend() override {
    // Order matters: playback stops before the chunks are freed, and the chunks go before the
    // mixer that made them closes.
    Mix_HaltChannel(-1);
    for (auto& [clip, c] : chunks_)
      if (c.chunk) Mix_FreeChunk(c.chunk);
    Mix_CloseAudio();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  void Play(AudioSource& s) override {
    Mix_Chunk* chunk = s.clip ? Chunk(s.clip) : nullptr;
    int ch = chunk ? Channel(s) : -1;
    if (ch < 0) {
      s.startedAt = -1;
      return;
    }
    Mix_Volume(ch, Volume(s));
    // Playing on the source's own channel replaces whatever it played before.
    if (Mix_PlayChannel(ch, chunk, s.loop ? -1 : 0) < 0) {
      e_.log().Warning("audio: cannot play " + s.clip->name + " (" + Mix_GetError() + ")");
      s.startedAt = -1;
      return;
    }
    s.startedAt = e_.time().unscaledTime;
  }

  void Stop(AudioSource& s) override {
    if (Owns(s)) Mix_HaltChannel(s.voice);
    s.startedAt = -1;
  }

  void SetVolume(AudioSource& s) override {
    if (Owns(s)) Mix_Volume(s.voice, Volume(s));
  }

  bool IsPlaying(const AudioSource& s) const override { return Owns(s) && Mix_Playing(s.voice) != 0; }

  // Drops the decoded clips nobody holds any more.
  void Update() override {
    // The sweep runs on calls 120, 240 and so on, so an expired clip's chunk can outlive it for a
    // while.
    if (++frames_ % 120) return;
    for (auto it = chunks_.begin(); it != chunks_.end();)
      if (it->second.clip.expired()) {
        if (it->second.chunk) Mix_FreeChunk(it->second.chunk);  // halts the channels playing it
        it = chunks_.erase(it);
      } else {
        ++it;
      }
  }

 private:
  // MIX_MAX_VOLUME is 128, so 0.5 gives 64, while 1.5 is clamped to 1 and gives 128.
  static int Volume(const AudioSource& s) {
    return static_cast<int>(std::lround(std::clamp(s.volume, 0.f, 1.f) * MIX_MAX_VOLUME));
  }

  // The number in voice may be stale, for instance after a change of backend, so it counts only if
  // the owner table points back to this very source.
  bool Owns(const AudioSource& s) const {
    return s.voice >= 0 && size_t(s.voice) < owners_.size() && owners_[s.voice].Get() == &s;
  }

  // The source's channel; a channel whose source is gone is free again.
  int Channel(AudioSource& s) {
    if (Owns(s)) return s.voice;
    auto free = std::find_if(owners_.begin(), owners_.end(), [](const Ref<AudioSource>& r) { return !r; });
    if (free == owners_.end()) {
      size_t n = owners_.size();
      // With all channels owned the count doubles, say from 16 to 32, and the first new one, index
      // 16, is taken. If the mixer adds none, -1 makes Play give up.
      owners_.resize(static_cast<size_t>(Mix_AllocateChannels(static_cast<int>(n * 2))));
      if (owners_.size() <= n) return -1;
      free = owners_.begin() + static_cast<std::ptrdiff_t>(n);
    }
    s.voice = static_cast<int>(free - owners_.begin());
    // Silences whatever the previous owner may have left sounding here.
    Mix_HaltChannel(s.voice);
    *free = Ref<AudioSource>(&s);
    return s.voice;
  }

  // The key is a raw address, which a new clip can reuse after the old one dies; the weak pointer
  // tells the two apart.
  Mix_Chunk* Chunk(const std::shared_ptr<AudioClip>& clip) {
    auto it = chunks_.find(clip.get());
    if (it != chunks_.end() && !it->second.clip.expired()) return it->second.chunk;
    if (it != chunks_.end()) {  // another clip now lives at this address
      if (it->second.chunk) Mix_FreeChunk(it->second.chunk);
      chunks_.erase(it);
    }
    SDL_RWops* rw = SDL_RWFromConstMem(clip->bytes.data(), static_cast<int>(clip->bytes.size()));
    // The 1 hands the reader to the mixer, which closes it even when decoding fails.
    Mix_Chunk* chunk = rw ? Mix_LoadWAV_RW(rw, 1) : nullptr;
    if (!chunk) e_.log().Warning("audio: cannot decode " + clip->name + " (" + Mix_GetError() + ")");
    chunks_.emplace(clip.get(), Entry{clip, chunk});  // a failure is remembered, not retried
    return chunk;
  }

  Engine& e_;
  struct Entry {
    std::weak_ptr<AudioClip> clip;
    Mix_Chunk* chunk;
  };
  std::unordered_map<const AudioClip*, Entry> chunks_;
  std::vector<Ref<AudioSource>> owners_;  // by channel
  unsigned frames_ = 0;
};

}  // namespace

// Each failure undoes the steps already taken, so a null result leaves no audio subsystem held.
std::unique_ptr<AudioBackend> MakeMixerAudioBackend(Engine& engine) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    engine.log().Info(std::string("no audio device, sound is off (") + SDL_GetError() + ")");
    return nullptr;
  }
  Mix_Init(MIX_INIT_OGG | MIX_INIT_MP3);
  if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
    engine.log().Info(std::string("no audio device, sound is off (") + Mix_GetError() + ")");
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  return std::make_unique<MixerBackend>(engine);
}

}  // namespace mg
