#pragma once
#include <string>

#include "platform/core/ScriptError.h"

namespace mg {

// A Lua error seen from C++: what() is the Lua message (with file:line) followed by the
// traceback; message() is the first part alone.
class LuaError : public ScriptError {
 public:
  explicit LuaError(const std::string& message, std::string traceback = {})
      : ScriptError(traceback.empty() ? message : message + "\n" + traceback),
        message_(message),
        traceback_(std::move(traceback)) {}
  const std::string& message() const { return message_; }
  const std::string& traceback() const { return traceback_; }

 private:
  std::string message_;
  std::string traceback_;
};

}  // namespace mg
