// The temporary folder and unique temporary file names.
#pragma once

#include "platform/files.h"

namespace platform {

// $TMPDIR when set and short enough, else /tmp; always ends with "/".
// False when the result would not fit.
bool GetTempFolder(char (&out)[kMaxPath]);

// Creates a new empty file in folder named from the first three characters of
// prefix, a hexadecimal number and ".TMP", exclusively and readable by the owner
// only, and puts its full path in out. Gives the number, or 0 on failure (out
// is then empty and nothing was created).
unsigned GetTempFileName(const char* folder, const char* prefix, char (&out)[kMaxPath]);
// The same, but hands over the new file open for reading and writing;
// kInvalidFile on failure (out empty, nothing created).
FileHandle CreateTempFile(const char* folder, const char* prefix, char (&out)[kMaxPath]);

}  // namespace platform
