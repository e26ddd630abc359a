// Generated pages: the HTML listing of a served folder and the not-found page,
// each written whole into a new temporary file and handed back rewound.
#pragma once

#include <cstdint>

#include "platform/files.h"

namespace brimfell {

// Both writers: out receives the temporary file's full path (the caller
// deletes that file when the response ends); the result is the file, open for
// reading and positioned at 0, or kInvalidFile when no page could be made
// (out is then empty and nothing is left behind). requestPath is the mapped
// path relative to the served folder ("/" separators), as shown on the page.
platform::FileHandle WriteDirectoryListing(char (&out)[platform::kMaxPath], const char* requestPath);
platform::FileHandle WriteNotFoundPage(char (&out)[platform::kMaxPath], const char* requestPath);

// The short size text of the listing's last column.
const char* FormatFileSize(int64_t size);

}  // namespace brimfell
