#include "net/TokenRedactor.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "net/JsonFields.h"

namespace mg::net {
namespace {

bool IsTokenName(std::string_view name) {
  if (name.size() != 5) return false;
  for (size_t i = 0; i < 5; ++i)
    if (std::tolower(static_cast<unsigned char>(name[i])) != "token"[i]) return false;
  return true;
}

// Redacts in place; true when anything changed. Text values holding JSON are looked into too,
// since a reply may carry a record as text.
bool RedactJson(nlohmann::ordered_json& j, int depth) {
  if (depth > 64) return false;
  bool changed = false;
  if (j.is_object()) {
    for (auto it = j.begin(); it != j.end(); ++it) {
      if (IsTokenName(it.key())) {
        if (!(it.value().is_string() && it.value().get_ref<const std::string&>() == "***")) {
          it.value() = "***";
          changed = true;
        }
      } else {
        changed |= RedactJson(it.value(), depth + 1);
      }
    }
  } else if (j.is_array()) {
    for (auto& v : j) changed |= RedactJson(v, depth + 1);
  } else if (j.is_string()) {
    const std::string& s = j.get_ref<const std::string&>();
    if (!s.empty() && (s.front() == '{' || s.front() == '[')) {
      auto inner = nlohmann::ordered_json::parse(s, nullptr, false);
      if (!inner.is_discarded() && RedactJson(inner, depth + 1)) {
        j = JsonFields::Dump(inner);
        changed = true;
      }
    }
  }
  return changed;
}

// For text that is not JSON: blanks what follows any "token" key up to the next ',' or '}'.
std::string RedactScan(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    bool key = false;
    if (text.size() - i >= 7 && text[i] == '"' && IsTokenName(text.substr(i + 1, 5)) && text[i + 6] == '"') {
      key = true;
    }
    if (!key) {
      out.push_back(text[i++]);
      continue;
    }
    size_t j = i + 7;
    while (j < text.size() && (text[j] == ' ' || text[j] == '\t' || text[j] == '\r' || text[j] == '\n')) ++j;
    if (j >= text.size() || text[j] != ':') {
      out.append(text.substr(i, 7));
      i += 7;
      continue;
    }
    out.append(text.substr(i, j + 1 - i));
    out.append("\"***\"");
    // Skip the value: a string (with escapes) or anything up to ',' or '}'.
    size_t k = j + 1;
    while (k < text.size() && (text[k] == ' ' || text[k] == '\t')) ++k;
    if (k < text.size() && text[k] == '"') {
      ++k;
      while (k < text.size() && text[k] != '"') k += text[k] == '\\' ? 2 : 1;
      k = std::min(k + 1, text.size());
    } else {
      while (k < text.size() && text[k] != ',' && text[k] != '}') ++k;
    }
    i = k;
  }
  return out;
}

}  // namespace

std::string TokenRedactor::Redact(std::string_view body) {
  auto j = nlohmann::ordered_json::parse(body, nullptr, false);
  if (j.is_discarded()) return RedactScan(body);
  if (!RedactJson(j, 0)) return std::string(body);
  return JsonFields::Dump(j);
}

}  // namespace mg::net
