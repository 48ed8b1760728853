/*
 * Writes unlock records as JSON and rebuilds them from text that may be damaged. Parse checks a
 * readable object item by item, and otherwise scans the raw text for fragments in the exact form
 * Serialize writes, so the two must change together. Either way the result has an entry for each
 * index below count, with the first problem found kept as text.
 */
#include "economy/DartLockData.h"

#include <nlohmann/json.hpp>
#include <cctype>
#include <set>

namespace mg {

std::string DartLockData::Serialize(const std::map<int, DartLockData>& locks) {
  // The ordered type keeps id ahead of isUnlock, as the scan in Parse expects:
  // {"0":{"id":0,"isUnlock":true}}.
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  for (auto& [i, d] : locks) {
    nlohmann::ordered_json item = nlohmann::ordered_json::object();
    item["id"] = d.id;
    item["isUnlock"] = d.isUnlock;
    j[std::to_string(i)] = std::move(item);
  }
  return j.dump();
}

DartLockData::Parsed DartLockData::Parse(const std::string& text, int count) {
  Parsed out;
  std::set<int> owned, seen;
  std::string problem;
  // With exceptions turned off, bad text yields a discarded value, which is not an object and so
  // leads to the scan.
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_object()) {
    for (int i = 0; i < count; ++i) {
      auto it = j.find(std::to_string(i));
      if (it == j.end()) {
        if (problem.empty()) problem = "no item " + std::to_string(i);
        continue;
      }
      const auto& v = *it;
      bool good = v.is_object() && v.contains("id") && v["id"].is_number_integer() && v["id"].get<long long>() == i &&
                  v.contains("isUnlock") && v["isUnlock"].is_boolean();
      // Ownership counts even when the id is wrong: item 2 holding id 7 and isUnlock true stays
      // owned, though the record is incomplete.
      if (v.is_object() && v.contains("isUnlock") && v["isUnlock"].is_boolean() && v["isUnlock"].get<bool>()) owned.insert(i);
      if (!good) {
        if (problem.empty()) problem = "item " + std::to_string(i) + " is malformed";
        continue;
      }
      seen.insert(i);
    }
  } else {
    problem = "not a JSON object";
    // A cut or garbled record: keep the entries that still read as owned, in the form written.
    const std::string mark = "\":{\"id\":", tail = ",\"isUnlock\":true}";
    for (size_t p = text.find(mark); p != std::string::npos; p = text.find(mark, p + 1)) {
      size_t k = p;
      while (k > 0 && p - k < 4 && std::isdigit(static_cast<unsigned char>(text[k - 1]))) --k;
      // The match starts at the key's closing quote; digits are walked back from there to an
      // opening quote.
      if (k == p || k == 0 || text[k - 1] != '"') continue;
      size_t d = p + mark.size(), e = d;
      while (e < text.size() && e < d + 4 && std::isdigit(static_cast<unsigned char>(text[e]))) ++e;
      if (e == d || text.compare(e, tail.size(), tail) != 0) continue;
      std::string key = text.substr(k, p - k), id = text.substr(d, e - d);
      // At most three digits keeps stoi in range, and key and id must match as text.
      if (key == id && key.size() <= 3 && std::stoi(key) < count) owned.insert(std::stoi(key));
    }
  }
  if (problem.empty() && !owned.count(0)) problem = "item 0 is locked";
  out.complete = problem.empty() && int(seen.size()) == count;
  out.problem = problem;
  for (int i = 0; i < count; ++i) out.locks[i] = DartLockData{i, i == 0 || owned.count(i) > 0};
  return out;
}

}  // namespace mg
