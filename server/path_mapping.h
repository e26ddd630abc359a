// From a request path to a name under the served folder.
#pragma once

#include "platform/files.h"

namespace brimfell {

// Decodes %XX escapes (either case) in place; a "%" not followed by two hex
// digits stays as it is. False when the result would hold a NUL byte.
bool PercentDecode(char* path);

// Makes "\" a separator like "/", and empties a path that holds ".." or two
// separators in a row, so that it can only name something inside the folder.
void NormalizeRequestPath(char* path);

enum class MapResult { Mapped, NoFolder, TooLong };
// The served folder followed by the path, with one separator between them.
MapResult MapRequestPath(const char* rootFolder, const char* path, char (&out)[platform::kMaxPath]);

}  // namespace brimfell
