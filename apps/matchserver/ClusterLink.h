#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ClusterMessage.h"

struct redisContext;

namespace mg::matchserver {

// One match server's link to the cluster store (Redis), shared by every node of a cluster: the
// token directory, the sessions, the waiting queue with its pairing script, the room-id counter,
// each room's home node and the nodes' heartbeats live there, and the scores of rooms whose two
// players sit on different nodes cross on one pub/sub channel per node (docs/wire-protocol.md).
//
// A node takes part under an incarnation "<node id>~<epoch>", with a new epoch each time it
// joins. Whenever one of its three store connections breaks, or its heartbeat key has expired,
// the incarnation ends: what the store holds for it counts as gone everywhere, and the node joins
// again under a new one once the store answers.
//
// Threads: one runs the store commands in order of submission (plus the heartbeat), one publishes
// relays, one reads the node's channel. Every public function may be called from any thread;
// results and events come on the link's threads and must only be handed on (never block).
class ClusterLink {
 public:
  using LogSink = std::function<void(std::string_view line)>;
  using Clock = std::chrono::steady_clock;

  struct Config {
    std::string host;
    int port = 6379;
    std::string node;  // the node id, unique in the cluster
    double ttl = 3;    // seconds a node's heartbeat key lives; beats come six times as often
    std::string password;  // sent with AUTH on every connection when not empty; never logged
  };

  // One relayed score for the local player `conn` of room `room`.
  struct Relay {
    int room = 0;
    int conn = 0;
    int score = 0;
    bool final = false;  // the sender's round is over and this is its last score
  };

  struct Events {
    // A player of this node waiting in the queue was paired by another node. peer is the
    // opponent's "<incarnation>" and peerConn its connection there; desc its RspMatch JSON.
    std::function<void(int conn, int room, std::string peer, int peerConn, std::string desc)> matched;
    // Scores for tracked rooms of loop `loop`, in the order they were sent.
    std::function<void(int loop, std::vector<Relay> scores)> scores;
    // The opponent of tracked room `room` on loop `loop` left (tell: say so to the local player).
    std::function<void(int loop, int room, bool tell, std::string why)> left;
    // The session of connection `conn` was ended by a login with its token elsewhere.
    std::function<void(int conn)> kicked;
    // The incarnation ended / a new one began.
    std::function<void()> down;
    std::function<void()> joined;
  };

  enum class LoginStatus { Ok, Unknown, Unreachable };
  struct LoginResult {
    LoginStatus status = LoginStatus::Unreachable;
    std::string profile;  // JSON {userName, gender, avatar}
  };
  enum class PairStatus { Unreachable, NotLive, Queued, Paired };
  struct PairResult {
    PairStatus status = PairStatus::Unreachable;
    int room = 0;
    std::string peer;  // the opponent's incarnation
    int peerConn = 0;
    std::string peerDesc;
    bool local = false;  // the opponent is a player of this node
  };
  // What arrived for a room before it was tracked.
  struct Early {
    std::vector<Relay> scores;
    bool left = false;
    bool tell = false;
  };

  // Validates a node id: 1 to 64 of letters, digits and "._:-".
  static bool ValidNodeId(std::string_view id);

  // One message of a node's channel (docs/wire-protocol.md), decoded; nothing for one that
  // does not read as any.
  using Message = ClusterMessage;
  static std::optional<Message> Decode(std::string_view msg) { return ClusterMessage::Decode(msg); }

  ClusterLink(Config config, LogSink log, Events events);
  ~ClusterLink();
  ClusterLink(const ClusterLink&) = delete;
  ClusterLink& operator=(const ClusterLink&) = delete;

  // users: token -> profile JSON, written at every join; overwrite false: only where a token
  // has none yet (the built-in players never rename an operator's).
  void Start(std::vector<std::pair<std::string, std::string>> users, bool overwrite);
  // Leaves the cluster (its sessions, queue places and rooms are dropped at once) and stops.
  void Stop();

  bool Up() const { return joined_; }
  std::string Where() const { return config_.host + ":" + std::to_string(config_.port); }
  const std::string& Node() const { return config_.node; }

  // Store jobs, run in order of submission; done is called on the store thread.
  void Login(std::string token, int conn, std::function<void(LoginResult)> done);
  void Release(std::string token, int conn);
  // After a rejoin: takes the session back unless another login holds it now.
  void Reclaim(std::string token, int conn, std::function<void(bool kept)> done);
  void Enqueue(std::string token, int conn, std::string desc, std::function<void(PairResult)> done);
  // Takes a waiting player out of the queue for a bot room; done(room) with 0 when it was no
  // longer waiting (it is being paired).
  void TakeForBot(int conn, std::function<void(int room)> done);
  void CloseRoom(int room);

  // Relays, in order, to the node of incarnation `peer`.
  void SendScore(const std::string& peer, int peerConn, int room, int score, bool final);
  void SendLeft(const std::string& peer, int peerConn, int room, bool tell);

  // Routes the room's incoming relays to loop `loop` from now on; returns what came before.
  Early Track(int room, int loop, std::string peer);
  void Untrack(int room);
  // The highest room id this node has used, so that a store that lost its data counts on.
  void SawRoom(int room);

 private:
  struct Tracked {
    int loop = -1;  // -1: not tracked yet; what arrives is kept for a short while
    std::string peer;
    Early early;
    Clock::time_point since;
  };

  void StoreLoop();
  void PublishLoop();
  void SubscribeLoop();
  void Submit(std::function<void(redisContext*)> job);
  void WakeStore();
  bool Connect(redisContext*& c, std::string& why);
  // Empty when joined or when the id is held; else why the store refused.
  std::string Join(redisContext*& c);
  void Beat(redisContext*& c);
  void GoDown(redisContext*& c, const std::string& why);
  void Broken(const std::string& why);
  void OnMessage(std::string_view msg, std::map<int, std::vector<Relay>>& batch);
  std::string Inc() const;

  Config config_;
  LogSink log_;
  Events events_;
  std::vector<std::pair<std::string, std::string>> users_;
  bool overwrite_ = false;

  std::atomic<bool> stop_{false};
  std::atomic<bool> joined_{false};
  std::atomic<bool> subscribed_{false};
  std::atomic<int> maxRoom_{0};

  mutable std::mutex m_;  // guards what follows
  std::deque<std::function<void(redisContext*)>> jobs_;
  std::string inc_;      // the current incarnation; empty while down
  std::string epoch_;
  std::string broken_;   // why a publish or the subscription failed, for the store thread
  std::unordered_map<int, Tracked> tracked_;
  std::size_t earlyFrames_ = 0;

  std::mutex pm_;
  std::condition_variable pcv_;
  std::vector<std::pair<std::string, std::string>> outbox_;  // channel, message

  int wake_[2] = {-1, -1};  // wakes the subscriber when stopping
  int wakeStore_ = -1;      // eventfd: jobs, a failure or the stop for the store thread
  std::thread store_, publisher_, subscriber_;
};

}  // namespace mg::matchserver
