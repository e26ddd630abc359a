// The names the mirror stages a download under before it takes its place:
// ".brm", 16 hexadecimal digits and ".part". Such a file is half written, so
// nothing else treats it as part of the tree.
#pragma once

namespace platform {

// True when the last component of name is a staging name.
bool IsStagingName(const char* name);

}  // namespace platform
