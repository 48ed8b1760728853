#pragma once
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace mg {

class Engine;

// The host user's profile. In this module it is always one of four fixed debug profiles, picked
// at random once per process.
class QVUserInfo {
 public:
  QVUserInfo();

  int uid = 0;
  std::string birthday;
  int gender = 0;
  std::string userName;
  std::string avatar;
  std::string area;
  std::string inviteCode;
  int trophyNum = 0;
  int ticketNum = 0;
  int goldNum = 0;
  bool activateBattle = false;
  int status = 0;
  bool basicValid = false;
  std::map<std::string, nlohmann::json> map;

  bool isLogined() const { return status != 0; }
  bool isLegal() const { return status == 1; }

  // The same record on every call; callers share it. The first call's engine (if any) gives
  // the system clock reading (recorded, replayed) that seeds the pick, so a recorded run replays with the same profile.
  static std::shared_ptr<QVUserInfo> FetchUserInfo(Engine* engine = nullptr);
  // Nothing is sent to a host here: both return false.
  static bool UpdateUserInfo(const std::shared_ptr<QVUserInfo>& userInfo);
  static bool UpdateUserAssets(const std::map<std::string, nlohmann::json>& assetsMap);

  // The four debug profiles, each a new record (index 0 to 3).
  static std::shared_ptr<QVUserInfo> DebugProfile(int index);

 private:
  static const std::shared_ptr<QVUserInfo>& DebugUserInfo(Engine* engine);
  struct LazyRandomDebugUser;
};

}  // namespace mg
