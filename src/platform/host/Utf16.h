#pragma once
#include <string>
#include <string_view>

namespace mg {

// Strings cross into Java as UTF-16. Invalid UTF-8 (bad sequences, overlong forms, surrogates,
// code points past U+10FFFF) becomes U+FFFD, one per bad byte; valid UTF-8 round-trips exactly.
std::u16string Utf8ToUtf16(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace mg
