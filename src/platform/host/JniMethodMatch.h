#pragma once
// How a call's arguments meet a Java method's parameters: the kinds of the arguments, which
// parameter types take them, their conversion to JNI values, and whether a call repeats the one
// a method was resolved for. Inline: every call through the host runs them.
#include <jni.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "platform/host/HostBridge.h"
#include "platform/host/JniRuntime.h"

namespace mg::jni {

// Argument kinds as they enter a resolution key, by the value's alternative.
inline char Kind(const HostValue& v) {
  static constexpr char kKinds[] = {'N', 'Z', 'I', 'J', 'D', 'S'};
  size_t i = v.v.index();
  if (i < sizeof kKinds) return kKinds[i];
  return i == 6 && !v.IsNull() ? 'L' : 'N';
}

inline char Letter(const std::string& primitive) {
  if (primitive == "void") return 'V';
  if (primitive == "boolean") return 'Z';
  if (primitive == "byte") return 'B';
  if (primitive == "char") return 'C';
  if (primitive == "short") return 'S';
  if (primitive == "int") return 'I';
  if (primitive == "long") return 'J';
  if (primitive == "float") return 'F';
  if (primitive == "double") return 'D';
  return 'L';
}

// Whether an argument of kind `k` fits a parameter with type letter `p`; exact rejects widening.
inline bool Fits(char k, char p, bool exact) {
  switch (k) {
    case 'Z': return p == 'Z';
    case 'I': return p == 'I' || (!exact && (p == 'J' || p == 'D' || p == 'F'));
    case 'J': return p == 'J' || (!exact && p == 'D');
    case 'D': return p == 'D' || (!exact && p == 'F');
    default: return p == 'L';
  }
}

// The arguments as `m`'s parameters take them; strings and objects from `objects`.
inline void Convert(const JniRuntime::Method& m, std::span<const HostValue> args, const jobject* objects, jvalue* values) {
  for (size_t i = 0; i < args.size(); ++i) {
    const HostValue& a = args[i];
    jvalue& v = values[i];
    switch (m.params[i]) {
      case 'Z': v.z = a.AsBool() ? JNI_TRUE : JNI_FALSE; break;
      case 'I': v.i = std::get<int>(a.v); break;
      case 'J': v.j = a.v.index() == 2 ? jlong(std::get<int>(a.v)) : jlong(std::get<long long>(a.v)); break;
      case 'D':
      case 'F': {
        double d = a.v.index() == 2 ? std::get<int>(a.v) : a.v.index() == 3 ? double(std::get<long long>(a.v)) : std::get<double>(a.v);
        if (m.params[i] == 'D') v.d = d;
        else v.f = float(d);
        break;
      }
      default: v.l = objects[i];
    }
  }
}

inline uint64_t Load8(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Method names are short: words compared in place beat a library call.
inline bool SameText(std::string_view a, std::string_view b) {
  size_t n = a.size();
  if (n != b.size()) return false;
  if (n < 8) {
    for (size_t i = 0; i < n; ++i)
      if (a[i] != b[i]) return false;
    return true;
  }
  for (size_t i = 0; i + 8 < n; i += 8)
    if (Load8(a.data() + i) != Load8(b.data() + i)) return false;
  return Load8(a.data() + n - 8) == Load8(b.data() + n - 8);
}

// Whether a call of `method` with `args` is the one `m` was resolved for.
inline bool Repeats(const JniRuntime::Method& m, std::string_view method, std::span<const HostValue> args) {
  if (m.kinds.size() != args.size() || !SameText(m.name, method)) return false;
  for (size_t i = 0; i < args.size(); ++i)
    if (m.kinds[i] != Kind(args[i])) return false;
  return true;
}

}  // namespace mg::jni
