// From a request path to a name under the served folder.
#pragma once

#include <cstddef>

#include "platform/files.h"

namespace brimfell {

// Decodes %XX escapes (either case) in place; a "%" not followed by two hex
// digits stays as it is. False when the result would hold a NUL byte.
bool PercentDecode(char* path);

// Makes "\" a separator like "/", and empties a path that has ".." as one of
// its components or two separators in a row, so that it can only name
// something inside the folder; "notes..v2.txt" is a name like any other.
void NormalizeRequestPath(char* path);

// The link form of a name or path: every byte but the unreserved ones and "/"
// as %XX, so that PercentDecode gives it back. False when out cannot hold it
// whole (out then holds what fitted; 3 bytes per byte and 1 always do).
bool PercentEncode(const char* text, char* out, size_t capacity);

// A redirect's Location for a folder asked for without its final "/": the
// normalised path, encoded, made absolute, with the "/" added. False when out
// cannot hold it (3 bytes per byte and 3 always do).
bool FolderLocation(const char* path, char* out, size_t capacity);

enum class MapResult { Mapped, NoFolder, TooLong };
// The served folder followed by the path, with one separator between them.
MapResult MapRequestPath(const char* rootFolder, const char* path, char (&out)[platform::kMaxPath]);

}  // namespace brimfell
