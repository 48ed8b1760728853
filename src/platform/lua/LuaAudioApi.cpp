// The Lua face of audio: clips and the sources that play them.
#include "platform/lua/LuaEngineApi.h"

#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioSource.h"
#include "platform/audio/AudioSystem.h"
#include "platform/core/Engine.h"
#include "platform/lua/LuaClass.h"

namespace mg {

void RegisterAudioApi(LuaState& lua) {
  // Both clip properties get a getter and no setter, so a script can read them but not assign
  // them.
  LuaClass<AudioClip>(lua, "AudioClip", "engine").Property("name", [](AudioClip& c) { return c.name; }).Property("length", [](AudioClip& c) {
    return c.length;
  });
  // A write to volume has a side effect, so it needs a setter of its own; clip and loop bind
  // straight to the fields.
  LuaClass<AudioSource>(lua, "AudioSource", "engine")
      .Base<Component>()
      .Property<&AudioSource::clip>("clip")
      .Property("volume", [](AudioSource& a) { return a.volume; },
                [](AudioSource& a, float v) {
                  // Store first: VolumeChanged receives only the source, not the number, so the
                  // field must already hold the new value.
                  a.volume = v;
                  a.engine().audio().VolumeChanged(a);
                })
      .Property<&AudioSource::loop>("loop")
      .Property<&AudioSource::playOnEnable>("playOnEnable")
      .Property<&AudioSource::isPlaying>("isPlaying")
      .Method<&AudioSource::Play>("Play")
      .Method<&AudioSource::Stop>("Stop");
}

}  // namespace mg
