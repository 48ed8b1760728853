/*
 * Decodes each character to a code point and encodes that again in the other form. Utf8ToUtf16
 * reads the bytes itself; Utf16ToUtf8 joins surrogate pairs and leaves the writing to AppendUtf8.
 * Nothing is kept between calls and no error is reported, so a replacement character is the only
 * sign of bad input.
 */
#include "platform/host/Utf16.h"

namespace mg {

namespace {
// Expects c to be at most 0x10FFFF. U+20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6)), out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12)), out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18)), out += char(0x80 | ((c >> 12) & 0x3F)), out += char(0x80 | ((c >> 6) & 0x3F)),
        out += char(0x80 | (c & 0x3F));
  }
}
}  // namespace

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string u;
  u.reserve(s.size());
  const auto* b = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = b[i];
    const size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    char32_t cp = 0xFFFD;
    // Stays 1 unless the whole sequence proves valid, so the bytes after a bad lead are each
    // examined again.
    size_t used = 1;
    if (len == 1) {
      cp = c;
    } else if (len && i + len <= n) {
      char32_t v = len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
      bool ok = true;
      for (size_t k = 1; k < len && ok; ++k) {
        ok = (b[i + k] & 0xC0) == 0x80;
        v = (v << 6) | (b[i + k] & 0x3F);
      }
      // Smallest code point each length may encode: C0 80 decodes to 0, below 0x80, and is
      // refused.
      static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
      if (ok && v >= kMin[len] && v <= 0x10FFFF && !(v >= 0xD800 && v < 0xE000)) cp = v, used = len;
    }
    i += used;
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, which splits into D83D and DE00.
      cp -= 0x10000;
      u += char16_t(0xD800 + (cp >> 10)), u += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      u += char16_t(cp);
    }
  }
  return u;
}

std::string Utf16ToUtf8(std::u16string_view p) {
  std::string out;
  out.reserve(p.size());
  for (size_t i = 0; i < p.size(); ++i) {
    char32_t c = p[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < p.size() && p[i + 1] >= 0xDC00 && p[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (p[++i] - 0xDC00);
    else if (c >= 0xD800 && c < 0xE000)
      c = 0xFFFD;
    AppendUtf8(out, c);
  }
  return out;
}

}  // namespace mg
