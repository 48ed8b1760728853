#pragma once
#include <map>
#include <string>

namespace mg {

// The stored lock state of one dart skin.
struct DartLockData {
  int id = 0;
  bool isUnlock = false;

  // The lock record: {"0":{"id":0,"isUnlock":true},"1":...} without whitespace, in index order.
  static std::string Serialize(const std::map<int, DartLockData>& locks);

  // Reads a stored lock record for `count` skins. `complete` is false when the text cannot be
  // read, lacks an item, or contradicts itself (an entry whose id is not its index, index 0
  // locked); `owned` then still holds every index the text shows as owned, so a rebuild keeps
  // what the player bought.
  struct Parsed {
    std::map<int, DartLockData> locks;  // one entry per index 0..count-1
    bool complete = false;
    std::string problem;  // why it is not complete
  };
  static Parsed Parse(const std::string& text, int count);
};

}  // namespace mg
