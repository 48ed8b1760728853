// Strings handed to the host come from scenes and bundles (ad ids, keys): whatever their bytes,
// the UTF-16 made of them is well formed and goes back to UTF-8 that round-trips.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/host/Utf16.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::u16string u = mg::Utf8ToUtf16(in);
  for (size_t i = 0; i < u.size(); ++i) {
    char16_t c = u[i];
    if (c >= 0xD800 && c < 0xDC00) {
      if (i + 1 >= u.size() || u[i + 1] < 0xDC00 || u[i + 1] >= 0xE000) std::abort();  // a lone high surrogate
      ++i;
    } else if (c >= 0xDC00 && c < 0xE000) {
      std::abort();  // a lone low surrogate
    }
  }
  std::string back = mg::Utf16ToUtf8(u);
  if (mg::Utf8ToUtf16(back) != u) std::abort();
  // Valid input comes back unchanged.
  if (back.find("\xEF\xBF\xBD") == std::string::npos && back != in) std::abort();
  return 0;
}
