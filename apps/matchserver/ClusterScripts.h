#pragma once

// The cluster store's scripts: every change to what the store holds for more than one node runs
// as one of these, atomically (docs/wire-protocol.md lists the keys and channels).
namespace mg::matchserver::store {

// Records name an incarnation "<node>~<epoch>" and a session or queue place "<incarnation>#<conn>".
// Node ids hold neither "~" nor "#" (ValidNodeId), so the scripts can split them.

// A login: the token's profile, and the session moved here; the older session's node is told.
inline constexpr const char* kClaimScript = R"(
local token, inc = ARGV[1], ARGV[2]
local me = inc .. '#' .. ARGV[3]
local profile = redis.call('HGET', 'mg:users', token)
if not profile then return {0} end
local key = 'mg:session:' .. token
local old = redis.call('GET', key)
redis.call('SET', key, me)
redis.call('SADD', 'mg:sessions:' .. inc, token)
if old and old ~= me then
  local id, ep, conn = string.match(old, '^(.-)~(%x+)#(%d+)$')
  if id then
    if redis.call('GET', 'mg:alive:' .. id) == ep then
      redis.call('PUBLISH', 'mg:to:' .. id, 'K ' .. ep .. ' ' .. conn)
    end
    if id .. '~' .. ep ~= inc then redis.call('SREM', 'mg:sessions:' .. id .. '~' .. ep, token) end
  end
  redis.call('LREM', 'mg:queue', 0, old)
  redis.call('HDEL', 'mg:wait', old)
  redis.call('HDEL', 'mg:waitdesc', old)
end
return {1, profile}
)";

// A session ends (also leaves the queue); another login's session is left alone.
inline constexpr const char* kReleaseScript = R"(
local token, inc = ARGV[1], ARGV[2]
local me = inc .. '#' .. ARGV[3]
local key = 'mg:session:' .. token
redis.call('LREM', 'mg:queue', 0, me)
redis.call('HDEL', 'mg:wait', me)
redis.call('HDEL', 'mg:waitdesc', me)
if redis.call('GET', key) == me then
  redis.call('DEL', key)
  redis.call('SREM', 'mg:sessions:' .. inc, token)
end
return 1
)";

// After a rejoin: a session comes back unless a live incarnation holds the token now.
inline constexpr const char* kReclaimScript = R"(
local token, inc = ARGV[1], ARGV[2]
local me = inc .. '#' .. ARGV[3]
local key = 'mg:session:' .. token
local cur = redis.call('GET', key)
if cur and cur ~= me then
  local id, ep = string.match(cur, '^(.-)~(%x+)#%d+$')
  if id and redis.call('GET', 'mg:alive:' .. id) == ep then return 0 end
end
redis.call('SET', key, me)
redis.call('SADD', 'mg:sessions:' .. inc, token)
return 1
)";

// The pairing: takes the first waiting player that is still a live session of a live node and
// not the same token, or queues the caller. Atomic, so no player is taken twice.
inline constexpr const char* kPairScript = R"(
local inc, conn, token, desc = ARGV[1], ARGV[2], ARGV[3], ARGV[4]
local me = inc .. '#' .. conn
if redis.call('GET', 'mg:session:' .. token) ~= me then return {-1} end
redis.call('LREM', 'mg:queue', 0, me)
while true do
  local other = redis.call('LPOP', 'mg:queue')
  if not other then break end
  local otoken = redis.call('HGET', 'mg:wait', other)
  local odesc = redis.call('HGET', 'mg:waitdesc', other)
  redis.call('HDEL', 'mg:wait', other)
  redis.call('HDEL', 'mg:waitdesc', other)
  local id, ep, oconn = string.match(other, '^(.-)~(%x+)#(%d+)$')
  if otoken and odesc and id and otoken ~= token
      and redis.call('GET', 'mg:session:' .. otoken) == other
      and redis.call('GET', 'mg:alive:' .. id) == ep then
    local room = redis.call('INCR', 'mg:room:next')
    redis.call('HSET', 'mg:room:' .. room, 'home', inc, 'a', other, 'b', me)
    redis.call('SADD', 'mg:rooms:' .. inc, room)
    if id .. '~' .. ep ~= inc then
      redis.call('PUBLISH', 'mg:to:' .. id, 'M ' .. ep .. ' ' .. oconn .. ' ' .. room .. ' ' .. me .. ' ' .. desc)
    end
    return {1, room, other, odesc}
  end
