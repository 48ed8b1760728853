/*
 * Maps login tokens to players. A directory starts with the debug tokens, and Load lays the
 * entries of a JSON file over them, checking each field so that a bad file fails as a whole with
 * an exception naming the path. Lookup then answers from the map without changing it.
 */
#include "UserDirectory.h"

#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "AvatarImages.h"
#include "sdk/QVDebugTokens.h"

namespace mg::matchserver {

UserDirectory::UserDirectory() {
  static const UserInfo defaults[] = {
      {"Ada", 0, "pip"}, {"Bram", 1, "nova"}, {"Cleo", 0, "kit"}, {"Dax", 1, "moss"}, {"Eli", 2, "female"}, {"Finn", 1, "male"},
  };
  // Tokens and defaults are paired by position, so each token added needs a row in defaults.
  for (std::size_t i = 0; i < kQVDebugTokens.size(); ++i) users_[std::string(kQVDebugTokens[i])] = defaults[i];
}

UserDirectory UserDirectory::Load(const std::string& path) {
  // Always throws; the return type is there so that callers can write return fail(...).
  auto fail = [&](const std::string& why) -> UserDirectory {
    throw std::runtime_error("users file '" + path + "': " + why);
  };
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot be read");
  std::stringstream text;
  text << in.rdbuf();
  // The false makes bad JSON come back as a discarded value instead of an exception, so it gets
  // the same kind of message as other errors.
  nlohmann::json j = nlohmann::json::parse(text.str(), nullptr, false);
  if (j.is_discarded()) return fail("is not JSON");
  if (!j.is_object()) return fail("is not a JSON object of tokens");
  // Already holds the debug players; an entry in the file with the same token replaces one.
  UserDirectory dir;
  for (auto it = j.begin(); it != j.end(); ++it) {
    const auto& v = it.value();
    if (!v.is_object()) return fail("entry '" + it.key() + "' is not an object");
    UserInfo u;
    if (auto m = v.find("userName"); m != v.end()) {
      if (!m->is_string()) return fail("entry '" + it.key() + "': userName is not text");
      u.userName = m->get<std::string>();
      if (u.userName.size() > kMaxUserNameBytes) {
        return fail("entry '" + it.key() + "': userName is longer than " + std::to_string(kMaxUserNameBytes) +
                    " bytes");
      }
    }
    if (auto m = v.find("gender"); m != v.end()) {
      // The range is checked in 64 bits before narrowing: 2147483648 is refused instead of
      // wrapping in an int.
      if (!m->is_number_integer() || m->get<std::int64_t>() < std::numeric_limits<int>::min() ||
          m->get<std::int64_t>() > std::numeric_limits<int>::max()) {
        return fail("entry '" + it.key() + "': gender is not an integer");
      }
      u.gender = m->get<int>();
    }
    if (auto m = v.find("avatar"); m != v.end()) {
      if (!m->is_string()) return fail("entry '" + it.key() + "': avatar is not text");
      u.avatar = m->get<std::string>();
      if (u.avatar.size() > kMaxAvatarBytes) {
        return fail("entry '" + it.key() + "': avatar is longer than " + std::to_string(kMaxAvatarBytes) + " bytes");
      }
      // Text with "://" counts as a URL and is not looked at further; a bare name must be one
      // AvatarImages finds, and an empty one passes.
      if (!u.avatar.empty() && u.avatar.find("://") == std::string::npos && !AvatarImages::Find(u.avatar)) {
        return fail("entry '" + it.key() + "': avatar '" + u.avatar + "' is neither a URL nor one of the server's avatars");
      }
    }
    dir.users_[it.key()] = std::move(u);
  }
  return dir;
}

std::optional<UserInfo> UserDirectory::Lookup(const std::optional<std::string>& token, int connectionId) const {
  if (!token) return std::nullopt;
  auto it = users_.find(*token);
  if (it == users_.end()) return std::nullopt;
  // Works on a copy, so a made-up name such as "Player 7" for connection 7 is not stored and the
  // next connection gets its own.
  UserInfo u = it->second;
  if (u.userName.empty()) u.userName = "Player " + std::to_string(connectionId);
  return u;
}

}  // namespace mg::matchserver
