// A recording file written and read back, its size limit, and its reader against bad bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/MainThreadQueue.h"
#include "platform/core/RunRecording.h"
#include "platform/core/Time.h"

namespace fs = std::filesystem;

namespace mg {
namespace {

// Gives each test its own file path, a clock whose frame and time the test sets by hand, and a
// sink that collects log lines with their severity in front. The process id and test name in the
// path keep tests running side by side from sharing a file.
class Recording : public ::testing::Test {
 protected:
  void SetUp() override {
    path = (fs::temp_directory_path() / ("mg-recording-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name()))
               .string();
    log.AddSink([this](Severity s, std::string_view text) { lines.push_back((s == Severity::Warning ? "[W] " : s == Severity::Error ? "[E] " : "[I] ") + std::string(text)); });
  }
  void TearDown() override { fs::remove(path); }
  std::string path;
  Log log;
  Time time;
  MainThreadQueue queue;
  std::vector<std::string> lines;
};

TEST_F(Recording, EntriesComeBackAtTheirFramesAndAMissedOneIsReported) {
  {
    RunRecording rec(log, time, queue);
    rec.Record(path, {{RunRecording::kHeaderFrame, "now", "2026-12-24 23:59:50"}});
    // The explicit length of 14 keeps the zero byte and what follows it; a string made from the
    // bare literal would end at "bytes".
    rec.Note("input", std::string("any\nbytes\0here", 14));
    time.frameCount = 3;
    rec.Note("input", "b");
    rec.Note("host", "c");
    time.frameCount = 5;
    rec.Finish("1:7");
  }
  auto entries = RunRecording::Read(path);
  // One header, three notes and the end entry written by Finish make five.
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[1].data, std::string("any\nbytes\0here", 14));

  Time replayTime;
  RunRecording rep(log, replayTime, queue);
  rep.Replay(entries);
  EXPECT_EQ(rep.Header("now"), std::vector<std::string>{"2026-12-24 23:59:50"});
  // The end entry carries the frame at which Finish was called, so the replay knows the run lasted
  // to 5 although the last note is from 3.
  EXPECT_EQ(rep.LastFrame(), 5);
  EXPECT_EQ(rep.End(), "1:7");
  EXPECT_EQ(rep.Take("host"), std::nullopt) << "not before its frame";
  replayTime.frameCount = 3;
  EXPECT_EQ(rep.Take("input"), "b") << "the frame-0 input was never taken: the replay left its recording";
  EXPECT_EQ(rep.Take("input"), std::nullopt);
  EXPECT_EQ(rep.Take("host"), "c");
  EXPECT_TRUE(rep.diverged());
  // The departure is logged once, though more entries are taken after it.
  EXPECT_EQ(lines, std::vector<std::string>{"[E] replay: the run left its recording at frame 3: a 'input' entry of frame 0 was not taken"});
}

// Every started minute of play may add 8 MiB; past that the file goes, with a warning.
TEST_F(Recording, ARecordingPastItsSizeLimitIsDropped) {
  RunRecording rec(log, time, queue);
  rec.Record(path, {});
  std::string mib(1 << 20, 'x');
  // 7 MiB fit the first minute's 8. At 61 s the allowance is 16, so 15 in total still fit; the
  // last two bring 17 and the file is dropped.
  for (int i = 0; i < 7; ++i) rec.Note("input", mib);
  time.unscaledTime = 61;  // the second minute doubles the allowance
  for (int i = 0; i < 8; ++i) rec.Note("input", mib);
  EXPECT_TRUE(rec.recording());
  EXPECT_TRUE(lines.empty());
  for (int i = 0; i < 2; ++i) rec.Note("input", mib);
  EXPECT_FALSE(rec.recording());
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(lines, std::vector<std::string>{"[W] recording '" + path + "' dropped: it grew past 8 MiB per minute of play"});
}

TEST_F(Recording, ARecordingCutShortKeepsItsWholeEntries) {
  // An entry is a line with channel, frame and byte count, then that many bytes. The second one
  // announces 10 but only "ab" follows, so it is left out with a warning while the first is kept.
  std::string bytes = "minigame-recording 1\ninput 0 3\nabc\ninput 2 10\nab";
  auto entries = RunRecording::Parse(bytes, &log);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].data, "abc");
  EXPECT_EQ(lines, std::vector<std::string>{"[W] recording: the last entry is cut short and left out"});
}

TEST_F(Recording, FieldsHoldAnyBytesAndBadOnesAreRefused) {
  std::string data;
  // The fields include an empty one, one with a colon and one with a zero byte and text that looks
  // like a length prefix. Reading goes by the length, so none of these needs escaping.
  for (const std::string& f : {std::string(), std::string("a:b"), std::string("\0\n9:", 4)}) RunRecording::AddField(data, f);
  EXPECT_EQ(RunRecording::Fields(data), (std::vector<std::string>{"", "a:b", std::string("\0\n9:", 4)}));
  // Each string breaks the form in its own way: too few bytes, a length that isn't a number, no
  // colon, a sign, a length beyond 64 bits, text left over after a whole field, and a leading
  // zero.
  for (const char* bad : {"5:abc", "x:a", "3", "-1:a", "99999999999999999999:a", "1:a2", "01:a"}) EXPECT_EQ(RunRecording::Fields(bad), std::nullopt) << bad;
}

// The bounds of a recording read for replay and of the game folder a recording hashes.
TEST_F(Recording, BoundsOfARecordingAndOfTheGameItHashes) {
  std::string many = "minigame-recording 1\n";
  // The <= writes one entry more than the limit allows.
  for (size_t i = 0; i <= RunRecording::kMaxEntries; ++i) many += "input 0 0\n\n";
  try {
    RunRecording::Parse(many);
    ADD_FAILURE() << "too many entries";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "more than 1048576 entries");
  }
  { std::ofstream(path) << "minigame-recording 1\n"; }
  fs::resize_file(path, RunRecording::kMaxFileBytes + 1);  // sparse: nothing is written
  try {
    RunRecording::Read(path);
    ADD_FAILURE() << "too large";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), path + ": 67108865 bytes, more than the limit of 67108864");
  }
  fs::path game = path + "-game";
  fs::create_directories(game);
  { std::ofstream(game / "big.bin") << "x"; }
  // One byte over 1 GiB, again as a sparse file, so the test needs neither the disk space nor the
  // time to write it.
  fs::resize_file(game / "big.bin", (uintmax_t(1) << 30) + 1);
  EngineOptions o;
  o.persistentDataPath = (game / "data").string();
  o.dataPath = game.string();
  Engine engine(o);
  try {
    engine.StartRecording(path);
    ADD_FAILURE() << "too large a game";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "the game folder holds more than 1 GiB");
  }
  fs::remove_all(game);
}

