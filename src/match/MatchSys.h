#pragma once
#include <cstdint>
#include <string>

#include "minigame/SystemRoot.h"
#include "net/RspMatch.h"

namespace mg {

class MatchWnd;

// The state of the current match (the server's record and the room) and the matchmaking window.
class MatchSys : public SystemRoot {
 public:
  static Ref<MatchSys> Instacne;

  net::RspMatch matchData;
  Ref<mg::MatchWnd> matchWnd;
  std::int32_t roomID = -1;

  // The child "MatchWnd" of the game root's object, found on first use.
  mg::MatchWnd* MatchWnd();
  void Init();
  void MatchStart();
  void MatchSuccess(const net::RspMatch& rspMsg);
  void InitPlayerInfoPanel(const std::string& p1, const std::string& p2);
};

}  // namespace mg
