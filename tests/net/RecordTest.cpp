#include <gtest/gtest.h>

#include <string>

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
  auto match = RspMatch::Parse(*rsp.data);
  EXPECT_EQ(match.roomId, 9);
  EXPECT_EQ(match.gender, 1);
  EXPECT_EQ(match.userName, "小明");
  EXPECT_EQ(match.avatar, "http://127.0.0.1/a.png");
}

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
    EXPECT_FALSE(rsp.msg);
  }
}

TEST(Records, UnreadableBodiesFail) {
  const char* bad[] = {
      R"({"code":10021,"data":{"roomId":1}})",  // data must be text, not an object
      R"({"code":"10020"})",
      R"({"code":1.5})",
      R"({"code":2147483648})",
      R"({"code":true})",
      R"({"code":null})",
      R"({"msg":5})",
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
  EXPECT_THROW(ReqUpdateScore::Parse(R"({"cmd":256})"), RecordError);
  EXPECT_THROW(ReqUpdateScore::Parse(R"({"cmd":-1})"), RecordError);
}

TEST(Records, RelayedScoreWithoutMsgIsZero) {
  auto s = ReqUpdateScore::Parse(R"({"roomId":4,"token":"x","cmd":4})");
  EXPECT_EQ(s.msg, 0);
  EXPECT_EQ(s.roomId, 4);
  EXPECT_EQ(ReqUpdateScore::Parse(R"({"MSG":120})").msg, 120);
}

TEST(Records, RequestsStartWithTheirCommand) {
  EXPECT_EQ(ReqLogin{}.cmd, 0);
  EXPECT_EQ(ReqMatch{}.cmd, 2);
  EXPECT_EQ(ReqUpdateScore{}.cmd, 4);
  EXPECT_EQ(ReqGameOver{}.cmd, 5);
  EXPECT_EQ(GameMsg{}.cmd, 0);
}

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
  EXPECT_EQ(o2.cmd, 5);
}

}  // namespace
}  // namespace mg::net
