// What a complete request head is answered with: which file or generated page
// the body comes from, which part of it, and the head that announces it.
#pragma once

#include "server/records.h"
#include "server/request_head.h"
#include "server/request_parser.h"
#include "server/response_head.h"

namespace brimfell {

struct Answer {
  ResponseHead head;
  bool sendsBody = false;  // False for HEAD and for every answer without a body.
};

// Reads the head in connection->head (scanned as scan, its request line
// split as line) and prepares its
// answer: a body's file goes to connection->responseFile, a generated page
// to connection->page (either owned by the record from then on), with
// responseOffset and responseEnd around the bytes to send. Names resolve
// beneath the served folder only, unless the settings let links lead out.
Answer PrepareAnswer(ConnectionRecord* connection, const HeadScan& scan, const RequestLine& line);

}  // namespace brimfell
