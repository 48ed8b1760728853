/*
 * Connects one node with the others through Redis, using three threads with a connection each. The
 * store thread runs queued jobs and heartbeats, and it alone joins or leaves. The publisher sends
 * relays from the outbox, and the subscriber reads this node's channel and passes events on by
 * loop. m_ guards the jobs, the incarnation and the tracked rooms; pm_ guards the outbox. The
 * other two threads report failures through Broken, and the store thread then ends the incarnation
 * and joins again with a new epoch.
 */
#include "ClusterLink.h"

#include <hiredis/hiredis.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <stdexcept>

#include "ClusterScripts.h"
#include "StoreConnection.h"

namespace mg::matchserver {

using namespace store;

namespace {

// What a room keeps of relays that arrive before it is tracked, and for how long.
constexpr std::size_t kMaxEarlyFrames = 65536;

// 64 random bits as 16 hex digits, padded with zeros, plus the terminator. Join makes a new one
// for each attempt, which tells apart the runs of a node that keeps its id.
std::string NewEpoch() {
  std::random_device rd;
  std::mt19937_64 g((static_cast<std::uint64_t>(rd()) << 32) ^ rd());
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(g()));
  return buf;
}

}  // namespace

bool ClusterLink::Connect(redisContext*& c, std::string& why) {
  return store::Connect(config_.host, config_.port, config_.password, c, why);
}

// Allows 1 to 64 characters from a fixed set. '~' is not among them because it separates the id
// from the epoch in an incarnation's name.
bool ClusterLink::ValidNodeId(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char ch : id) {
    bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '.' ||
              ch == '_' || ch == ':' || ch == '-';
    if (!ok) return false;
  }
  return true;
}

ClusterLink::ClusterLink(Config config, LogSink log, Events events)
    : config_(std::move(config)), log_(std::move(log)), events_(std::move(events)) {}

ClusterLink::~ClusterLink() { Stop(); }

void ClusterLink::Start(std::vector<std::pair<std::string, std::string>> users, bool overwrite) {
  users_ = std::move(users);
  overwrite_ = overwrite;
  if (::pipe(wake_) != 0) throw std::runtime_error("cannot make a pipe for the cluster link");
  // Both wake descriptors exist before the threads that wait on them start.
  wakeStore_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeStore_ < 0) throw std::runtime_error("cannot make an eventfd for the cluster link");
  store_ = std::thread([this] { StoreLoop(); });
  publisher_ = std::thread([this] { PublishLoop(); });
  subscriber_ = std::thread([this] { SubscribeLoop(); });
}

void ClusterLink::Stop() {
  // Never started, or stopped already.
  if (!store_.joinable()) return;
  stop_ = true;
  // Relays already handed over go out first; then the node leaves; then the channel closes.
  {
    // stop_ is set without this lock. Taking it once makes sure that the publisher is either
    // already waiting, and gets the notification, or has yet to test stop_. Otherwise the wake-up
    // could fall between its test and its wait.
    std::lock_guard lock(pm_);
  }
  pcv_.notify_all();
  publisher_.join();
  WakeStore();
  store_.join();
  // Nobody reads this byte, so the pipe stays readable and every later poll on it returns at once.
  char x = 1;
  (void)!::write(wake_[1], &x, 1);
  subscriber_.join();
  ::close(wake_[0]);
  ::close(wake_[1]);
  ::close(wakeStore_);
}

std::string ClusterLink::Inc() const {
  // Returns a copy, since the store thread may clear inc_ at any moment.
  std::lock_guard lock(m_);
  return inc_;
}

// Keeps the highest room number seen, which Join hands to the store. With 12 held, seeing 9
// changes nothing. A failed exchange reloads cur and the comparison is made again.
void ClusterLink::SawRoom(int room) {
  int cur = maxRoom_.load();
  while (room > cur && !maxRoom_.compare_exchange_weak(cur, room)) {
  }
}


