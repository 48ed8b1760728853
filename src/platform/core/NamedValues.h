#pragma once
#include <cctype>
#include <string>
#include <string_view>
#include <utility>

namespace mg {

// String values of the engine's enumerations (body types, text alignment, eases) have one
// spelling everywhere, scenes and Lua alike: the PascalCase name ("Dynamic", "Left",
// "OutQuad"). Reading accepts any letter case, so older data keeps loading.
template <class E, size_t N>
bool ParseNamed(std::string_view text, const std::pair<std::string_view, E> (&names)[N], E& out) {
  for (auto& [name, value] : names) {
    if (name.size() != text.size()) continue;
    bool same = true;
    for (size_t i = 0; same && i < name.size(); ++i)
      same = std::tolower(static_cast<unsigned char>(name[i])) == std::tolower(static_cast<unsigned char>(text[i]));
    if (same) {
      out = value;
      return true;
    }
  }
  return false;
}

template <class E, size_t N>
std::string_view NameOf(E value, const std::pair<std::string_view, E> (&names)[N]) {
  for (auto& [name, v] : names)
    if (v == value) return name;
  return {};
}

// "Dynamic, Kinematic or Static": the names for an error message.
template <class E, size_t N>
std::string NameList(const std::pair<std::string_view, E> (&names)[N]) {
  std::string out;
  for (size_t i = 0; i < N; ++i) {
    if (i) out += i + 1 == N ? " or " : ", ";
    out += names[i].first;
  }
  return out;
}

}  // namespace mg
