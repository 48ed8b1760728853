/*
 * Plays background music and named effects through two audio sources, and keeps an on/off switch
 * for each in the settings store. Init binds the sources from child objects and applies the stored
 * switches; the Change methods then flip the stored value, the UI sprite and the source together.
 * Music is switched by playing or stopping it, effects by volume alone, so PlayAudio never
 * consults the switch.
 */
#include "economy/AudioSys.h"
#include "platform/core/NameSuggest.h"

#include "economy/UIManager.h"
#include "minigame/MiniGameController.h"
#include "platform/assets/Resources.h"
#include "platform/audio/AudioSystem.h"
#include "platform/core/Engine.h"
#include "platform/prefs/SettingsStore.h"

namespace mg {

void AudioSys::Init() {
  // Emptying the cache makes a repeated Init load clips afresh, including names that were not
  // found before.
  AudioDic.clear();
  if (Transform* t = transform().Find("BgAudioSource")) BgAudioSource = t->entity().GetComponent<AudioSource>();
  if (Transform* t = transform().Find("OtherAudioSource")) OtherAudioSource = t->entity().GetComponent<AudioSource>();
  SettingsStore& s = engine().settings();
  bool fx = s.GetInt("OtherAudioStatus", 1) == 1;
  if (UIManager* ui = UIManager::Instance.Get()) ui->SetOtherAudioSprie(fx);
  SetEffectsVolume(fx ? 1.f : 0.f);
  bool bg = s.GetInt("BgAduioStatus", 1) == 1;
  if (UIManager* ui = UIManager::Instance.Get()) ui->SetBgAudioSprie(bg);
  if (AudioSource* src = BgAudioSource.Get()) bg ? src->Play() : src->Stop();
}

void AudioSys::SetEffectsVolume(float v) {
  if (AudioSource* src = OtherAudioSource.Get()) {
    src->volume = v;
    engine().audio().VolumeChanged(*src);
  }
}

// Only 1 reads as on, and an unset key defaults to on. Any other stored number reads as off, so
// the next toggle stores 1.
bool AudioSys::GetBgAudioStatus() { return engine().settings().GetInt("BgAduioStatus", 1) == 1; }
bool AudioSys::GetOtherAudioStatus() { return engine().settings().GetInt("OtherAudioStatus", 1) == 1; }

void AudioSys::ChangeBgAudioStatus() {
  // Holds the state before the toggle, so each line below applies its opposite: from on, 0 is
  // stored and the music stops.
  bool on = GetBgAudioStatus();
  if (UIManager* ui = UIManager::Instance.Get()) ui->SetBgAudioSprie(!on);
  engine().settings().SetInt("BgAduioStatus", on ? 0 : 1);
  if (AudioSource* src = BgAudioSource.Get()) on ? src->Stop() : src->Play();
}

void AudioSys::ChangeOtherAudioStatus() {
  bool on = GetOtherAudioStatus();
  if (UIManager* ui = UIManager::Instance.Get()) ui->SetOtherAudioSprie(!on);
  engine().settings().SetInt("OtherAudioStatus", on ? 0 : 1);
  SetEffectsVolume(on ? 0.f : 1.f);
}

void AudioSys::PlayClick() {
  // Uses the controller's audio system rather than a caller's, and stays silent when there is
  // none.
  if (AudioSys* a = MiniGameController::audioManager.Get()) a->PlayAudio("Click");
}

void AudioSys::PlayAudio(const std::string& ClipName) {
  try {
    auto it = AudioDic.find(ClipName);
    if (it == AudioDic.end()) {
      // A null clip is cached too, whereas an exception from loading leaves no entry, so the next
      // call tries again.
      it = AudioDic.emplace(ClipName, engine().resources().LoadClip("Music/" + ClipName)).first;
      // Said once per name: the empty entry stays cached and later calls play nothing quietly.
      if (!it->second) {
        std::vector<std::string> clips;
        for (auto& p : engine().resources().List(".wav")) clips.push_back(p);
        for (auto& p : engine().resources().List(".ogg")) clips.push_back(p);
        for (auto& p : clips) p = p.rfind("Music/", 0) == 0 ? p.substr(6) : std::string();
        engine().log().Warning("PlayAudio: unknown clip '" + ClipName + "' (no Resources/Music/" + ClipName + ".wav or .ogg)" + DidYouMean(ClipName, clips));
      }
    }
    if (!it->second) return;
    AudioSource* src = OtherAudioSource.Get();
    // Reached only with a loaded clip; an unknown name has already returned without an error.
    if (!src) throw std::runtime_error("no effects audio source");
    src->clip = it->second;
    src->Play();
  } catch (const std::exception& e) {
    // Logged and then rethrown, so callers still have to handle the failure.
    engine().log().Error(std::string("LoadAudio Failed:") + e.what());
    throw;
  }
}

}  // namespace mg
