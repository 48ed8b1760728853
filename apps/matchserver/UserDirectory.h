#pragma once
#include <map>
#include <optional>
#include <string>

namespace mg::matchserver {

struct UserInfo {
  std::string userName;
  int gender = 1;      // 1 male, anything else female
  std::string avatar;  // image URL; empty: the server's built-in avatar for the gender
};

// Who a token belongs to, from a users file: a JSON object mapping each token to
// {"userName": text, "gender": integer, "avatar": text}, every member optional.
class UserDirectory {
 public:
  // Throws std::runtime_error naming the file and what is wrong with it.
  static UserDirectory Load(const std::string& path);

  // The user for a token; unknown tokens get "Player <connection id>".
  UserInfo Lookup(const std::optional<std::string>& token, int connectionId) const;
  std::size_t size() const { return users_.size(); }

 private:
  std::map<std::string, UserInfo> users_;
};

}  // namespace mg::matchserver
