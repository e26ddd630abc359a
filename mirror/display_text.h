// Texts from the catalogue files as the mirror dialog shows them: the files
// are 8-bit text, UTF-8 from newer sites and Windows-1252 from older ones.
#pragma once

#include <cstddef>

#include "platform/files.h"

namespace brimfell {

// Each Windows-1252 byte becomes at most three bytes of UTF-8 (the euro sign
// and the typographic marks lie above U+07FF).
constexpr size_t kMaxDisplayText = 3 * (platform::kMaxPath - 1) + 1;

// Copies text into out as UTF-8: unchanged when it is valid UTF-8 already,
// otherwise read as Windows-1252. Only for display: names used on disk and
// in URLs keep their bytes.
void ToDisplayText(const char* text, char (&out)[kMaxDisplayText]);

}  // namespace brimfell
