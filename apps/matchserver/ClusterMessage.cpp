/*
 * Turns the text of a channel message into its fields, and writes the score and leaving messages a
 * node sends. Decode takes the kind from the first character, cuts the rest at spaces into the
 * words that kind needs, and gives a result only if every field it checks reads in full. The epoch
 * and desc it returns are views into the text passed in, so that text must outlive the message;
 * peer is a copy.
 */
#include "ClusterMessage.h"

#include <charconv>
#include <vector>

namespace mg::matchserver {
namespace {

// The whole word must be the number: "12x", an empty word or a value too big for an int gives
// false. out may have been written even then, so callers use it only on true.
bool ToInt(std::string_view s, int& out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size() && !s.empty();
}

// The words of a message; the last one takes the rest of the text.
std::vector<std::string_view> Words(std::string_view s, std::size_t n) {
  std::vector<std::string_view> w;
  // Stops one word short of n, so that the last word keeps its spaces: a match's JSON stays in one
  // piece, and "1 9" in place of a score's final flag fails the check in Decode.
  while (w.size() + 1 < n) {
    auto sp = s.find(' ');
    if (sp == std::string_view::npos) break;
    w.push_back(s.substr(0, sp));
    s.remove_prefix(sp + 1);
  }
  w.push_back(s);
  return w;
}

}  // namespace

std::pair<std::string, std::string> ClusterMessage::SplitInc(std::string_view inc) {
  auto t = inc.rfind('~');
  if (t == std::string_view::npos) return {};
  return {std::string(inc.substr(0, t)), std::string(inc.substr(t + 1))};
}

std::pair<std::string, int> ClusterMessage::SplitPlace(std::string_view place) {
  auto h = place.rfind('#');
  int conn = 0;
  if (h == std::string_view::npos || !ToInt(place.substr(h + 1), conn)) return {};
  return {std::string(place.substr(0, h)), conn};
}

std::optional<ClusterMessage> ClusterMessage::Decode(std::string_view text) {
  if (text.size() < 2 || text[1] != ' ') return std::nullopt;
  ClusterMessage m;
  m.kind = text[0];
  // A kick has two words but is cut for up to four, so an extra word shows up in the count and the
  // message is turned down.
  auto w = Words(text.substr(2), m.kind == 'M' ? 5 : m.kind == 'S' ? 5 : 4);
  m.epoch = w[0];
  bool ok = false;
  switch (m.kind) {
    case 'S':
      ok = w.size() == 5 && ToInt(w[1], m.room) && ToInt(w[2], m.conn) && ToInt(w[3], m.score) &&
           (w[4] == "0" || w[4] == "1");
      m.final = ok && w[4] == "1";
      break;
    case 'L':
      ok = w.size() == 4 && ToInt(w[1], m.room) && ToInt(w[2], m.conn) && (w[3] == "0" || w[3] == "1");
      m.tell = ok && w[3] == "1";
      break;
    case 'M':
      if (w.size() == 5 && ToInt(w[1], m.conn) && ToInt(w[2], m.room)) {
        auto [peer, peerConn] = SplitPlace(w[3]);
        m.peer = std::move(peer);
        m.peerConn = peerConn;
        m.desc = w[4];
        // SplitPlace gives an empty peer when the place has no "#" or its connection is not a
        // number, so this one test covers both.
        ok = !m.peer.empty() && m.peer.find('~') != std::string::npos;
      }
      break;
    case 'K': ok = w.size() == 2 && ToInt(w[1], m.conn); break;
    default: break;
  }
  if (!ok) return std::nullopt;
  return m;
}


std::string ClusterMessage::Score(std::string_view epoch, int room, int conn, int score, bool final) {
  return "S " + std::string(epoch) + " " + std::to_string(room) + " " + std::to_string(conn) + " " +
         std::to_string(score) + (final ? " 1" : " 0");
}

std::string ClusterMessage::Left(std::string_view epoch, int room, int conn, bool tell) {
  return "L " + std::string(epoch) + " " + std::to_string(room) + " " + std::to_string(conn) + (tell ? " 1" : " 0");
}

}  // namespace mg::matchserver
