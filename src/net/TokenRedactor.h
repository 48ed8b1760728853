#pragma once
#include <string>
#include <string_view>

namespace mg::net {

// Bodies as the log may show them: the value of every member named "token" (any case, at any
// depth, also inside JSON carried as text) becomes "***". Text that is not JSON is redacted by a
// plain scan for "token" keys. A body without a token member comes back unchanged.
class TokenRedactor {
 public:
  static std::string Redact(std::string_view body);
};

}  // namespace mg::net
