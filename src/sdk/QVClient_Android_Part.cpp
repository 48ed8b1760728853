/*
 * Supplies empty host hooks: FetchToken always reports no token.
 */
#include "sdk/QVClient_Android_Part.h"

namespace mg {

std::optional<std::string> QVClient_Android_Part::FetchToken() { return std::nullopt; }
void QVClient_Android_Part::CloseGameWindow() {}

}  // namespace mg
