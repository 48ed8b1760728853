#pragma once
#include <functional>
#include <memory>
#include <string>

namespace mg {

class Engine;
class AudioSource;
struct AudioClip;

// Where sound goes. The default backend is silent and only tracks what would be playing.
class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  virtual void Play(AudioSource& source) = 0;
  virtual void Stop(AudioSource& source) = 0;
  virtual void SetVolume(AudioSource& source) = 0;
  virtual bool IsPlaying(const AudioSource& source) const = 0;
  virtual void Update() {}
};

class AudioSystem {
 public:
  explicit AudioSystem(Engine& engine);
  ~AudioSystem();
  void SetBackend(std::unique_ptr<AudioBackend> backend);
  AudioBackend& backend() { return *backend_; }
  // Called with the clip name whenever a source starts a clip (the --trace "audio>" lines).
  void SetPlayHook(std::function<void(const std::string&)> hook) { hook_ = std::move(hook); }

  void Play(AudioSource& s);
  void Stop(AudioSource& s);
  bool IsPlaying(const AudioSource& s) const { return backend_->IsPlaying(s); }
  void VolumeChanged(AudioSource& s) { backend_->SetVolume(s); }
  void Update() { backend_->Update(); }
  Engine& engine() { return engine_; }

 private:
  Engine& engine_;
  std::unique_ptr<AudioBackend> backend_;
  std::function<void(const std::string&)> hook_;
};

std::unique_ptr<AudioBackend> MakeSilentAudioBackend(Engine& engine);

}  // namespace mg
