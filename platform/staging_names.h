// The names under which the mirror stages a body until it is whole: one rule
// for the mirror that makes them and the server that must never offer them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// ".brm", 16 lower-case hexadecimal digits, ".part": hidden, and never a name
// of the update site (whose names carry no such suffix).
constexpr char kStagingPrefix[] = ".brm";
constexpr char kStagingSuffix[] = ".part";
constexpr size_t kStagingDigits = 16;
constexpr size_t kStagingNameLength = sizeof kStagingPrefix - 1 + kStagingDigits + sizeof kStagingSuffix - 1;

// True when the last component of name (all of it, without a "/") is a
// staging name.
bool IsStagingName(const char* name);
// Writes the staging name of number into out (kStagingNameLength bytes and a
// terminator); false when out is too small.
bool FormatStagingName(char* out, size_t size, uint64_t number);

}  // namespace platform
