// What a complete request head is answered with: which file or generated page
// the body comes from, which part of it, and the head that announces it.
#pragma once

#include "server/records.h"
#include "server/request_head.h"
#include "server/response_head.h"

namespace brimfell {

struct Answer {
  ResponseHead head;
  bool sendsBody = false;  // False for HEAD and for every answer without a body.
};

// Reads the head in connection->head (scanned as scan) and prepares its
// answer: a body's file goes to connection->responseFile (owned by the
// record from then on; a page also has its path in pagePath), with
// responseOffset and responseEnd around the bytes to send. Names resolve
// beneath the served folder only, unless the settings let links lead out.
Answer PrepareAnswer(ConnectionRecord* connection, const HeadScan& scan);

}  // namespace brimfell
