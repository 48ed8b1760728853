/*
 * Turns command values into text, by enumerator name where there is one.
 */
#include "net/CMD.h"

namespace mg::net {

std::string CmdName(CMD cmd) {
  switch (cmd) {
    case CMD::Login: return "Login";
    case CMD::ReqMatch: return "ReqMatch";
    case CMD::ReqSyncGameScore: return "ReqSyncGameScore";
    case CMD::ReqGameOver: return "ReqGameOver";
    case CMD::RspMatch: return "RspMatch";
    case CMD::RspOnlyCode: return "RspOnlyCode";
  }
  // Reached by values without an enumerator, so 7 gives "7".
  return std::to_string(static_cast<std::int32_t>(cmd));
}

}  // namespace mg::net
