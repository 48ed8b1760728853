/*
 * Drives the SDL_mixer backend through AudioSource components while a file device takes the place
 * of a sound card. The fixture selects the device first, then creates the backend and hands it to
 * the engine; tests then add sources and call Play. Clips are WAV bytes built in memory. Playback
 * advances on the mixer's own thread, so the test that waits for a clip to end receives that news
 * through a mutex and a condition variable.
 */
#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioSource.h"
#include "platform/audio/MixerAudioBackend.h"
#include "platform/core/Engine.h"

using namespace mg;

namespace {
// A 16-bit mono RIFF/WAVE tone of `seconds`.
std::string Wav(double seconds) {
  const int rate = 22050, n = int(rate * seconds);
  // The four underscores hold the place of the RIFF size, which is known once all samples are
  // written.
  std::string b = "RIFF____WAVEfmt ";
  auto u32 = [&](uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { b.append(reinterpret_cast<const char*>(&v), 2); };
  // The format chunk: 16 bytes long, PCM, one channel, sample rate, bytes per second, 2 bytes per
  // frame, 16 bits per sample. The integers are appended as they lie in memory, which matches
  // WAV's byte order on a little-endian machine.
  u32(16), u16(1), u16(1), u32(rate), u32(rate * 2), u16(2), u16(16);
  b += "data";
  u32(uint32_t(n * 2));
  // The sign flips every 25 samples, so a period is 50 samples and the tone is a square wave of
  // 22050 / 50 = 441 Hz.
  for (int i = 0; i < n; ++i) u16(uint16_t(int16_t((i / 25 % 2) ? 8000 : -8000)));
  // The RIFF size leaves out its own tag and size field, 8 bytes together.
  uint32_t riff = uint32_t(b.size() - 8);
  std::memcpy(&b[4], &riff, 4);
  return b;
}

struct MixerTest : ::testing::Test {
  void SetUp() override {
    // A real mixer on SDL's file-output device (paced like a sound card), so no sound card is needed.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    SDL_LogSetPriority(SDL_LOG_CATEGORY_AUDIO, SDL_LOG_PRIORITY_CRITICAL);
    SDL_LogSetOutputFunction([](void*, int category, SDL_LogPriority, const char*) {
      (void)category;  // the file driver announces itself loudly; nothing else is logged here
    }, nullptr);
    // The device variables above must be set by now, since SDL reads them when audio is opened.
    auto b = MakeMixerAudioBackend(engine);
    ASSERT_NE(b, nullptr);
    engine.audio().SetBackend(std::move(b));
  }
  AudioSource* Source(std::shared_ptr<AudioClip> clip, bool loop) {
    auto* s = engine.CreateEntity("sound")->AddComponent<AudioSource>();
    s->clip = std::move(clip);
    s->loop = loop;
    return s;
  }
  Engine engine;
  std::shared_ptr<AudioClip> tone = AudioClip::FromBytes("tone", Wav(0.5), "tone.wav");
};
}  // namespace

TEST_F(MixerTest, EachSourcePlaysOnItsOwnChannel) {
  AudioSource* a = Source(tone, true);
  AudioSource* b = Source(tone, true);
  a->Play();
  b->Play();
  EXPECT_TRUE(a->isPlaying());
  EXPECT_TRUE(b->isPlaying());
  EXPECT_NE(a->voice, b->voice);
  int voice = a->voice;
  // A source that already has a voice keeps it, so playing again does not use up a second channel.
  a->Play();  // restarts on the same channel
  EXPECT_EQ(a->voice, voice);
  EXPECT_TRUE(a->isPlaying());

  a->volume = 0.5f;
  // volume is a plain field, so the engine has to be told before the channel follows.
  engine.audio().VolumeChanged(*a);
  // -1 asks for the volume without changing it. The mixer's scale ends at 128, so 0.5 becomes 64.
  EXPECT_EQ(Mix_Volume(a->voice, -1), 64);
  b->volume = 7;  // clamped
  engine.audio().VolumeChanged(*b);
  EXPECT_EQ(Mix_Volume(b->voice, -1), 128);

  a->Stop();
  EXPECT_FALSE(a->isPlaying());
  EXPECT_TRUE(b->isPlaying());

  // A destroyed source's channel goes to the next new source.
  engine.Destroy(&a->entity());
  // Destroy takes effect during the step, and the channel becomes free with it.
  engine.Step(1.0 / 60);
  AudioSource* c = Source(tone, false);
  c->Play();
  EXPECT_EQ(c->voice, voice);
  EXPECT_TRUE(b->isPlaying());
}

namespace {
// Channels the mixer reported finished, from its audio thread. Its callback takes no context, so
// this one lives for the test program.
struct Finished {
  // Guards `channels`, which the audio thread writes and the test thread reads.
  std::mutex m;
  std::condition_variable cv;
  std::set<int> channels;
};
Finished& finished() {
  static Finished f;
  return f;
}
}  // namespace

TEST_F(MixerTest, AClipEndsUnlessLooped) {
  {
    std::lock_guard lock(finished().m);
    // The set outlives a single run of the test, so channels from an earlier run could end the
    // wait too soon.
    finished().channels.clear();
  }
  Mix_ChannelFinished([](int channel) {
    {
      std::lock_guard lock(finished().m);
      finished().channels.insert(channel);
    }
    // Notified after the lock is released, so the woken thread can take it at once.
    finished().cv.notify_all();
  });
  auto blip = AudioClip::FromBytes("blip", Wav(0.05), "blip.wav");
  AudioSource* once = Source(blip, false);
  AudioSource* looped = Source(blip, true);
  once->Play();
  looped->Play();
  {
    std::unique_lock lock(finished().m);
    // The predicate is checked before waiting, so a clip that ended before this line is not
    // missed. The 20 s are just an upper limit for a 0.05 s clip.
    EXPECT_TRUE(finished().cv.wait_for(lock, std::chrono::seconds(20), [&] { return finished().channels.count(once->voice) > 0; }));
    EXPECT_EQ(finished().channels.count(looped->voice), 0u);
  }
  // Taken off before the test ends, so channels that stop later no longer report here.
  Mix_ChannelFinished(nullptr);
  EXPECT_FALSE(once->isPlaying());
  EXPECT_TRUE(looped->isPlaying());
  looped->entity().SetActive(false);  // disabling stops it
  EXPECT_FALSE(looped->isPlaying());
}

TEST_F(MixerTest, UndecodableClipWarnsOnceAndStaysSilent) {
  LogCapture log(engine.log());
  AudioSource* s = Source(AudioClip::FromBytes("junk", "not a sound at all", "junk.wav"), false);
  s->Play();
  // The second Play must neither warn again nor start a voice.
  s->Play();
  EXPECT_FALSE(s->isPlaying());
  auto lines = log.Texts();
  ASSERT_EQ(lines.size(), 1u);
  // rfind with position 0 tests for a prefix, so the decoder's own reason after the bracket may
  // vary.
  EXPECT_EQ(lines[0].rfind("audio: cannot decode junk (", 0), 0u) << lines[0];
}

TEST(Mixer, NoDeviceMeansNoBackend) {
  // SDL knows no driver of this name, so opening audio fails and the factory must answer with null
  // instead of throwing.
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  Engine engine;
  EXPECT_EQ(MakeMixerAudioBackend(engine), nullptr);
  unsetenv("SDL_AUDIODRIVER");
}
