// What a complete request head is answered with: which file or generated page
// the body comes from, which part of it, and the head that announces it.
#pragma once

#include <cstddef>

#include "platform/files.h"
#include "server/engine/records.h"
#include "server/http/request_head.h"
#include "server/http/request_parser.h"
#include "server/http/response_head.h"

namespace brimfell {

struct Answer {
  ResponseHead head;
  bool sendsBody = false;  // False for HEAD and for every answer without a body.
};

// A redirect's Location: every byte of a path that fits a name may become %XX,
// plus the leading and the final "/".
constexpr size_t kLocationCapacity = platform::kMaxPath * 3 + 3;

// What preparing one answer writes besides the record, lent by its caller
// (the worker's scratch): the answer's Location points into it until the
// head is formatted.
struct AnswerScratch {
  // The path is copied out of the head so that decoding it leaves the head
  // as received.
  char requestPath[kMaxRequestHead + 1];
  char location[kLocationCapacity];
};

// Reads the head in connection->head (scanned as scan, its request line
// split as line) and prepares its
// answer: a body's file goes to connection->responseFile, a generated page
// to connection->page (either owned by the record from then on), with
// responseOffset and responseEnd around the bytes to send. Names resolve
// beneath the served folder only, unless the settings let links lead out.
Answer PrepareAnswer(AnswerScratch* scratch, ConnectionRecord* connection, const HeadScan& scan,
                     const RequestLine& line);

}  // namespace brimfell
