// Generated pages: the HTML listing of a served folder and the not-found page,
// each built whole into the bytes that its response then sends.
#pragma once

#include <cstdint>

#include "server/page_bytes.h"

namespace brimfell {

// Both writers build the page into page, which holds nothing before; false
// when the page could not be kept (page then holds nothing). requestPath is
// the mapped path relative to the served folder ("/" separators), as shown
// on the page.
bool WriteDirectoryListing(PageBytes* page, const char* requestPath);
bool WriteNotFoundPage(PageBytes* page, const char* requestPath);

// The short size text of the listing's last column.
const char* FormatFileSize(int64_t size);

}  // namespace brimfell
