// Stored values read back at start-up: the shop's lock record and the wheel's "lastDay" text.
// Both may arrive damaged (an interrupted write on another build, an edited settings file).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "economy/DartLockData.h"
#include "platform/core/DateTime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  for (int count : {0, 1, 6}) {
    mg::DartLockData::Parsed p = mg::DartLockData::Parse(text, count);
    // Always one entry per skin, index 0 owned, and a rebuilt record that reads back whole.
    if (int(p.locks.size()) != count) std::abort();
    if (count > 0 && !p.locks[0].isUnlock) std::abort();
    for (auto& [i, d] : p.locks)
      if (d.id != i) std::abort();
    if (p.complete != p.problem.empty()) std::abort();
    mg::DartLockData::Parsed again = mg::DartLockData::Parse(mg::DartLockData::Serialize(p.locks), count);
    if (count > 0 && !again.complete) std::abort();
    for (auto& [i, d] : p.locks)
      if (again.locks[i].isUnlock != d.isUnlock) std::abort();
  }
  if (auto d = mg::DateTime::Parse(text))
    if (d->ToString() != text) std::abort();
  return 0;
}
