#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace mg::matchserver {

// One message of a node's channel "mg:to:<node id>" (docs/wire-protocol.md): a score or a
// leaving for a cross-node room, written by the nodes, and a match or a kick, written by the
// store's scripts. Each begins with its kind and the epoch of the incarnation it is meant for.
//
// Records and messages name an incarnation "<node>~<epoch>" and a session or queue place
// "<incarnation>#<conn>"; node ids hold neither "~" nor "#", so both split at the last one.
struct ClusterMessage {
  char kind = 0;  // 'S' score, 'L' left, 'M' matched, 'K' kicked
  std::string_view epoch;
  int room = 0;
  int conn = 0;
  int score = 0;
  bool final = false;
  bool tell = false;
  std::string peer;  // M: the opponent's incarnation and connection
  int peerConn = 0;
  std::string_view desc;  // M: the opponent's RspMatch JSON

  // Decoded; nothing for a text that does not read as any message.
  static std::optional<ClusterMessage> Decode(std::string_view text);
  // "S <epoch> <room> <conn> <score> <0|1>": a score for player `conn` of room `room`.
  static std::string Score(std::string_view epoch, int room, int conn, int score, bool final);
  // "L <epoch> <room> <conn> <0|1>": the opponent of player `conn` left (1: tell it so).
  static std::string Left(std::string_view epoch, int room, int conn, bool tell);

  // "<id>~<epoch>" -> id, epoch (both empty for anything else).
  static std::pair<std::string, std::string> SplitInc(std::string_view inc);
  // "<inc>#<conn>" -> inc, conn (empty and 0 for anything else).
  static std::pair<std::string, int> SplitPlace(std::string_view place);
};

}  // namespace mg::matchserver
