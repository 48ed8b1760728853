#include <gtest/gtest.h>


#include <atomic>
#include <map>

#include "ServerTestUtil.h"
#include "net/NetThread.h"
#include "net/PESocket.h"
#include "net/ReqGameOver.h"
#include "net/ReqLogin.h"
#include "net/ReqMatch.h"
#include "net/ReqUpdateScore.h"
#include "net/RspMatch.h"
#include "net/RspOnlyCode.h"

namespace mg::net {
namespace {

using namespace test;

constexpr int kClients = 500;
constexpr int kScores = 5;

bool AllHave(const std::vector<std::shared_ptr<RecordingSession>>& s, std::size_t frames) {
  for (const auto& x : s)
    if (!x->WaitFrames(frames)) return false;
  return true;
}

class MatchServerLoad : public ::testing::TestWithParam<int> {};

// With several loops, every room moves both its players to one loop: the relays still arrive.
INSTANTIATE_TEST_SUITE_P(IoThreads, MatchServerLoad, ::testing::Values(1, 3));

TEST_P(MatchServerLoad, FiveHundredClientsMatchAndTradeScores) {
  RaiseDescriptorLimit(4 * kClients + 256);
  PETool::Reset();
  std::atomic<int> errors{0};
  PETool::SetLog(true, [&](const std::string&, int lv) {
    if (lv == 2) ++errors;
  });

  TempDir dir;
  std::string users = "{";
  for (int i = 0; i < kClients; ++i) {
    users += (i ? "," : "") + std::string("\"tok") + std::to_string(i) + "\":{\"userName\":\"user" +
             std::to_string(i) + "\"}";
  }
  users += "}";
  matchserver::ServerOptions o;
  o.usersFile = dir.Write("users.json", users);
  o.maxPerAddress = kClients;
  o.ioThreads = GetParam();
  ServerLog log;
  auto server = StartServer(o, log);

  {
    NetThread net;
    std::vector<std::unique_ptr<RecordingClient>> clients;
    for (int i = 0; i < kClients; ++i) {
      clients.push_back(std::make_unique<RecordingClient>(net));
      clients.back()->StartAsClient("127.0.0.1", server->Port());
    }
    std::vector<std::shared_ptr<RecordingSession>> s(kClients);
    for (int i = 0; i < kClients; ++i) {
      s[i] = clients[i]->WaitSession();
      ASSERT_NE(s[i], nullptr) << i;
    }
    auto token = [](int i) { return "tok" + std::to_string(i); };

    for (int i = 0; i < kClients; ++i) {
      ReqLogin r;
      r.token = token(i);
      s[i]->SendMsg(MyTools::MsgToBytes(r));
    }
    ASSERT_TRUE(AllHave(s, 1));
    for (int i = 0; i < kClients; ++i) {
      ReqMatch r;
      r.token = token(i);
      s[i]->SendMsg(MyTools::MsgToBytes(r));
    }
    ASSERT_TRUE(AllHave(s, 2));

    std::vector<int> partner(kClients, -1), room(kClients, -1);
    for (int i = 0; i < kClients; ++i) {
      auto f = s[i]->frames();
      ASSERT_EQ(RspOnlyCode::Parse(f[0].body).code, 10020);
      auto rsp = RspOnlyCode::Parse(f[1].body);
      ASSERT_EQ(rsp.code, 10021);
      auto m = RspMatch::Parse(rsp.data.value());
      partner[i] = std::stoi(m.userName->substr(4));
      room[i] = m.roomId;
    }
    for (int i = 0; i < kClients; ++i) {
      ASSERT_NE(partner[i], i);
      ASSERT_EQ(partner[partner[i]], i);
      ASSERT_EQ(room[partner[i]], room[i]);
    }

    for (int k = 0; k < kScores; ++k) {
      for (int i = 0; i < kClients; ++i) {
        ReqUpdateScore r;
        r.roomId = room[i];
        r.token = token(i);
        r.msg = i * 1000 + k;
        s[i]->SendMsg(MyTools::MsgToBytes(r));
      }
    }
    ASSERT_TRUE(AllHave(s, 2 + kScores));
    for (int i = 0; i < kClients; ++i) {
      auto f = s[i]->frames();
      ASSERT_EQ(f.size(), 2u + kScores) << i;
      for (int k = 0; k < kScores; ++k) {
        ASSERT_EQ(f[2 + k].cmd, CMD::ReqSyncGameScore);
        auto sc = ReqUpdateScore::Parse(f[2 + k].body);
        EXPECT_EQ(sc.msg, partner[i] * 1000 + k) << "client " << i;
        EXPECT_EQ(sc.roomId, room[i]);
      }
    }
    for (auto& c : clients) c->Close();
  }
  EXPECT_EQ(errors, 0);
  EXPECT_TRUE(log.WaitUntil([&] { return log.Count(" disconnected: ") == kClients; }));
  PETool::Reset();
}

}  // namespace
}  // namespace mg::net
