/*
 * Checks how PEPkg cuts a byte stream into frames, each a 16-byte header followed by a body. Two
 * local drivers push the same bytes through its two entrances: Feed copies into the room Missing()
 * offers and reports it with Advance(), while FeedRuns hands whole runs to PEPkg::Feed and gets
 * frames through a callback. Both fill a Cut, so one set of expectations serves either path. Other
 * tests drive a PEPkg directly to pin its buffer limits, length checks, header logging and reset.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/MyTools.h"
#include "net/PEPkg.h"
#include "net/PETool.h"
#include "net/RspOnlyCode.h"

namespace mg::net {
namespace {

// Frames stand in stream order. Both drivers stop once closed turns true, so bytes behind an empty
// frame are not looked at.
struct Cut {
  std::vector<std::pair<CMD, std::string>> frames;
  bool closed = false;
};

// Feeds `stream` to the cutter in reads of at most `chunk` bytes, as a session would.
Cut Feed(const Bytes& stream, std::size_t chunk) {
  PEPkg pkg(false);
  Cut out;
  std::size_t at = 0;
  while (at < stream.size() && !out.closed) {
    auto missing = pkg.Missing();
    // Missing() covers no more than the current header or body, so a copy can't spill into the
    // next part: with chunk 17 the first read still takes 16 bytes.
    std::size_t n = std::min({chunk, missing.size(), stream.size() - at});
    std::memcpy(missing.data(), stream.data() + at, n);
    at += n;
    switch (pkg.Advance(n)) {
      case PEPkg::Step::More: break;
      case PEPkg::Step::Closed: out.closed = true; break;
      case PEPkg::Step::Frame: {
        CMD cmd = pkg.rspType;
        // The loop goes straight back to Missing() after this, so TakeBody() has to leave the
        // cutter ready for the next header.
        Bytes body = pkg.TakeBody();
        out.frames.emplace_back(cmd, std::string(body.begin(), body.end()));
        break;
      }
    }
  }
  return out;
}

// The same stream handed to Feed in runs of at most `chunk` bytes, as the server does.
Cut FeedRuns(const Bytes& stream, std::size_t chunk) {
  PEPkg pkg(false);
  Cut out;
  for (std::size_t at = 0; at < stream.size() && !out.closed;) {
    std::size_t n = std::min(chunk, stream.size() - at);
    // One run may hold several frames or a fraction of one. The callback keeps returning true, so
    // nothing stops a run early and `at` can move by n instead of fed.used.
    auto fed = pkg.Feed(std::span<const std::uint8_t>(stream.data() + at, n), [&](CMD cmd, auto body) {
      out.frames.emplace_back(cmd, std::string(body.begin(), body.end()));
      return true;
    });
    out.closed = fed.step == PEPkg::Step::Closed;
    at += n;
  }
  return out;
}

// Builds a header without a body, which lets a test declare lengths that no data backs, such as 0,
// -1 or 1048577.
Bytes RawHeader(std::uint8_t cmd, std::int32_t len) {
  HeadMsg h;
  h.msgType = {cmd};
  h.msgLength = len;
  return MyTools::GetHeadBytes(h);
}

TEST(PEPkg, CutsFramesWhateverTheReadSizes) {
  // The frames take 16 + 14 and 16 + 9 bytes, 55 in all. Chunk 1 splits every field, 16 ends a run
  // right at the first header, 17 carries one body byte along with it, and the full size puts both
  // frames in one run.
  Bytes stream = MyTools::AddByte(MyTools::Frame(100, R"({"code":10020})"), MyTools::Frame(4, R"({"msg":7})"));
  for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{16}, std::size_t{17}, stream.size()}) {
    for (bool runs : {false, true}) {
      SCOPED_TRACE(std::to_string(chunk) + (runs ? " fed" : " read"));
      Cut cut = runs ? FeedRuns(stream, chunk) : Feed(stream, chunk);
      ASSERT_EQ(cut.frames.size(), 2u);
      EXPECT_EQ(cut.frames[0], std::make_pair(CMD::RspOnlyCode, std::string(R"({"code":10020})")));
      EXPECT_EQ(cut.frames[1], std::make_pair(CMD::ReqSyncGameScore, std::string(R"({"msg":7})")));
      EXPECT_FALSE(cut.closed);
    }
  }
}

// A header declaring the largest body costs its 16 bytes; the body buffer grows with what arrives.
TEST(PEPkg, ABodyBufferGrowsOnlyAsItsBytesArrive) {
  Bytes head = RawHeader(4, PEPkg::kMaxBodyLen);
  {
    PEPkg pkg(false);
    std::memcpy(pkg.Missing().data(), head.data(), 16);
    ASSERT_EQ(pkg.Advance(16), PEPkg::Step::More);
    EXPECT_LE(pkg.BufferedBytes(), 64u);
    std::size_t got = 0;
    while (got < 100000) {
      auto window = pkg.Missing();
      // The window may be no larger than what has already arrived, once that exceeds kBodyWindow,
      // so the buffer at most doubles per step however large the declared length is.
      EXPECT_LE(window.size(), std::max<std::size_t>(PEPkg::kBodyWindow, got));
      std::size_t n = std::min<std::size_t>(window.size(), 100000 - got);
      std::memset(window.data(), 'x', n);
      pkg.Advance(n);
      got += n;
    }
    EXPECT_LE(pkg.BufferedBytes(), 2 * got + PEPkg::kBodyWindow + 64);
  }
  {
    // The same bound through PEPkg::Feed. The body stays incomplete at 100000 of 1048576 bytes, so
    // the callbacks don't matter here.
    PEPkg pkg(false);
    auto fed = pkg.Feed(head, [](CMD, auto) { return true; });
    EXPECT_EQ(fed.used, 16u);
    EXPECT_TRUE(pkg.InFrame());
    EXPECT_LE(pkg.BufferedBytes(), 64u);
    Bytes part(100000, 'x');
    pkg.Feed(part, [](CMD, auto) { return true; });
    EXPECT_LE(pkg.BufferedBytes(), 2 * part.size() + 64);
  }
}

TEST(PEPkg, FeedStopsAfterTheFrameItIsToldTo) {
  Bytes one = MyTools::Frame(0, "{}");
  Bytes stream = MyTools::AddByte(MyTools::AddByte(one, MyTools::Frame(2, "[]")), RawHeader(4, 0));
  PEPkg pkg(false);
  std::vector<CMD> seen;
  // Returning false ends the call right after the first frame, and fed.used tells the caller where
  // to resume. The step is More and InFrame() is false because the cut fell exactly between two
  // frames.
  auto fed = pkg.Feed(stream, [&](CMD cmd, auto) {
    seen.push_back(cmd);
    return false;
  });
  EXPECT_EQ(fed.used, one.size());
  EXPECT_EQ(fed.step, PEPkg::Step::More);
  EXPECT_FALSE(pkg.InFrame());
  fed = pkg.Feed(std::span<const std::uint8_t>(stream).subspan(fed.used), [&](CMD cmd, auto) {
    seen.push_back(cmd);
    return true;
  });
  EXPECT_EQ(fed.step, PEPkg::Step::Closed);  // the empty frame at the end
  // The closing empty frame is reported through the step alone; the callback doesn't see its
  // command 4.
  EXPECT_EQ(seen, (std::vector<CMD>{CMD::Login, CMD::ReqMatch}));
}

TEST(PEPkg, MissingIsExactlyWhatTheCurrentPartLacks) {
  PEPkg pkg(false);
  EXPECT_EQ(pkg.Missing().size(), 16u);
  Bytes head = RawHeader(100, 5);
  std::memcpy(pkg.Missing().data(), head.data(), 10);
  EXPECT_EQ(pkg.Advance(10), PEPkg::Step::More);
  EXPECT_EQ(pkg.Missing().size(), 6u);
  std::memcpy(pkg.Missing().data(), head.data() + 10, 6);
  EXPECT_EQ(pkg.Advance(6), PEPkg::Step::More);
  EXPECT_FALSE(pkg.ReadingHead());
  EXPECT_EQ(pkg.bodyLen, 5);
  EXPECT_EQ(pkg.Missing().size(), 5u);
  // Only 5 body bytes are missing, so claiming 6 is a caller's error and throws instead of running
  // past the body.
  EXPECT_THROW(pkg.Advance(6), std::logic_error);
}

TEST(PEPkg, EmptyBodyAndZeroReadMeanClosed) {
  EXPECT_TRUE(Feed(RawHeader(100, 0), 16).closed);
  PEPkg pkg(false);
  // Zero is what a socket read yields at end of stream, hence the same result as an empty frame.
  EXPECT_EQ(pkg.Advance(0), PEPkg::Step::Closed);
}

TEST(PEPkg, UnsatisfiableLengthsThrow) {
  struct Case {
    std::int32_t len;
    const char* what;
  } cases[] = {
      {1048577, "declared body length 1048577 exceeds the limit of 1048576 bytes"},
      {INT32_MAX, "declared body length 2147483647 exceeds the limit of 1048576 bytes"},
      {-1, "declared body length -1 is negative"},
      {INT32_MIN, "declared body length -2147483648 is negative"},
  };
  for (const auto& c : cases) {
    try {
      // The stream is a bare header, so the throw must come as soon as the header is complete,
      // before any body byte.
      Feed(RawHeader(4, c.len), 16);
      ADD_FAILURE() << c.len;
    } catch (const std::length_error& e) {
      EXPECT_STREQ(e.what(), c.what);
    }
  }
  // The limit itself, 1 MiB, is fine.
  Bytes body(1048576, 'x');
  Cut cut = Feed(MyTools::AddByte(RawHeader(4, 1048576), body), 65536);
  ASSERT_EQ(cut.frames.size(), 1u);
  EXPECT_EQ(cut.frames[0].second.size(), 1048576u);
}

TEST(PEPkg, HeaderFieldsOtherThanTypeAndLengthAreIgnored) {
  // The filler makes every unused byte nonzero. Byte 6 holds the command and bytes 12 to 15 the
  // length, highest byte first, so 0, 0, 0, 2 means a two-byte body.
  Bytes head(16, 0xAB);
  head[6] = 7;
  head[12] = 0;
  head[13] = 0;
  head[14] = 0;
  head[15] = 2;
  Cut cut = Feed(MyTools::AddByte(head, Bytes{'{', '}'}), 100);
  ASSERT_EQ(cut.frames.size(), 1u);
  EXPECT_EQ(cut.frames[0].first, static_cast<CMD>(7));
}

TEST(PEPkg, LogsEachHeaderWithCommandName) {
  std::vector<std::pair<std::string, LogLevel>> lines;
  PETool::Reset();
  PETool::SetLog(true, [&](const std::string& line, LogLevel lv) { lines.emplace_back(line.substr(line.find(" >> ") + 4), lv); });
  for (std::uint8_t cmd : {std::uint8_t{100}, std::uint8_t{7}, std::uint8_t{6}}) {
    PEPkg pkg;  // logs by default
    Bytes head = RawHeader(cmd, 2);
    std::memcpy(pkg.Missing().data(), head.data(), 16);
    pkg.Advance(16);
  }
  // The callback refers to the local `lines`, so it is removed before an assertion can leave the
  // test.
  PETool::Reset();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], std::make_pair(std::string("服务器回复消息: msgType:100;指令类型:RspOnlyCode"), LogLevel::None));
  // 7 has no command name, so the number is printed in its place.
  EXPECT_EQ(lines[1].first, "服务器回复消息: msgType:7;指令类型:7");
  EXPECT_EQ(lines[2].first, "服务器回复消息: msgType:6;指令类型:RspMatch");
}

// ResetData() rewinds the counters and empties the body, but the last command and the raw header
// stay readable until the next header overwrites them.
TEST(PEPkg, ResetKeepsCommandAndHeaderBytes) {
  PEPkg pkg(false);
  Bytes frame = MyTools::Frame(100, "{}");
  std::memcpy(pkg.Missing().data(), frame.data(), 16);
  pkg.Advance(16);
  pkg.ResetData();
  EXPECT_EQ(pkg.rspType, CMD::RspOnlyCode);
  EXPECT_EQ(pkg.headBuff[6], 100);
  EXPECT_EQ(pkg.headIndex, 0);
  EXPECT_EQ(pkg.bodyLen, 0);
  EXPECT_TRUE(pkg.bodyBuff.empty());
}

}  // namespace
}  // namespace mg::net
