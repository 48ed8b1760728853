/*
 * Passes play and stop requests from sources through the engine's audio system to the installed
 * backend, and supplies a default one that makes no sound. The silent backend keeps its whole
 * state in the source's startedAt and works out from the clock, when asked, whether a clip would
 * still be playing. Disabling or destroying a source stops it.
 */
#include "platform/audio/AudioSystem.h"

#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Engine.h"

namespace mg {

namespace {
class SilentBackend final : public AudioBackend {
 public:
  explicit SilentBackend(Engine& e) : e_(e) {}
  void Play(AudioSource& s) override { s.startedAt = e_.time().unscaledTime; }
  void Stop(AudioSource& s) override { s.startedAt = -1; }
  void SetVolume(AudioSource&) override {}
  bool IsPlaying(const AudioSource& s) const override {
    if (s.startedAt < 0 || !s.clip) return false;
    // With a length of 2 and a start at 10, this is true at 11.9 and false from 12 on; a looping
    // source stays true until stopped.
    return s.loop || e_.time().unscaledTime - s.startedAt < s.clip->length;
  }

 private:
  Engine& e_;
};
}  // namespace

std::unique_ptr<AudioBackend> MakeSilentAudioBackend(Engine& engine) { return std::make_unique<SilentBackend>(engine); }

AudioSystem::AudioSystem(Engine& engine) : engine_(engine), backend_(MakeSilentAudioBackend(engine)) {}
AudioSystem::~AudioSystem() = default;

// Null brings back a silent backend, so backend_ is never null and the forwarding calls need no
// check.
void AudioSystem::SetBackend(std::unique_ptr<AudioBackend> b) { backend_ = b ? std::move(b) : MakeSilentAudioBackend(engine_); }

void AudioSystem::Play(AudioSource& s) {
  if (!s.clip) return;
  backend_->Play(s);
  if (hook_) hook_(s.clip->name);
}

void AudioSystem::Stop(AudioSource& s) { backend_->Stop(s); }

void AudioSource::Play() { engine().audio().Play(*this); }
void AudioSource::Stop() { engine().audio().Stop(*this); }
bool AudioSource::isPlaying() const { return engine().audio().IsPlaying(*this); }
void AudioSource::OnEnable() {
  if (playOnEnable) Play();
}
void AudioSource::OnDisable() { Stop(); }
void AudioSource::OnDestroy() { Stop(); }

}  // namespace mg
