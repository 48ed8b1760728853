#include "UserDirectory.h"

#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace mg::matchserver {

UserDirectory UserDirectory::Load(const std::string& path) {
  auto fail = [&](const std::string& why) -> UserDirectory {
    throw std::runtime_error("users file '" + path + "': " + why);
  };
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot be read");
  std::stringstream text;
  text << in.rdbuf();
  nlohmann::json j = nlohmann::json::parse(text.str(), nullptr, false);
  if (j.is_discarded()) return fail("is not JSON");
  if (!j.is_object()) return fail("is not a JSON object of tokens");
  UserDirectory dir;
  for (auto it = j.begin(); it != j.end(); ++it) {
    const auto& v = it.value();
    if (!v.is_object()) return fail("entry '" + it.key() + "' is not an object");
    UserInfo u;
    if (auto m = v.find("userName"); m != v.end()) {
      if (!m->is_string()) return fail("entry '" + it.key() + "': userName is not text");
      u.userName = m->get<std::string>();
    }
    if (auto m = v.find("gender"); m != v.end()) {
      if (!m->is_number_integer() || m->get<std::int64_t>() < std::numeric_limits<int>::min() ||
          m->get<std::int64_t>() > std::numeric_limits<int>::max()) {
        return fail("entry '" + it.key() + "': gender is not an integer");
      }
      u.gender = m->get<int>();
    }
    if (auto m = v.find("avatar"); m != v.end()) {
      if (!m->is_string()) return fail("entry '" + it.key() + "': avatar is not text");
      u.avatar = m->get<std::string>();
    }
    dir.users_[it.key()] = std::move(u);
  }
  return dir;
}

UserInfo UserDirectory::Lookup(const std::optional<std::string>& token, int connectionId) const {
  UserInfo u;
  if (token) {
    if (auto it = users_.find(*token); it != users_.end()) u = it->second;
  }
  if (u.userName.empty()) u.userName = "Player " + std::to_string(connectionId);
  return u;
}

}  // namespace mg::matchserver
