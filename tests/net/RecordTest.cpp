/*
 * Checks how the message records are read from and written to JSON text. Parse reads the text in
 * place, while FromJson reads a tree built by JsonFields::ParseObject; both must accept, refuse
 * and yield the same for a given text. Members::AsRead tolerates odd values in members the client
 * doesn't use, and Members::Every checks them all. ToJsonText is held against exact texts and
 * against JsonFields::Dump, because its member order, its nulls and its escapes are part of the
 * format.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "net/GameMsg.h"
#include "net/JsonFields.h"
#include "net/ReqGameOver.h"
#include "net/ReqLogin.h"
#include "net/ReqMatch.h"
#include "net/ReqReConnect.h"
#include "net/ReqUpdateScore.h"
#include "net/RspMatch.h"
#include "net/RspOnlyCode.h"
#include "net/RspReConect.h"
#include "net/RspUpdateScore.h"

namespace mg::net {
namespace {

TEST(Records, ReadOnlyCodeAndNestedMatch) {
  auto rsp = RspOnlyCode::Parse(
      R"({"code":10021,"msg":"ok","data":"{\"roomId\":9,\"gender\":1,\"userName\":\"小明\",\"avatar\":\"http://127.0.0.1/a.png\"}"})");
  EXPECT_EQ(rsp.code, 10021);
  EXPECT_EQ(rsp.msg, "ok");
  ASSERT_TRUE(rsp.data);
  // The match travels as JSON text inside the string member `data`, so it takes a second Parse
  // after the outer one has undone the escapes.
  auto match = RspMatch::Parse(*rsp.data);
  EXPECT_EQ(match.roomId, 9);
  EXPECT_EQ(match.gender, 1);
  EXPECT_EQ(match.userName, "小明");
  EXPECT_EQ(match.avatar, "http://127.0.0.1/a.png");
}

// An exact name wins wherever it stands in the object. Among names that differ from it in case,
// byte order decides, not position: "CODE" beats "cODE" because 'C' (0x43) sorts before 'c'
// (0x63).
TEST(Records, MemberNameMatching) {
  struct Case {
    const char* body;
    std::int32_t code;
    std::optional<std::string> data;
  } cases[] = {
      {R"({"CODE":5,"Data":"x"})", 5, "x"},          // case ignored when no exact match
      {R"({"Code":1,"code":2})", 2, std::nullopt},   // exact match wins
      {R"({"cODE":1,"CODE":2})", 2, std::nullopt},   // several: the lowest name in byte order
      {R"({"code":3,"extra":[1,{"a":2}],"codes":4})", 3, std::nullopt},  // unknown members ignored
      {R"({})", 0, std::nullopt},                    // absent members stay zero / unset
      {R"({"code":7,"data":null})", 7, std::nullopt},
      {R"({"code":120.0})", 120, std::nullopt},      // integral float fits an int field
      {R"( {"code":-2147483648} )", INT32_MIN, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto rsp = RspOnlyCode::Parse(c.body);
    EXPECT_EQ(rsp.code, c.code);
    EXPECT_EQ(rsp.data, c.data);
    // None of the bodies has a msg member, so it must stay unset rather than become an empty
    // string.
    EXPECT_FALSE(rsp.msg);
  }
}

// Null is fine for the optional data but not for the number code. 2147483648 is one more than an
// int32 holds. A number too large for a double, such as -1e999, fails the body even deep inside an
// unknown member.
TEST(Records, UnreadableBodiesFail) {
  const char* bad[] = {
      R"({"code":10021,"data":{"roomId":1}})",  // data must be text, not an object
      R"({"code":"10020"})",
      R"({"code":1.5})",
      R"({"code":2147483648})",
      R"({"code":true})",
      R"({"code":null})",
      R"({"data":5})",
      R"({"code":1e400})",
      R"({"code":1,"other":[1,{"a":-1e999}]})",
      R"([1,2])",
      R"("text")",
      R"(null)",
      R"({"code":1)",
      "not json",
      "",
  };
  for (const char* body : bad) {
    SCOPED_TRACE(body);
    EXPECT_THROW(RspOnlyCode::Parse(body), RecordError);
  }
  EXPECT_THROW(ReqUpdateScore::Parse(R"({"msg":"7"})"), RecordError);
  // 256 is one past what the cmd field holds. Members::Every is needed because a plain
  // ReqUpdateScore::Parse would leave the bad cmd out; ReqLogin, in the next check, refuses -1 by
  // default.
  EXPECT_THROW(ReqUpdateScore::Parse(R"({"cmd":256})", Members::Every), RecordError);
  EXPECT_THROW(ReqLogin::Parse(R"({"cmd":-1})"), RecordError);
}

// Members this client does not read never cost the frame: an odd value there is left out, a
// fitting one is kept. Read members stay checked.
TEST(Records, MembersNotReadDoNotFailTheFrame) {
  auto rsp = RspOnlyCode::Parse(R"({"code":10020,"msg":5,"data":null})");
  EXPECT_EQ(rsp.code, 10020);
  EXPECT_FALSE(rsp.msg);
  EXPECT_EQ(RspOnlyCode::Parse(R"({"code":1,"msg":{"a":[1]}})").code, 1);
  EXPECT_EQ(RspOnlyCode::Parse(R"({"code":1,"msg":"fine"})").msg, "fine");

  const char* relays[] = {
      R"({"roomId":"r1","token":7,"msg":42,"cmd":"x"})",
      R"({"roomId":1.5,"token":[],"msg":42,"cmd":256})",
      R"({"roomId":null,"token":{"t":1},"msg":42.0,"cmd":-4})",
  };
  for (const char* body : relays) {
    SCOPED_TRACE(body);
    auto s = ReqUpdateScore::Parse(body);
    EXPECT_EQ(s.msg, 42);
    // A member that is left out keeps its initial value: roomId 0, token unset, and cmd 4, the
    // record's own command, whatever the frame carried.
    EXPECT_EQ(s.roomId, 0);
    EXPECT_FALSE(s.token);
    EXPECT_EQ(s.cmd, 4);
    // A peer reading every member still refuses them, from text and from a parsed tree.
    EXPECT_THROW(ReqUpdateScore::Parse(body, Members::Every), RecordError);
    // The defaults differ: FromJson without a second argument checks every member, while Parse is
    // lenient unless told otherwise.
    EXPECT_THROW(ReqUpdateScore::FromJson(JsonFields::ParseObject(body)), RecordError);
    EXPECT_EQ(ReqUpdateScore::FromJson(JsonFields::ParseObject(body), Members::AsRead).msg, 42);
  }
  auto kept = ReqUpdateScore::Parse(R"({"roomId":3,"token":"t","msg":1,"cmd":4})");
  EXPECT_EQ(kept.roomId, 3);
  EXPECT_EQ(kept.token, "t");
  // Still JSON first: a broken body fails whichever member is broken.
  EXPECT_THROW(ReqUpdateScore::Parse(R"({"token":"\x","msg":1})"), RecordError);
  EXPECT_THROW(ReqUpdateScore::Parse(R"({"token":tru,"msg":1})"), RecordError);
}

// The in-place reader against the tree reader on texts where readers tend to differ: both
// accept or both refuse (with the same message), and what they read is the same.
TEST(Records, InPlaceReaderAgreesWithTheTreeReader) {
  const char* bodies[] = {
      "\xEF\xBB\xBF{\"code\":1}", "\xEF\xBB{}", " \t\r\n{ } \n", "{}x", "{} {}", "{,}", "{\"code\":1,}",
      R"({"code":01})", R"({"code":-})", R"({"code":1.})", R"({"code":.5})", R"({"code":1e})", R"({"code":1E+2})",
      R"({"code":-0})", R"({"code":-0.0})", R"({"code":2147483647.0000000001})", R"({"code":1e-400})",
      R"({"code":12345678901234567890123})", R"({"code":-9223372036854775809})", R"({"code":4294967296})",
      R"({"code":-2147483649})", R"({"code":-2147483648.0})", R"({"code":9007199254740993})",
      R"({"data":"\u00e9\ud83d\ude00\/\b\f\n\r\t\"\\"})", R"({"data":"\ud83d"})", R"({"data":"\ude00"})",
      R"({"data":"\ud83dx"})", R"({"data":"\ud83d\u0041"})", R"({"data":"\u12"})", R"({"data":"\q"})",
      "{\"data\":\"a\x01\"}", "{\"data\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"}", "{\"data\":\"\xC0\xAF\"}",
      "{\"data\":\"\xED\xA0\x80\"}", "{\"data\":\"\xF4\x90\x80\x80\"}", "{\"data\":\"\xE2\x82\"}",
      "{\"data\":\"\x7F\"}", R"({"co\u0064e":5})", R"({"CODE":1,"Code":2,"cOdE":3})", R"({"code":1,"code":2})",
      R"({"Code":1,"Code":"x"})", R"({"code":[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]})",
      R"({"x":[1,2,{"y":[true,false,null,"s"]}],"code":3})", R"({"x":[1,]})", R"({"x":{"a"}})", R"({"x":{"a":1,}})",
      R"({"x":[}})", R"({"x":nul})", R"({"code":true})", R"([])", R"(3)", R"("s")", "", "   ", R"({"code":1)",
      R"({"code" 1})", R"({code:1})", R"({"code":1}})", R"({"x":"\u00"})",
  };
  for (const char* raw : bodies) {
    // Built from a C string, so the table can't hold a body with a NUL byte; those come after the
    // loop with explicit lengths.
    std::string body = raw;
    SCOPED_TRACE(body);
    std::string fast, tree;
    try {
      // Each outcome is turned into text, either the record written back or "error: " and the
      // message. Record text starts with '{', so one reader accepting what the other refuses can't
      // compare equal.
      fast = RspOnlyCode::Parse(body).ToJsonText();
    } catch (const RecordError& e) {
      fast = std::string("error: ") + e.what();
    }
    try {
      // AsRead has to be passed here to match Parse; with the default, a bad value in an unread
      // member would fail this side alone.
      tree = RspOnlyCode::FromJson(JsonFields::ParseObject(body), Members::AsRead).ToJsonText();
    } catch (const RecordError& e) {
      tree = std::string("error: ") + e.what();
    }
    EXPECT_EQ(fast, tree);
  }
  // As with the standard parser, a NUL byte after the object ends the text.
  EXPECT_EQ(RspOnlyCode::Parse(std::string("{\"code\":1} \0{x", 14)).code, 1);
  EXPECT_THROW(RspOnlyCode::Parse(std::string("{\"code\":1\0}", 11)), RecordError);
  // Nesting costs no stack.
  std::string deep(100000, '[');
  // 100000 open arrays closed by a brace must end in an ordinary RecordError. The balanced version
  // below is skipped as an unknown member, and code behind it is still read.
  EXPECT_THROW(RspOnlyCode::Parse("{\"x\":" + deep + "}"), RecordError);
  EXPECT_EQ(RspOnlyCode::Parse("{\"x\":" + deep + std::string(100000, ']') + ",\"code\":9}").code, 9);
}

// The writer against the standard serializer, escapes and broken UTF-8 included.
TEST(Records, WriterMatchesTheStandardSerializer) {
  // Besides plain escapes, the texts hold cut-off sequences, lead bytes followed by '(', overlong
  // forms, a surrogate and a value past U+10FFFF. "a\x80" "b" is written in two pieces because b
  // is a hex digit and would otherwise join the escape.
  const char* texts[] = {
      "", "plain", "quote\" back\\slash /", "\b\f\n\r\t", "\x01\x1f\x7f", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
      "\xC3", "\xC3(", "\xE2\x82", "\xE2\x82(", "\xF0\x9F\x98", "\xFF\xFE", "\xC0\xAF", "\xED\xA0\x80",
      "\xF4\x90\x80\x80", "a\x80" "b", "\xE0\x80\x80", "\xF0\x80\x80\x80", "\xF0\x9F(\x98",
  };
  for (const char* t : texts) {
    SCOPED_TRACE(t);
    RspOnlyCode r;
    r.code = -5;
    r.data = t;
    // ordered_json keeps insertion order; the plain json type sorts its keys and would put data
    // before msg. msg is set to null by hand because the record writes an unset member that way.
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["code"] = -5;
    j["msg"] = nullptr;
    j["data"] = t;
    EXPECT_EQ(r.ToJsonText(), JsonFields::Dump(j));
  }
  std::string nul("a\0b", 3);
  RspOnlyCode r;
  r.data = nul;
  EXPECT_EQ(r.ToJsonText(), R"({"code":0,"msg":null,"data":"a\u0000b"})");
  EXPECT_EQ(RspOnlyCode::Parse(r.ToJsonText()).data, nul);
}

// msg is the member this client does read, yet its absence is no error: a wrong type fails, a
// missing one counts as 0.
TEST(Records, RelayedScoreWithoutMsgIsZero) {
  auto s = ReqUpdateScore::Parse(R"({"roomId":4,"token":"x","cmd":4})");
  EXPECT_EQ(s.msg, 0);
  EXPECT_EQ(s.roomId, 4);
  EXPECT_EQ(ReqUpdateScore::Parse(R"({"MSG":120})").msg, 120);
}

// These initial values also show through when a frame's cmd is missing or left out, so they must
// match the command numbers used in frame headers.
TEST(Records, RequestsStartWithTheirCommand) {
  EXPECT_EQ(ReqLogin{}.cmd, 0);
  EXPECT_EQ(ReqMatch{}.cmd, 2);
  EXPECT_EQ(ReqUpdateScore{}.cmd, 4);
  EXPECT_EQ(ReqGameOver{}.cmd, 5);
  EXPECT_EQ(GameMsg{}.cmd, 0);
}

// Exact text is compared because reading ignores case: a round trip alone would still pass if
// roomID were written as roomId. The records do differ in that spelling, and unset text members
// are written as null instead of being dropped.
TEST(Records, TextInTableOrderAndRoundTrip) {
  RspOnlyCode code;
  code.code = 10020;
  EXPECT_EQ(code.ToJsonText(), R"({"code":10020,"msg":null,"data":null})");

  RspMatch m;
  m.roomId = 3;
  m.gender = 2;
  m.userName = "n";
  m.avatar = "u";
  EXPECT_EQ(m.ToJsonText(), R"({"roomId":3,"gender":2,"userName":"n","avatar":"u"})");
  auto back = RspMatch::Parse(m.ToJsonText());
  EXPECT_EQ(back.roomId, 3);
  EXPECT_EQ(back.userName, "n");

  RspUpdateScore us;
  us.roomID = 1;
  us.score = 5;
  EXPECT_EQ(us.ToJsonText(), R"({"roomID":1,"token":null,"score":5})");
  EXPECT_EQ(RspUpdateScore::Parse(us.ToJsonText()).score, 5);

  ReqReConnect rc;
  rc.roomID = 2;
  rc.userID = 8;
  EXPECT_EQ(rc.ToJsonText(), R"({"roomID":2,"userID":8})");

  RspReConect rr;
  rr.roomID = 1;
  rr.userID = 2;
  rr.userScore = 3;
  rr.opponentScore = 4;
  EXPECT_EQ(rr.ToJsonText(), R"({"roomID":1,"userID":2,"userScore":3,"opponentScore":4})");
  auto rr2 = RspReConect::Parse(rr.ToJsonText());
  EXPECT_EQ(rr2.opponentScore, 4);

  EXPECT_EQ(GameMsg{}.ToJsonText(), R"({"cmd":0})");

  ReqGameOver over;
  over.roomId = 5;
  over.token = "t";
  over.winnerScore = 9;
  over.loserScore = 1;
  auto o2 = ReqGameOver::Parse(over.ToJsonText());
  EXPECT_EQ(o2.token, "t");
  EXPECT_EQ(o2.winnerScore, 9);
  EXPECT_EQ(o2.loserScore, 1);
  // cmd was not set above, so 5 is the record's initial value.
  EXPECT_EQ(o2.cmd, 5);
}

}  // namespace
}  // namespace mg::net
