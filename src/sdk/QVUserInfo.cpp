/*
 * Supplies the user profile from a fixed table of rows instead of asking a host. FetchUserInfo
 * goes through DebugUserInfo to a static holder, whose constructor picks an index and has
 * DebugProfile build the record. Later calls hand out that same record, so a change made through
 * one pointer is seen by every holder.
 */
#include "sdk/QVUserInfo.h"

#include <chrono>
#include <random>
#include <stdexcept>

#include "platform/core/Engine.h"
#include "sdk/QVDebugTokens.h"

namespace mg {

// These entries are separate from the members of the same names: DebugProfile sets only the
// members, so for index 1 trophyNum is 100 while map still holds 1111.
QVUserInfo::QVUserInfo() : map{{"trophyNum", 1111}, {"ticketNum", 222}, {"goldNum", 333}} {}

// Built on first use; a function-local static makes the one pick safe when threads race.
struct QVUserInfo::LazyRandomDebugUser {
  std::shared_ptr<QVUserInfo> value;
  explicit LazyRandomDebugUser(Engine* engine) {
    // The cast keeps the low 32 bits of the reading as the seed.
    std::mt19937 rng(static_cast<std::uint32_t>(engine ? engine->SystemClock() : std::chrono::system_clock::now().time_since_epoch().count()));
    value = DebugProfile(std::uniform_int_distribution<int>(0, 3)(rng));
  }
};

std::shared_ptr<QVUserInfo> QVUserInfo::DebugProfile(int index) {
  struct Row {
    int uid, gender, status, trophy, ticket, gold;
    bool battle, valid;
    const char *name, *invite, *avatar;
  };
  static const Row rows[] = {
      {1166, 0, 1, 0, 0, 0, false, false, "Pip", "PIP7K2QA", "pip"},
      {1170, 1, 1, 100, 200, 0, true, true, "Nova", "NOV4X9LM", "nova"},
      {1130, 0, 0, 2580, 0, 100, false, false, "Kit", "KIT3B8WZ", "kit"},
      {1130, 2, 1, 0, 0, 0, false, false, "Moss", "MOS5R1TD", "moss"},
  };
  // Keeps the array access below in range; the bound must follow the number of rows.
  if (index < 0 || index > 3) throw std::out_of_range("QVUserInfo.DebugProfile: index " + std::to_string(index));
  const Row& r = rows[index];
  auto u = std::make_shared<QVUserInfo>();
  u->uid = r.uid;
  u->birthday = "2000-1-1";
  u->gender = r.gender;
  u->userName = r.name;
  u->avatar = std::string(kQVDebugAvatarBase) + r.avatar + ".png";
  u->area = "CN";
  u->inviteCode = r.invite;
  u->trophyNum = r.trophy;
  u->ticketNum = r.ticket;
  u->goldNum = r.gold;
  u->activateBattle = r.battle;
  u->status = r.status;
  u->basicValid = r.valid;
  return u;
}

const std::shared_ptr<QVUserInfo>& QVUserInfo::DebugUserInfo(Engine* engine) {
  // If the construction throws, the static stays unset and the next call tries again with its own
  // engine.
  static LazyRandomDebugUser holder(engine);
  return holder.value;
}

std::shared_ptr<QVUserInfo> QVUserInfo::FetchUserInfo(Engine* engine) { return DebugUserInfo(engine); }

bool QVUserInfo::UpdateUserInfo(const std::shared_ptr<QVUserInfo>&) { return false; }

bool QVUserInfo::UpdateUserAssets(const std::map<std::string, nlohmann::json>&) { return false; }

}  // namespace mg
