// Windows-1252 to UTF-8 for display, after a check for valid UTF-8.
#include "mirror/display_text.h"

#include <cstdint>
#include <cstring>

namespace brimfell {

namespace {

// Code points of 0x80..0x9F in Windows-1252; the five unassigned bytes keep
// their C1 control value, as the system's own conversion gives them.
constexpr uint16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(const unsigned char* p, size_t length) {
  const unsigned char* end = p + length;
  while (p < end) {
    unsigned char c = *p;
    int extra = 0;
    uint32_t min = 0, code = 0;
    if (c < 0x80) {
      ++p;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, min = 0x80, code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, min = 0x800, code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, min = 0x10000, code = c & 0x07;
    } else {
      return false;
    }
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      code = (code << 6) | (p[i] & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    p += extra + 1;
  }
  return true;
}

char* PutUtf8(char* out, uint32_t code) {
  if (code < 0x80) {
    *out++ = static_cast<char>(code);
  } else if (code < 0x800) {
    *out++ = static_cast<char>(0xC0 | (code >> 6));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out++ = static_cast<char>(0xE0 | (code >> 12));
    *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

}  // namespace

void ToDisplayText(const char* text, char (&out)[kMaxDisplayText]) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  // Texts longer than a value can be are cut first, so the result always fits.
  size_t length = strnlen(text, platform::kMaxPath - 1);
  if (IsValidUtf8(bytes, length)) {
    std::memcpy(out, text, length);
    out[length] = '\0';
    return;
  }
  char* p = out;
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = bytes[i];
    p = PutUtf8(p, c >= 0x80 && c < 0xA0 ? kHighControls[c - 0x80] : c);
  }
  *p = '\0';
}

}  // namespace brimfell
