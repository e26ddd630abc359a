// Generated pages: the HTML listing of a served folder and the not-found page,
// each built whole into the bytes that its response then sends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "server/pages/page_bytes.h"

namespace brimfell {

// Both writers build the page into page, which holds nothing before; false
// when the page could not be kept (page then holds nothing). requestPath is
// the mapped path relative to the served folder ("/" separators), as shown
// on the page; port is the listening port the listing's footer names.
bool WriteDirectoryListing(PageBytes* page, const char* requestPath, int port);
bool WriteNotFoundPage(PageBytes* page, const char* requestPath);

constexpr size_t kSizeTextCapacity = 32;  // "-9223372036854775808   " is the longest.

// The short size text of the listing's last column, written into out (the
// caller's, so that any thread may list); gives out.
const char* FormatFileSize(int64_t size, char (&out)[kSizeTextCapacity]);

}  // namespace brimfell
