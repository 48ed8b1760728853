#pragma once
#include <map>
#include <optional>
#include <string>

namespace mg::matchserver {

struct UserInfo {
  std::string userName;
  int gender = 1;      // 1 male, anything else female
  // An image URL, or the name of one of the server's own avatars ("pip"); empty: the server's
  // own avatar for the gender.
  std::string avatar;
};

// Who a token belongs to. Knows the six debug tokens of the client by default; a users file
// adds more (or renames them): a JSON object mapping each token to
// {"userName": text, "gender": integer, "avatar": text}, every member optional.
class UserDirectory {
 public:
  // Longest name and avatar address taken from the file, so that every reply describing a
  // player stays far below the frame size limit.
  static constexpr std::size_t kMaxUserNameBytes = 256;
  static constexpr std::size_t kMaxAvatarBytes = 2048;

  // The six debug tokens and their players.
  UserDirectory();
  // The defaults plus the file's users. Throws std::runtime_error naming the file and what is
  // wrong with it.
  static UserDirectory Load(const std::string& path);

  // The user for a known token (unnamed ones get "Player <connection id>"); nothing for a token
  // the directory does not know, or for none.
  std::optional<UserInfo> Lookup(const std::optional<std::string>& token, int connectionId) const;
  std::size_t size() const { return users_.size(); }
  // Every token and its user as written (an empty userName stays empty).
  const std::map<std::string, UserInfo>& entries() const { return users_; }

 private:
  std::map<std::string, UserInfo> users_;
};

}  // namespace mg::matchserver
