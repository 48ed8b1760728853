/*
 * Puts the match server under load over loopback in two ways. The first test runs library clients
 * on one shared NetThread through login, matching and score relays, each phase starting only once
 * every client has the replies of the previous one. The second drives raw blocking sockets that
 * close right after their last write, then checks that neither connections, rooms nor queue
 * entries remain. Both work out from tokens and room ids who should hear what, since the server
 * decides the pairing.
 */
#include <gtest/gtest.h>


#include <atomic>
#include <map>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "ServerTestUtil.h"
#include "net/NetThread.h"
#include "net/PESocket.h"
#include "net/ReqFinalScore.h"
#include "net/ReqGameOver.h"
#include "net/ReqLogin.h"
#include "net/ReqMatch.h"
#include "net/ReqUpdateScore.h"
#include "net/RspMatch.h"
#include "net/RspOnlyCode.h"

namespace mg::net {
namespace {

using namespace test;

// Even, so that the clients pair off among themselves with nobody left over; the partner checks
// rely on it.
constexpr int kClients = 500;
constexpr int kScores = 5;

// The count is a session's total since it connected, not the number of new frames: 1 after the
// login reply, 2 after the match reply, 7 after five relayed scores. Sessions are waited for in
// turn, and the first failure ends the wait.
bool AllHave(const std::vector<std::shared_ptr<RecordingSession>>& s, std::size_t frames) {
  for (const auto& x : s)
    if (!x->WaitFrames(frames)) return false;
  return true;
}

// The parameter is the server's ioThreads.
class MatchServerLoad : public ::testing::TestWithParam<int> {};

// With several loops, every room moves both its players to one loop: the relays still arrive.
INSTANTIATE_TEST_SUITE_P(IoThreads, MatchServerLoad, ::testing::Values(1, 3));

TEST_P(MatchServerLoad, FiveHundredClientsMatchAndTradeScores) {
  // Both ends of every connection live in this process, so 500 clients take 1000 descriptors
  // before any other file is counted.
  RaiseDescriptorLimit(4 * kClients + 256);
  PETool::Reset();
  std::atomic<int> errors{0};
  // The counter is atomic, so the callback may run on any thread; it is a local captured by
  // reference.
  PETool::SetLog(true, [&](const std::string&, LogLevel lv) {
    if (lv == LogLevel::Error) ++errors;
  });

  TempDir dir;
  std::string users = "{";
  for (int i = 0; i < kClients; ++i) {
    // Builds {"tok0":{"userName":"user0"},"tok1":...}. The number in the name is what later tells
    // a client the index of its partner.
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
    // Declared before the clients that refer to it, so it is destroyed after them.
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
      // The match reply carries the opponent as JSON text in its data; "user123" without its first
      // four characters gives index 123.
      partner[i] = std::stoi(m.userName->substr(4));
      room[i] = m.roomId;
    }
    for (int i = 0; i < kClients; ++i) {
      ASSERT_NE(partner[i], i);
      // Pairing must be mutual: if client 3 was told about 8, client 8 must have been told about
      // 3, and both must hold the same room id.
      ASSERT_EQ(partner[partner[i]], i);
      ASSERT_EQ(room[partner[i]], room[i]);
    }

    for (int k = 0; k < kScores; ++k) {
      for (int i = 0; i < kClients; ++i) {
        ReqUpdateScore r;
        r.roomId = room[i];
        r.token = token(i);
        // Sender and round can be read back from the value: client 12 sends 12003 in round 3. This
        // holds while kScores stays below 1000.
        r.msg = i * 1000 + k;
        s[i]->SendMsg(MyTools::MsgToBytes(r));
      }
    }
    ASSERT_TRUE(AllHave(s, 2 + kScores));
    for (int i = 0; i < kClients; ++i) {
      auto f = s[i]->frames();
      // The wait above is met by at least seven frames; this also rejects a duplicate or stray one
      // that has arrived by now.
      ASSERT_EQ(f.size(), 2u + kScores) << i;
      for (int k = 0; k < kScores; ++k) {
        ASSERT_EQ(f[2 + k].cmd, CMD::ReqSyncGameScore);
        auto sc = ReqUpdateScore::Parse(f[2 + k].body);
        // Frames 2 to 6 must hold the partner's rounds 0 to 4 in the order they were sent.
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


// Sockets of the server's port in CLOSE-WAIT: the peer has closed and the server has not.
int CloseWaits(int port) {
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  std::getline(tcp, line);  // the heading
  int n = 0;
  while (std::getline(tcp, line)) {
    std::istringstream in(line);
    std::string slot, local, remote, state;
    in >> slot >> local >> remote >> state;
    auto colon = local.find(':');
    // The local column looks like 0100007F:1F90, with the port in hexadecimal after the colon:
    // 1F90 is 8080.
    if (colon != std::string::npos && std::stoi(local.substr(colon + 1), nullptr, 16) == port && state == "08") ++n;
  }
  return n;
}

// Returns a blocking socket that the caller must close, or -1 with nothing left open.
int Connect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Goes on after short writes. An error ends it silently, so a caller notices only by the reply
// that does not come.
void WriteAllTo(int fd, const Bytes& b) {
  std::size_t at = 0;
  while (at < b.size()) {
    ssize_t n = ::write(fd, b.data() + at, b.size() - at);
    if (n <= 0) return;
    at += static_cast<std::size_t>(n);
  }
}

// The next frame on a blocking socket; cmd 255 when it ended or nothing came in time.
Frame NextFrame(int fd, PEPkg& pkg) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // The time limit applies to each wait for data, not to the whole frame.
    if (::poll(&p, 1, int(std::chrono::duration_cast<std::chrono::milliseconds>(kWait).count())) <= 0) return {CMD(255), ""};
    auto missing = pkg.Missing();
    // Reads no more than pkg still needs, so bytes of a following frame stay in the socket for the
    // next call. A partly read frame lives in pkg, which is why each connection keeps its own.
    ssize_t n = ::read(fd, missing.data(), missing.size());
    if (n <= 0) return {CMD(255), ""};
    if (pkg.Advance(static_cast<std::size_t>(n)) == PEPkg::Step::Frame) {
      CMD cmd = pkg.rspType;
      Bytes body = pkg.TakeBody();
      return {cmd, std::string(body.begin(), body.end())};
    }
  }
}

// A thousand players play a short match and quit the way the real client does: the last score
// marked final, the game over, and the close, all in one go. One more queues and quits at once.
// The server is left with no connection, no socket in CLOSE-WAIT and nobody in the queue.
TEST(MatchServerQuits, AThousandPlayersQuitLikeTheClientAndLeaveNothingBehind) {
  constexpr int kPlayers = 1000;
  RaiseDescriptorLimit(2 * kPlayers + 256);
  TempDir dir;
  std::string users = "{";
  // One user more than there are players: q1000 is for the one who queues and quits, and later for
  // the newcomer.
  for (int i = 0; i <= kPlayers; ++i) users += (i ? "," : "") + std::string("\"q") + std::to_string(i) + "\":{}";
  matchserver::ServerOptions o;
  o.usersFile = dir.Write("users.json", users + "}");
  o.maxPerAddress = 2 * kPlayers;
  ServerLog log;
  auto server = StartServer(o, log);
  auto token = [](int i) { return "q" + std::to_string(i); };

  std::vector<int> fds(kPlayers);
  std::vector<PEPkg> pkgs;
  pkgs.reserve(kPlayers);
  for (int i = 0; i < kPlayers; ++i) {
    fds[i] = Connect(server->Port());
    ASSERT_GE(fds[i], 0) << i;
    pkgs.emplace_back(false);
    ReqLogin login;
    login.token = token(i);
    ReqMatch match;
    match.token = token(i);
    // Both requests go out in one write, so the match request does not wait for the login reply.
    WriteAllTo(fds[i], MyTools::AddByte(MyTools::MsgToBytes(login), MyTools::MsgToBytes(match)));
  }
  std::vector<int> room(kPlayers, -1);
  for (int i = 0; i < kPlayers; ++i) {
    ASSERT_EQ(RspOnlyCode::Parse(NextFrame(fds[i], pkgs[i]).body).code, 10020) << i;
    auto matched = RspOnlyCode::Parse(NextFrame(fds[i], pkgs[i]).body);
    ASSERT_EQ(matched.code, 10021) << i;
    room[i] = RspMatch::Parse(matched.data.value()).roomId;
  }
  for (int i = 0; i < kPlayers; ++i) {
    ReqUpdateScore score;
    score.roomId = room[i];
    score.token = token(i);
    score.msg = 3;
    ReqFinalScore last;
    last.roomId = room[i];
    last.token = token(i);
    last.msg = 4;
    last.final = 1;
    ReqGameOver over;
    over.roomId = room[i];
    over.token = token(i);
    over.winnerScore = 4;
    over.loserScore = 4;
    Bytes quit = MyTools::AddByte(MyTools::AddByte(MyTools::MsgToBytes(score), MyTools::MsgToBytes(last)),
                                  MyTools::MsgToBytes(over));
    // Closing follows the write at once, with no reply read, so the server may find the three
    // frames and the hang-up together.
    WriteAllTo(fds[i], quit);
    ::close(fds[i]);
  }
  // One more queues and quits in the same breath.
  int ghost = Connect(server->Port());
  ReqLogin login;
  login.token = token(kPlayers);
  ReqMatch match;
  match.token = token(kPlayers);
  WriteAllTo(ghost, MyTools::AddByte(MyTools::MsgToBytes(login), MyTools::MsgToBytes(match)));
  ::close(ghost);

  // Counts disconnects whatever their reason: a socket closed with relayed scores still unread
  // sends a reset instead of an orderly end.
  EXPECT_TRUE(log.WaitUntil([&] { return log.Count(" disconnected: ") == kPlayers + 1; }))
      << log.Count(" disconnected: ");
  EXPECT_TRUE(log.WaitUntil([&] { return server->Stats().connections == 0 && server->Stats().rooms == 0; }));
  // Checked once, without waiting: the server already counts no connections, so a socket found
  // here would be one it forgot without closing.
  EXPECT_EQ(CloseWaits(server->Port()), 0);

  // A newcomer waits: nobody who left is still in the queue.
  BlockingClient newcomer(server->Port());
  newcomer.SendMsg(login);
  EXPECT_EQ(RspOnlyCode::Parse(newcomer.Read().body).code, 10020);
  newcomer.SendMsg(match);
  // Players took connections 1 to 1000 and the quitter 1001, which makes the newcomer 1002.
  EXPECT_TRUE(log.WaitFor("client #" + std::to_string(kPlayers + 2) + " (Player " + std::to_string(kPlayers + 2) +
                          ") waits for an opponent"));
  // The thousand players filled rooms 1 to 500; a room 501 would mean the newcomer or the quitter
  // had been paired.
  EXPECT_FALSE(log.HasPrefix("room " + std::to_string(kPlayers / 2 + 1) + ":"));
}

}  // namespace
}  // namespace mg::net
