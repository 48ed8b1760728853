/*
 * Pins down the bytes of a network frame: a 16-byte header followed by a JSON body. The tests
 * build up from integer encoding and concatenation to whole request messages, comparing against
 * literal bytes so that encoder and expectation cannot drift together. The small helpers cut a
 * frame at offset 16 and read the length back independently of the encoder. The log hook is shared
 * static state, so the test that installs it also clears it.
 */
#include <gtest/gtest.h>

#include <climits>
#include <mutex>
#include <string>
#include <vector>

#include "net/MyTools.h"
#include "net/ReqGameOver.h"
#include "net/ReqLogin.h"
#include "net/ReqMatch.h"
#include "net/ReqUpdateScore.h"

namespace mg::net {
namespace {

// Needs a frame of at least 16 bytes; on a shorter one the iterator arithmetic is undefined.
std::string BodyOf(const Bytes& frame) { return std::string(frame.begin() + 16, frame.end()); }

Bytes Head(const Bytes& frame) { return Bytes(frame.begin(), frame.begin() + 16); }

// Each byte is widened to unsigned before shifting, so a top byte of 0x80 or more does not
// overflow a signed int. Bytes 0, 0, 0, 0x16 give 22.
std::int32_t LengthField(const Bytes& f) {
  return static_cast<std::int32_t>((std::uint32_t(f[12]) << 24) | (std::uint32_t(f[13]) << 16) |
                                   (std::uint32_t(f[14]) << 8) | std::uint32_t(f[15]));
}

TEST(MyTools, IntToBytesIsBigEndian) {
  struct Case {
    std::int32_t value;
    Bytes bytes;
  } cases[] = {
      {0, {0, 0, 0, 0}},
      {1, {0, 0, 0, 1}},
      {22, {0, 0, 0, 0x16}},
      {0x01020304, {1, 2, 3, 4}},
      {-1, {0xFF, 0xFF, 0xFF, 0xFF}},
      {INT_MIN, {0x80, 0, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(MyTools::IntToBytes(c.value), c.bytes) << c.value;
}

TEST(MyTools, AddByteAppends) {
  EXPECT_EQ(MyTools::AddByte({1, 2}, {3}), (Bytes{1, 2, 3}));
  EXPECT_EQ(MyTools::AddByte({}, {}), Bytes{});
}

TEST(MyTools, DefaultHeaderBytes) {
  EXPECT_EQ(MyTools::GetHeadBytes(HeadMsg{}),
            (Bytes{0x01, 0x02, 0x03, 0x04, 0x01, 0x01, 0x02, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0}));
}

// The frame encoder writes exactly what GetHeadBytes gives for a default header with the
// frame's type and length; a header with other field values is laid out field by field.
TEST(MyTools, OneHeaderEncoder) {
  // A 300-byte body needs two length bytes (0x01, 0x2C), and the empty body gives length 0 with
  // the highest one-byte command.
  for (auto [cmd, body] : {std::pair<std::uint8_t, std::string>{0, "{}"}, {100, std::string(300, 'x')}, {255, ""}}) {
    HeadMsg h;
    h.msgType = {cmd};
    h.msgLength = static_cast<std::int32_t>(body.size());
    EXPECT_EQ(Head(MyTools::Frame(cmd, body)), MyTools::GetHeadBytes(h)) << int(cmd);
  }
  // A one-byte bts1 in place of the default four shortens this header to 13 bytes, so the fixed
  // offsets used by the helpers do not apply to it.
  HeadMsg odd;
  odd.bts1 = {9};
  odd.requestNum = 0x01020304;
  odd.msgLength = -2;
  EXPECT_EQ(MyTools::GetHeadBytes(odd), (Bytes{9, 0x01, 0x01, 0x02, 1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}));
}

TEST(MyTools, WorkedExampleUnsetTokenMatch) {
  Bytes frame = MyTools::MsgToBytes(ReqMatch{});
  EXPECT_EQ(Head(frame), (Bytes{0x01, 0x02, 0x03, 0x04, 0x01, 0x01, 0x02, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0x16}));
  EXPECT_EQ(BodyOf(frame), R"({"token":null,"cmd":2})");
  EXPECT_EQ(frame.size(), 16u + 22u);
}

TEST(MyTools, EveryRequestFrameLayout) {
  ReqLogin login;
  login.token = "abc";
  ReqUpdateScore score;
  score.roomId = 7;
  score.token = "t";
  score.msg = 120;
  ReqGameOver over;
  over.roomId = 3;
  over.winnerScore = 10;
  over.loserScore = -2;
  ReqMatch match;
  // Set but empty, which must encode as "" and stay distinct from an unset token's null.
  match.token = "";

  struct Case {
    Bytes frame;
    std::uint8_t cmd;
    std::string body;
  } cases[] = {
      {MyTools::MsgToBytes(login), 0, R"({"token":"abc","cmd":0})"},
      {MyTools::MsgToBytes(match), 2, R"({"token":"","cmd":2})"},
      {MyTools::MsgToBytes(score), 4, R"({"roomId":7,"token":"t","msg":120,"cmd":4})"},
      {MyTools::MsgToBytes(over), 5, R"({"roomId":3,"token":null,"winnerScore":10,"loserScore":-2,"cmd":5})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    ASSERT_EQ(c.frame.size(), 16 + c.body.size());
    EXPECT_EQ(Bytes(c.frame.begin(), c.frame.begin() + 6), (Bytes{1, 2, 3, 4, 1, 1}));
    EXPECT_EQ(c.frame[6], c.cmd);
    EXPECT_EQ(Bytes(c.frame.begin() + 7, c.frame.begin() + 11), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(c.frame[11], 0xFF);
    EXPECT_EQ(LengthField(c.frame), static_cast<std::int32_t>(c.body.size()));
    EXPECT_EQ(BodyOf(c.frame), c.body);
  }
}

TEST(MyTools, LengthCountsUtf8Bytes) {
  ReqLogin login;
  login.token = "玩家é";  // 3 characters, 8 bytes
  Bytes frame = MyTools::MsgToBytes(login);
  std::string body = R"({"token":"玩家é","cmd":0})";
  EXPECT_EQ(BodyOf(frame), body);
  EXPECT_EQ(LengthField(frame), static_cast<std::int32_t>(body.size()));
  // The 8-byte token replaces the 3 bytes of "abc", hence 5 more; counting characters would give
  // no difference.
  EXPECT_EQ(body.size(), std::string(R"({"token":"abc","cmd":0})").size() + 5);
}

TEST(MyTools, InvalidUtf8IsReplacedNotFatal) {
  ReqLogin login;
  // 0xFF can never occur in valid UTF-8; the body must carry U+FFFD (EF BF BD) in its place.
  login.token = std::string("a\xFF", 2);
  Bytes frame = MyTools::MsgToBytes(login);
  EXPECT_EQ(BodyOf(frame), "{\"token\":\"a\xEF\xBF\xBD\",\"cmd\":0}");
}

TEST(MyTools, LogsBodyLengthThroughHook) {
  std::mutex m;
  std::vector<std::string> lines;
  MyTools::SetLogHook([&](std::string_view line) {
    std::lock_guard lock(m);
    lines.emplace_back(line);
  });
  MyTools::MsgToBytes(ReqMatch{});
  // The hook captures this test's locals by reference, so it must be cleared before they go out of
  // scope.
  MyTools::SetLogHook(nullptr);
  MyTools::MsgToBytes(ReqMatch{});  // no hook: nothing, no crash
  EXPECT_EQ(lines, std::vector<std::string>{"mainLength:22"});
}

}  // namespace
}  // namespace mg::net