void ClusterLink::WakeStore() {
  // An eventfd adds up what is written and one read takes it all, so several wake-ups before a
  // read count as one.
  std::uint64_t one = 1;
  (void)!::write(wakeStore_, &one, sizeof one);
}

// Queues a job for the store thread. It gets the connection, or null while the node is not joined,
// so every job must deal with null. The callbacks given to the jobs run on that thread too.
void ClusterLink::Submit(std::function<void(redisContext*)> job) {
  {
    std::lock_guard lock(m_);
    jobs_.push_back(std::move(job));
  }
  WakeStore();
}

void ClusterLink::Broken(const std::string& why) {
  {
    std::lock_guard lock(m_);
    // The first reason is kept until the store thread takes it, as later failures may only follow
    // from it.
    if (broken_.empty()) broken_ = why;
  }
  WakeStore();
}

// Frees the connection and sets the caller's pointer to null, so that the store loop connects
// anew. `why` is a string of its own: callers pass c->errstr, which is gone after redisFree. If
// the node had not joined, nothing more is told or cleared.
void ClusterLink::GoDown(redisContext*& c, const std::string& why) {
  if (c) redisFree(c);
  c = nullptr;
  if (!joined_) return;
  joined_ = false;
  {
    std::lock_guard lock(m_);
    // Track takes an empty inc_ to mean that the incarnation has ended.
    inc_.clear();
    epoch_.clear();
    tracked_.clear();
    earlyFrames_ = 0;
  }
  log_("lost the cluster store at " + Where() + " (" + why +
       "): new logins are refused and cross-node rooms closed until it is back");
  // Called without the lock, so the handler may call methods here that take it.
  if (events_.down) events_.down();
}

// Has three outcomes. On success joined_ is true and the text is empty. An empty text with joined_
// still false means that the node id is taken, and the connection is kept for the next try. Any
// other text is the reason for a failure, with the connection freed and null.
std::string ClusterLink::Join(redisContext*& c) {
  std::string epoch = NewEpoch();
  // The store gets whole milliseconds: a ttl of 1.5 seconds becomes "1500".
  std::string ttl = std::to_string(static_cast<long long>(config_.ttl * 1000));
  Reply r = Eval(c, kJoinScript, {config_.node, epoch, ttl, std::to_string(maxRoom_.load())});
  if (!r) {
    // Gone, or refused (a store that wants a password, or is read-only).
    std::string why = r.r ? std::string(r.r->str, r.r->len) : c->errstr;
    redisFree(c);
    c = nullptr;
    return why;
  }
  if (Int(r.r) == 0) return "";  // the id is held by a live incarnation (a restarted node waits for its old key)
  // HSET replaces a profile that is already stored, while HSETNX leaves it as it is.
  const char* set = overwrite_ ? "HSET" : "HSETNX";
  for (const auto& [token, profile] : users_) {
    const char* argv[] = {set, "mg:users", token.data(), profile.data()};
    std::size_t len[] = {std::char_traits<char>::length(set), 8, token.size(), profile.size()};
    // This only puts the command in the buffer. The loop below must read exactly one reply for
    // each, or the next command on this connection would get an older answer.
    redisAppendCommandArgv(c, 4, argv, len);
  }
  for (std::size_t i = 0; i < users_.size(); ++i) {
    void* p = nullptr;
    if (redisGetReply(c, &p) != REDIS_OK) {
      std::string why = c->errstr;
      redisFree(c);
      c = nullptr;
      return why;
    }
    freeReplyObject(p);
  }
  {
    std::lock_guard lock(m_);
    epoch_ = epoch;
    inc_ = config_.node + "~" + epoch;
    broken_.clear();
  }
  joined_ = true;
  log_("joined the cluster store at " + Where() + " as node " + config_.node);
  if (events_.joined) events_.joined();
  return "";
}

