#pragma once
#include <memory>

#include "platform/core/Component.h"

namespace mg {

struct AudioClip;

// Plays one clip at a time; starting a clip replaces what was playing.
class AudioSource : public Component {
 public:
  std::shared_ptr<AudioClip> clip;
  float volume = 1;
  bool loop = false;
  bool playOnEnable = false;

  void Play();
  void Stop();
  bool isPlaying() const;

  // Backend bookkeeping.
  double startedAt = -1;  // unscaled time of the last Play, -1 when stopped
  int voice = -1;

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
};

}  // namespace mg
