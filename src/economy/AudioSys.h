#pragma once
#include <map>
#include <memory>
#include <string>

#include "platform/audio/AudioSource.h"
#include "platform/core/Component.h"

namespace mg {

struct AudioClip;

// The background-music channel and the one sound-effects channel, with their stored switches.
class AudioSys : public Component {
 public:
  Ref<AudioSource> BgAudioSource;
  Ref<AudioSource> OtherAudioSource;
  std::map<std::string, std::shared_ptr<AudioClip>> AudioDic;

  void Init();
  void PlayAudio(const std::string& ClipName);
  // Every button's sound: "Click" on the controller's audio system, when there is one.
  static void PlayClick();
  void ChangeBgAudioStatus();
  void ChangeOtherAudioStatus();
  bool GetBgAudioStatus();
  bool GetOtherAudioStatus();

 private:
  void SetEffectsVolume(float v);
};

}  // namespace mg