// Answers from other threads wait for the start of a frame; a recording notes them there.
TEST_F(Recording, AnswersAreDeliveredAtTheStartOfAFrameAndNoted) {
  RunRecording rec(log, time, queue);
  rec.Record(path, {});
  std::vector<std::string> ran;
  std::thread host([&] { rec.Answer("host", "2:ok", [&] { ran.push_back("answer"); }); });
  // Joining makes sure the answer has been handed over before the check, so an empty list means it
  // is waiting for delivery and not that the thread was slow.
  host.join();
  EXPECT_TRUE(ran.empty());
  time.frameCount = 4;
  // The caller supplies the function that runs each answer; here it simply calls it.
  rec.DeliverAnswers([](const std::function<void()>& fn) { fn(); });
  EXPECT_EQ(ran, std::vector<std::string>{"answer"});
  rec.Finish();

  Time replayTime;
  RunRecording rep(log, replayTime, queue);
  rep.Replay(RunRecording::Read(path));
  std::vector<std::string> replayed;
  // In a replay the recorded data reaches this handler instead of the callback that was passed
  // with the live answer.
  rep.OnAnswer("host", [&](std::string_view data) { replayed.emplace_back(data); });
  rep.Answer("host", "live", [&] { replayed.push_back("a live answer"); });  // dropped in a replay
  auto run = [](const std::function<void()>& fn) { fn(); };
  // The answer was given at frame 0 but delivered at frame 4, and the recording holds the delivery
  // frame. Frames 0 to 3 must therefore bring nothing, and the call after the loop runs at frame
  // 4.
  for (; replayTime.frameCount < 4; ++replayTime.frameCount) rep.DeliverAnswers(run);
  EXPECT_TRUE(replayed.empty());
  rep.DeliverAnswers(run);
  EXPECT_EQ(replayed, std::vector<std::string>{"2:ok"});
  EXPECT_FALSE(rep.diverged());
}

}  // namespace
}  // namespace mg