// Renews the node's key, then closes rooms whose opponent's node is gone, then clears up after
// ended incarnations. The store can fail at each step; GoDown has then freed the connection, so
// the method returns at once.
void ClusterLink::Beat(redisContext*& c) {
  std::string ttl = std::to_string(static_cast<long long>(config_.ttl * 1000));
  std::string inc, epoch;
  {
    std::lock_guard lock(m_);
    inc = inc_;
    epoch = epoch_;
  }
  Reply r = Eval(c, kBeatScript, {config_.node, epoch, ttl});
  if (!r) return GoDown(c, c->err ? c->errstr : "heartbeat refused");
  if (Int(r.r) == 0) return GoDown(c, "its heartbeat expired: the other nodes count it gone");

  // The opponents' nodes of the rooms here.
  std::set<std::string> peers;
  {
    std::lock_guard lock(m_);
    auto now = Clock::now();
    for (auto it = tracked_.begin(); it != tracked_.end();) {
      // A loop below 0 marks a room known only from early relays. If Track has not claimed it
      // within one ttl, it is dropped and its scores no longer count toward the limit.
      if (it->second.loop < 0 &&
          now - it->second.since > std::chrono::duration<double>(config_.ttl)) {
        earlyFrames_ -= it->second.early.scores.size();
        it = tracked_.erase(it);
        continue;
      }
      // A set, so a node is asked about once however many rooms are shared with it.
      if (it->second.loop >= 0) peers.insert(it->second.peer);
      ++it;
    }
  }
  std::set<std::string> gone;
  for (const auto& peer : peers) {
    auto [id, ep] = ClusterMessage::SplitInc(peer);
    Reply a = Run(c, {"GET", "mg:alive:" + id});
    if (!a.r) return GoDown(c, c->errstr);
    // The key must hold the very epoch the room was made with. A node that restarted under the
    // same id has another one and counts as gone.
    if (Str(a.r) != ep) gone.insert(peer);
  }
  if (!gone.empty()) {
    // Collected under the lock and reported after it, so that the handler may call Track or
    // Untrack.
    std::vector<std::pair<int, int>> rooms;  // loop, room
    {
      std::lock_guard lock(m_);
      for (auto it = tracked_.begin(); it != tracked_.end();) {
        if (it->second.loop >= 0 && gone.count(it->second.peer)) {
          rooms.emplace_back(it->second.loop, it->first);
          it = tracked_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (auto [loop, room] : rooms) events_.left(loop, room, true, "the opponent's node is gone");
  }

  // Ended incarnations anywhere: what they held goes.
  Reply nodes = Run(c, {"SMEMBERS", "mg:nodes"});
  if (!nodes.r) return GoDown(c, c->errstr);
  if (nodes.r->type != REDIS_REPLY_ARRAY) return;
  for (std::size_t i = 0; i < nodes.r->elements; ++i) {
    std::string other = Str(nodes.r->element[i]);
    if (other == inc) continue;
    auto [id, ep] = ClusterMessage::SplitInc(other);
    Reply a = Run(c, {"GET", "mg:alive:" + id});
    if (!a.r) return GoDown(c, c->errstr);
    // A node's own earlier run has the same id but another epoch, so it is not skipped here and
    // gets cleared too.
    if (Str(a.r) == ep) continue;
    Reply reaped = Eval(c, kReapScript, {other, "0"});
    if (!reaped.r) return GoDown(c, c->errstr);
    // Other nodes may find the same ended incarnation; only a reply of 1 is logged here.
    if (Int(reaped.r) == 1) {
      log_((id == config_.node ? "an earlier run of node " : "node ") + id +
           " left the cluster: its sessions, queue places and rooms are dropped");
    }
  }
}

// Each round takes a reported failure, tries to join if needed, sleeps if there is nothing to do,
// runs the queued jobs and beats when it is time. The connection belongs to this thread alone and
// needs no lock.
void ClusterLink::StoreLoop() {
  redisContext* c = nullptr;
  // With a ttl of 12 seconds the node beats every 2, so a few late beats do not yet cost it its
  // key.
  const auto beatEvery = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(config_.ttl / 6));
  const auto retryEvery = std::chrono::milliseconds(250);
  auto nextBeat = Clock::now();
  auto nextTry = Clock::now();
  // These two keep a long outage to one log line of each kind instead of one for every try. A
  // successful join resets them.
  bool toldUnreachable = false;
  bool toldInUse = false;
  while (!stop_) {
    std::string broken;
    {
      std::lock_guard lock(m_);
      broken.swap(broken_);
    }
    if (!broken.empty() && joined_) GoDown(c, broken);
    auto now = Clock::now();
    if (!joined_ && now >= nextTry) {
      nextTry = now + retryEvery;
      std::string why;
      if (!c && !Connect(c, why) && !toldUnreachable) {
        toldUnreachable = true;
        log_("cannot reach the cluster store at " + Where() + " (" + why + "): new logins are refused until it answers");
      }
      // Joins only once the subscription stands. Otherwise other nodes could send this one
      // messages that nobody reads.
      if (c && subscribed_) {
        std::string failed = Join(c);
        if (joined_) {
          toldUnreachable = toldInUse = false;
          nextBeat = Clock::now() + beatEvery;
        } else if (!failed.empty()) {
          if (!toldUnreachable) {
            toldUnreachable = true;
            log_("cannot reach the cluster store at " + Where() + " (" + failed +
                 "): new logins are refused until it answers");
          }
        } else if (!toldInUse) {
          toldInUse = true;
          log_("node id " + config_.node + " is held by a running node: joining once its heartbeat ends");
        }
      }
    }
    std::deque<std::function<void(redisContext*)>> jobs;
    bool idle;
    {
      std::lock_guard lock(m_);
      // Work that arrives after this check makes the descriptor readable, so the poll below
      // returns at once and nothing waits for the deadline.
      idle = !stop_ && jobs_.empty() && broken_.empty();
    }
    if (idle) {
      // A relative wait on the wake descriptor: a clock that jumps (or is faked) moves the
      // deadline with it, where an absolute one would not.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>((joined_ ? nextBeat : nextTry) - Clock::now());
      // The cast cuts off part of a millisecond, and the 1 added makes up for it: 0.4 ms left
      // becomes a wait of 1 ms, not a busy loop of zero waits. No wait is longer than a second.
      pollfd p{wakeStore_, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(std::clamp<long long>(left.count() + 1, 0, 1000)));
      std::uint64_t n;
      (void)!::read(wakeStore_, &n, sizeof n);
    }
    {
      std::lock_guard lock(m_);
      // The jobs run without the lock. What they submit in turn waits for the next round.
      jobs.swap(jobs_);
    }
    for (auto& job : jobs) {
      // Checked anew for each job, as the one before may have taken the node down.
      job(joined_ ? c : nullptr);
      if (c && c->err) GoDown(c, c->errstr);
      // A long queue of jobs never lets the heartbeat key expire.
      if (joined_ && c && Clock::now() >= nextBeat) {
        Beat(c);
        nextBeat = Clock::now() + beatEvery;
      }
    }
    if (joined_ && c && Clock::now() >= nextBeat) {
      Beat(c);
      nextBeat = Clock::now() + beatEvery;
    }
  }
  if (joined_ && c) {
    // Gives up its own incarnation, so the other nodes need not wait for the heartbeat key to
    // expire.
    Reply r = Eval(c, kReapScript, {Inc(), "1"});
    joined_ = false;
    log_("left the cluster store at " + Where());
  }
  if (c) redisFree(c);
}

// Takes the whole outbox at once and sends it in one go, so a burst of relays costs few round
// trips. The connection is opened when first needed and again after a failure.
void ClusterLink::PublishLoop() {
  redisContext* c = nullptr;
  std::vector<std::pair<std::string, std::string>> items;
  for (;;) {
    items.clear();
    {
      std::unique_lock lock(pm_);
      pcv_.wait(lock, [&] { return stop_ || !outbox_.empty(); });
      // The outbox is tested, not stop_, so relays queued before the stop are still taken.
      if (outbox_.empty()) break;  // stopping, and everything handed over is out
      items.swap(outbox_);
    }
    if (!joined_) continue;  // nobody listens for an ended incarnation
    std::string why;
    if (!c && !Connect(c, why)) {
      // This batch is lost and not sent again. Reporting the failure ends the incarnation, and
      // with it the rooms that the relays were for.
      Broken("cannot publish: " + why);
      continue;
    }
    for (const auto& [channel, msg] : items) {
      const char* argv[] = {"PUBLISH", channel.data(), msg.data()};
      std::size_t len[] = {7, channel.size(), msg.size()};
      redisAppendCommandArgv(c, 3, argv, len);
    }
    // Reads one reply for each command. At the first failure the rest is given up and the
    // connection dropped.
    for (std::size_t i = 0; i < items.size(); ++i) {
      void* p = nullptr;
      if (redisGetReply(c, &p) != REDIS_OK) {
        Broken(std::string("publishing failed: ") + c->errstr);
        redisFree(c);
        c = nullptr;
        break;
      }
      freeReplyObject(p);
    }
  }
  if (c) redisFree(c);
}

// Has a connection of its own because a subscribed Redis connection cannot run ordinary commands.
// When the connection fails, it reports that and subscribes again after a pause.
void ClusterLink::SubscribeLoop() {
  const std::string channel = "mg:to:" + config_.node;
  auto pause = [&](int ms) {
    // Sleeps on the wake pipe, so that Stop cuts the pause short.
    pollfd w{wake_[0], POLLIN, 0};
    ::poll(&w, 1, ms);
  };
  while (!stop_) {
    redisContext* c = nullptr;
    std::string why;
    if (!Connect(c, why)) {
      pause(250);
      continue;
    }
    {
      Reply r = Run(c, {"SUBSCRIBE", channel});
      if (!r) {
        redisFree(c);
        pause(250);
        continue;
      }
    }
    subscribed_ = true;
    // The store thread may be holding back its join for this.
    WakeStore();
    std::map<int, std::vector<Relay>> batch;
    for (;;) {
      // What the reader holds already, then the socket.
      void* p = nullptr;
      bool failed = false;
      // This call never touches the socket, and leaves p null when no whole message is held.
      // Messages may have come in together with the reply to SUBSCRIBE; polling first would leave
      // them lying until more data came.
      while (redisGetReplyFromReader(c, &p) == REDIS_OK && p) {
        Reply msg(p);
        p = nullptr;
        // A delivery has three parts: the word "message", the channel and the text. Other replies
        // are skipped.
        if (msg.r->type == REDIS_REPLY_ARRAY && msg.r->elements == 3 && Str(msg.r->element[0]) == "message") {
          OnMessage(std::string_view(msg.r->element[2]->str, msg.r->element[2]->len), batch);
        }
      }
      if (c->err) failed = true;
      // Goes before the check for failure, so scores that came in ahead of the error are still
      // delivered.
      for (auto& [loop, scores] : batch) events_.scores(loop, std::move(scores));
      batch.clear();
      if (failed) break;
      pollfd fds[2] = {{c->fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents) break;  // stopping
      if (redisBufferRead(c) != REDIS_OK) break;
    }
    subscribed_ = false;
    if (!stop_) Broken(std::string("the subscription to ") + channel + " ended: " + (c->err ? c->errstr : "closed"));
    redisFree(c);
    if (!stop_) pause(250);
  }
}

// Handles one relay on the subscriber's thread. Scores are gathered in the batch by loop, and the
// other kinds are passed on at once.
void ClusterLink::OnMessage(std::string_view text, std::map<int, std::vector<Relay>>& batch) {
  auto m = Decode(text);
  if (!m) return;
  {
    std::lock_guard lock(m_);
    if (m->epoch != epoch_) return;  // meant for an ended incarnation of this node
  }
  // Hands over the scores gathered so far. The kinds that are passed on at once call this first,
  // or a room could hear that its opponent left before it got the scores sent earlier.
  auto flush = [&] {
    for (auto& [loop, scores] : batch) events_.scores(loop, std::move(scores));
    batch.clear();
  };
  switch (m->kind) {
    case 'S': {
      Relay r{m->room, m->conn, m->score, m->final};
      std::lock_guard lock(m_);
      auto it = tracked_.find(r.room);
      if (it != tracked_.end() && it->second.loop >= 0) {
        batch[it->second.loop].push_back(r);
        return;
      }
      // The limit counts the early scores of all rooms together; beyond it, new ones are dropped.
      if (earlyFrames_ >= kMaxEarlyFrames) return;
      Tracked& t = tracked_[r.room];
      // The time is set by the first early relay only, so later ones do not put off the expiry in
      // Beat.
      if (t.early.scores.empty() && !t.early.left) t.since = Clock::now();
      t.early.scores.push_back(r);
      ++earlyFrames_;
      return;
    }
    case 'L': {
      flush();
      int loop = -1;
      {
        std::lock_guard lock(m_);
        auto it = tracked_.find(m->room);
        if (it != tracked_.end() && it->second.loop >= 0) {
          loop = it->second.loop;
          // Forgetting the room here keeps Beat from reporting the same opponent as gone once
          // more.
          tracked_.erase(it);
        } else {
          Tracked& t = tracked_[m->room];
          if (t.early.scores.empty() && !t.early.left) t.since = Clock::now();
          t.early.left = true;
          t.early.tell = m->tell;
        }
      }
      if (loop >= 0) events_.left(loop, m->room, m->tell, "the opponent left");
      return;
    }
    case 'M':
      flush();
      SawRoom(m->room);
      events_.matched(m->conn, m->room, m->peer, m->peerConn, std::string(m->desc));
      return;
    case 'K':
      flush();
      events_.kicked(m->conn);
      return;
  }
}

// --- jobs ---------------------------------------------------------------------------------

void ClusterLink::Login(std::string token, int conn, std::function<void(LoginResult)> done) {
  Submit([this, token = std::move(token), conn, done = std::move(done)](redisContext* c) {
    // If the store is down or the script fails, res goes back as it was made, so the caller gets
    // an answer in those cases too.
    LoginResult res;
    if (!c) return done(res);
    Reply r = Eval(c, kClaimScript, {token, Inc(), std::to_string(conn)});
    if (!r || r.r->type != REDIS_REPLY_ARRAY || r.r->elements < 1) return done(res);
    // A claim that succeeds answers with 1 and the player's profile. Any other array means that
    // the token is unknown.
    if (Int(r.r->element[0]) == 1 && r.r->elements == 2) {
      res.status = LoginStatus::Ok;
      res.profile = Str(r.r->element[1]);
    } else {
      res.status = LoginStatus::Unknown;
    }
    done(std::move(res));
  });
}

void ClusterLink::Release(std::string token, int conn) {
  Submit([this, token = std::move(token), conn](redisContext* c) {
    if (c) Eval(c, kReleaseScript, {token, Inc(), std::to_string(conn)});
  });
}

void ClusterLink::Reclaim(std::string token, int conn, std::function<void(bool)> done) {
  Submit([this, token = std::move(token), conn, done = std::move(done)](redisContext* c) {
    if (!c) return;  // down again: the next join reclaims it
    Reply r = Eval(c, kReclaimScript, {token, Inc(), std::to_string(conn)});
    // Without a valid reply `done` is not called, as there is nothing to say about the claim.
    if (r) done(Int(r.r) == 1);
  });
}

void ClusterLink::Enqueue(std::string token, int conn, std::string desc, std::function<void(PairResult)> done) {
  Submit([this, token = std::move(token), conn, desc = std::move(desc), done = std::move(done)](redisContext* c) {
    PairResult res;
    if (!c) return done(res);
    // Read when the job runs, not when it was submitted, so it is the incarnation that holds now.
    std::string inc = Inc();
    Reply r = Eval(c, kPairScript, {inc, std::to_string(conn), token, desc});
    if (!r || r.r->type != REDIS_REPLY_ARRAY || r.r->elements < 1) return done(res);
    long long status = Int(r.r->element[0]);
    if (status == 0) {
      res.status = PairStatus::Queued;
    } else if (status == 1 && r.r->elements == 4) {
      // The reply holds 1, the room, the opponent's place and the opponent's description.
      res.status = PairStatus::Paired;
      res.room = static_cast<int>(Int(r.r->element[1]));
      auto [peer, peerConn] = ClusterMessage::SplitPlace(Str(r.r->element[2]));
      res.peer = peer;
      res.peerConn = peerConn;
      res.peerDesc = Str(r.r->element[3]);
      // Both players are on this same run of the node.
      res.local = peer == inc;
      SawRoom(res.room);
    } else {
      res.status = PairStatus::NotLive;
    }
    done(std::move(res));
  });
}

void ClusterLink::TakeForBot(int conn, std::function<void(int)> done) {
  Submit([this, conn, done = std::move(done)](redisContext* c) {
    // -1 tells the caller that the store gave no answer; otherwise it gets the number the script
    // returned.
    if (!c) return done(-1);
    Reply r = Eval(c, kBotScript, {Inc(), std::to_string(conn)});
    if (!r) return done(-1);
    int room = static_cast<int>(Int(r.r));
    SawRoom(room);
    done(room);
  });
}

void ClusterLink::CloseRoom(int room) {
  Submit([room](redisContext* c) {
    if (c) Eval(c, kCloseScript, {std::to_string(room)});
  });
}

// --- relays -------------------------------------------------------------------------------

void ClusterLink::SendScore(const std::string& peer, int peerConn, int room, int score, bool final) {
  // The id picks the channel and the epoch travels in the message. If the peer's node has
  // restarted since, OnMessage there sees another epoch and drops it.
  auto [id, ep] = ClusterMessage::SplitInc(peer);
  std::string msg = ClusterMessage::Score(ep, room, peerConn, score, final);
  bool wake;
  {
    std::lock_guard lock(pm_);
    // Only the first relay in an empty outbox needs to wake the publisher, as it takes everything
    // that has gathered by then.
    wake = outbox_.empty();
    outbox_.emplace_back("mg:to:" + id, std::move(msg));
  }
  if (wake) pcv_.notify_one();
}

// Uses the same outbox as the scores, so this goes out after those sent before it.
void ClusterLink::SendLeft(const std::string& peer, int peerConn, int room, bool tell) {
  auto [id, ep] = ClusterMessage::SplitInc(peer);
  std::string msg = ClusterMessage::Left(ep, room, peerConn, tell);
  bool wake;
  {
    std::lock_guard lock(pm_);
    wake = outbox_.empty();
    outbox_.emplace_back("mg:to:" + id, std::move(msg));
  }
  if (wake) pcv_.notify_one();
}

// Ties a room to its loop and hands back what arrived for it too early. Both happen under one
// lock, so a relay is either in the returned part or goes to the loop, never lost between them.
// With 3 early scores, the caller gets all 3 and earlyFrames_ falls by 3.
ClusterLink::Early ClusterLink::Track(int room, int loop, std::string peer) {
  std::lock_guard lock(m_);
  if (inc_.empty()) {
    // The incarnation ended on the way: nothing will come; the room closes at once.
    Early gone;
    gone.left = gone.tell = true;
    return gone;
  }
  Tracked& t = tracked_[room];
  Early e = std::move(t.early);
  earlyFrames_ -= e.scores.size();
  t.early = {};
  t.loop = loop;
  t.peer = std::move(peer);
  // The opponent has left already, so nothing more will come and the room need not be watched.
  if (e.left) tracked_.erase(room);
  return e;
}

void ClusterLink::Untrack(int room) {
  std::lock_guard lock(m_);
  auto it = tracked_.find(room);
  if (it == tracked_.end()) return;
  // Takes off scores that still wait in the entry. Track has emptied it for a claimed room, so
  // this is then 0.
  earlyFrames_ -= it->second.early.scores.size();
  tracked_.erase(it);
}

}  // namespace mg::matchserver
