/*
 * Stands in for the host's user calls: fetching yields no JSON, and both updates ignore their
 * argument.
 */
#include "sdk/QVUserInfo_Andriod_Part.h"

namespace mg {

std::optional<std::string> QVUserInfo_Andriod_Part::FetchUserInfoJson() { return std::nullopt; }
bool QVUserInfo_Andriod_Part::UpdateUserInfo(const std::optional<std::string>&) { return false; }
bool QVUserInfo_Andriod_Part::UpdateUserAssets(const std::optional<std::string>&) { return false; }

}  // namespace mg
