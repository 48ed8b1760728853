#pragma once
#include <bit>
#include <cstdint>
#include <cstring>
#include <lua.hpp>
#include <string>
#include <string_view>

namespace mg {

namespace lua_detail {
// The first '.' in [p, end), or end: eight bytes at a time, since most names are longer than a
// word.
inline const char* FindDot(const char* p, const char* end) {
  static_assert(std::endian::native == std::endian::little);
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull, kDots = kOnes * '.';
  for (; end - p >= 8; p += 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    uint64_t x = w ^ kDots;  // a zero byte where a dot was
    // The lowest flagged byte is the first zero byte; borrows only flag bytes above it.
    if (uint64_t zero = (x - kOnes) & ~x & kHighs) return p + (std::countr_zero(zero) >> 3);
  }
  while (p != end && *p != '.') ++p;
  return p;
}
}  // namespace lua_detail

// The keys of the dotted names a state calls, made into Lua strings once and kept in the
// registry, so a call by name pushes each key by reference instead of hashing its text into a
// Lua string again. A fixed number of names is kept: a name that finds its slot taken replaces
// the one there. Names are told apart by their text, so a buffer reused for another name finds
// that name.
class LuaNameKeys {
 public:
  static constexpr int kSlots = 64;    // a power of two
  static constexpr int kMaxParts = 4;  // longer names are not kept
  struct Part {
    int ref;          // the key in the registry
    uint32_t offset;  // of its text in the name
    uint32_t size;
  };
  struct Entry {
    uint64_t hash = 0;
    int parts = 0;  // 0: empty
    Part part[kMaxParts];
    std::string name;
  };

  // The entry for `name`, made on a miss; null when the name is not kept (too many parts, too
  // long, or entries are held by a lookup in progress).
  const Entry* Find(lua_State* L, std::string_view name) {
    uint64_t h = Hash(name.data(), name.size());
    Entry& e = slots_[h & (kSlots - 1)];
    if (e.hash == h && e.parts != 0 && e.name.size() == name.size() && Same(e.name.data(), name.data(), name.size())) [[likely]]
      return &e;
    return Fill(L, e, h, name);
  }

  // While held, no entry is replaced: a lookup that runs Lua code (an __index metamethod) may
  // call by name again, and must find the entry it walks unchanged when it resumes.
  struct Held {
    explicit Held(LuaNameKeys& k) : keys(k) { ++keys.holds_; }
    ~Held() { --keys.holds_; }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    LuaNameKeys& keys;
  };

 private:
  static uint64_t Hash(const char* p, size_t n) {
    constexpr uint64_t kMul = 0x9e3779b97f4a7c15ull;
    uint64_t h = n * kMul;
    for (; n >= 8; p += 8, n -= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      h = (h ^ w) * kMul;
    }
    uint64_t tail = 0;
    for (size_t i = 0; i < n; ++i) tail |= uint64_t(uint8_t(p[i])) << (8 * i);
    h = (h ^ tail) * kMul;
    return h ^ (h >> 29);
  }
  static bool Same(const char* a, const char* b, size_t n) {
    for (; n >= 8; a += 8, b += 8, n -= 8) {
      uint64_t x, y;
      std::memcpy(&x, a, 8);
      std::memcpy(&y, b, 8);
      if (x != y) return false;
    }
    for (size_t i = 0; i < n; ++i)
      if (a[i] != b[i]) return false;
    return true;
  }
  const Entry* Fill(lua_State* L, Entry& e, uint64_t hash, std::string_view name);

  Entry slots_[kSlots];
  int holds_ = 0;
};

}  // namespace mg