end
redis.call('RPUSH', 'mg:queue', me)
redis.call('HSET', 'mg:wait', me, token)
redis.call('HSET', 'mg:waitdesc', me, desc)
return {0}
)";

// A waiting player leaves the queue for a bot room, unless it is no longer there.
inline constexpr const char* kBotScript = R"(
local inc = ARGV[1]
local me = inc .. '#' .. ARGV[2]
if redis.call('LREM', 'mg:queue', 0, me) == 0 then return 0 end
redis.call('HDEL', 'mg:wait', me)
redis.call('HDEL', 'mg:waitdesc', me)
local room = redis.call('INCR', 'mg:room:next')
redis.call('HSET', 'mg:room:' .. room, 'home', inc, 'a', me, 'b', 'bot')
redis.call('SADD', 'mg:rooms:' .. inc, room)
return room
)";

inline constexpr const char* kCloseScript = R"(
local key = 'mg:room:' .. ARGV[1]
local home = redis.call('HGET', key, 'home')
if home then redis.call('SREM', 'mg:rooms:' .. home, ARGV[1]) end
redis.call('DEL', key)
return 1
)";

// Joining and each heartbeat: the node's key lives ttl more milliseconds, unless another
// incarnation holds the id. Joining also keeps the room counter above the ids in use here.
inline constexpr const char* kJoinScript = R"(
local id, ep = ARGV[1], ARGV[2]
local cur = redis.call('GET', 'mg:alive:' .. id)
if cur and cur ~= ep then return 0 end
redis.call('SET', 'mg:alive:' .. id, ep, 'PX', ARGV[3])
redis.call('SADD', 'mg:nodes', id .. '~' .. ep)
local n = tonumber(redis.call('GET', 'mg:room:next') or '0')
if n < tonumber(ARGV[4]) then redis.call('SET', 'mg:room:next', ARGV[4]) end
return 1
)";

inline constexpr const char* kBeatScript = R"(
local id, ep = ARGV[1], ARGV[2]
if redis.call('GET', 'mg:alive:' .. id) ~= ep then return 0 end
redis.call('SET', 'mg:alive:' .. id, ep, 'PX', ARGV[3])
return 1
)";

// Drops what an ended incarnation held: its sessions, queue places and rooms. Run by any node
// that finds one (and by a node leaving on its own); a second run finds nothing.
inline constexpr const char* kReapScript = R"(
local inc = ARGV[1]
local id, ep = string.match(inc, '^(.-)~(%x+)$')
if id and redis.call('GET', 'mg:alive:' .. id) == ep then
  if ARGV[2] ~= '1' then return 0 end
  redis.call('DEL', 'mg:alive:' .. id)
end
local prefix = inc .. '#'
for _, token in ipairs(redis.call('SMEMBERS', 'mg:sessions:' .. inc)) do
  local s = redis.call('GET', 'mg:session:' .. token)
  if s and string.sub(s, 1, #prefix) == prefix then redis.call('DEL', 'mg:session:' .. token) end
end
redis.call('DEL', 'mg:sessions:' .. inc)
for _, e in ipairs(redis.call('LRANGE', 'mg:queue', 0, -1)) do
  if string.sub(e, 1, #prefix) == prefix then
    redis.call('LREM', 'mg:queue', 0, e)
    redis.call('HDEL', 'mg:wait', e)
    redis.call('HDEL', 'mg:waitdesc', e)
  end
end
for _, r in ipairs(redis.call('SMEMBERS', 'mg:rooms:' .. inc)) do redis.call('DEL', 'mg:room:' .. r) end
redis.call('DEL', 'mg:rooms:' .. inc)
redis.call('SREM', 'mg:nodes', inc)
return 1
)";

}  // namespace mg::matchserver::store
