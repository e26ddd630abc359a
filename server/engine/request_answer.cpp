// Choosing the answer: the method, the name under the served folder (file,
// folder, redirect or nothing), then for a file its validators and range.
#include "server/engine/request_answer.h"

#include <algorithm>
#include <cstring>

#include "config/served_folder.h"
#include "platform/resolve_beneath.h"
#include "platform/staging_names.h"
#include "server/engine/answer_clock.h"
#include "server/engine/connection_timeouts.h"
#include "server/engine/server_state.h"
#include "server/engine/small_file_cache.h"
#include "server/http/byte_range.h"
#include "server/http/http_date.h"
#include "server/http/media_types.h"
#include "server/http/path_mapping.h"
#include "server/pages/generated_pages.h"

namespace brimfell {

namespace {

Answer HeadOnly(ResponseKind kind) {
  Answer answer;
  answer.head.kind = kind;
  return answer;
}

Answer PageAnswer(ConnectionRecord* connection, ResponseKind kind, const char* path) {
  bool made = kind == ResponseKind::Listing ? WriteDirectoryListing(&connection->page, path, listenPort.load())
                                            : WriteNotFoundPage(&connection->page, path);
  // Silence would leave the client waiting for nothing; 500 says why not.
  if (!made) return HeadOnly(ResponseKind::PageUnavailable);
  connection->isGeneratedPage = true;
  connection->responseOffset = 0;
  connection->responseEnd = connection->page.Size();
  Answer answer = HeadOnly(kind);
  answer.head.contentLength = connection->responseEnd;
  answer.sendsBody = true;
  return answer;
}

// The field's value when the head has it exactly once; else none.
HeaderField FieldOnce(ConnectionRecord* connection, const HeadScan& scan, const char* name) {
  HeaderField field = FindHeaderField(connection->head.Bytes(), scan, name);
  if (field.presence != FieldPresence::Once) return HeaderField{};
  return field;
}

void CloseResponseFile(ConnectionRecord* connection) {
  platform::CloseFile(connection->responseFile);
  connection->responseFile = platform::kInvalidFile;
}

// Closes the file (or lets go of the copy) an answer turned out not to need.
Answer WithoutFile(ConnectionRecord* connection, Answer answer) {
  CloseResponseFile(connection);
  connection->cachedFile.reset();
  return answer;
}

const char* CharsetOfBody(const ConnectionRecord* connection, const char* mediaType) {
  const CachedFile* copy = connection->cachedFile.get();
  if (!copy) return TextCharsetOfFile(mediaType, connection->responseFile);
  return TextCharset(mediaType, copy->bytes.get(), std::min(static_cast<size_t>(copy->node.size), kCharsetSampleSize));
}

Answer FileAnswer(ConnectionRecord* connection, const HeadScan& scan, const platform::BeneathNode& node, int64_t now) {
  Answer answer;
  ResponseHead& head = answer.head;
  // A time in the future (a wrong clock, a copied file) would make every
  // later If-Modified-Since look current; now is the latest the file can be.
  head.lastModified = std::min(platform::UnixFromFileTime(node.lastWriteTime), now);
  head.fileSize = node.size;
  HeaderField since = FieldOnce(connection, scan, "If-Modified-Since");
  if (since.value && UnmodifiedSince(head.lastModified, since.value, since.valueEnd, now)) {
    head.kind = ResponseKind::NotModified;
    head.contentLength = node.size;
    return WithoutFile(connection, answer);
  }
  head.mediaType = MediaTypeOfName(connection->fileName);
  head.charset = CharsetOfBody(connection, head.mediaType);
  // With If-Range the client's copy may be another version; the whole file
  // is always a right answer, so it gets that rather than a wrong piece.
  HeaderField rangeField = FieldOnce(connection, scan, "Range");
  bool conditional = FindHeaderField(connection->head.Bytes(), scan, "If-Range").presence != FieldPresence::Absent;
  ByteRange range = conditional ? ByteRange{} : ParseByteRange(rangeField.value, rangeField.valueEnd, node.size);
  switch (range.kind) {
    case RangeKind::Unsatisfiable:
      head.kind = ResponseKind::RangeNotSatisfiable;
      return WithoutFile(connection, answer);
    case RangeKind::Partial:
      head.kind = ResponseKind::PartialFile;
      head.rangeFirst = range.first;
      head.rangeLast = range.last;
      connection->responseOffset = range.first;
      connection->responseEnd = range.last + 1;
      break;
    case RangeKind::Whole:
      head.kind = ResponseKind::File;
      connection->responseOffset = 0;
      connection->responseEnd = node.size;
      break;
  }
  head.contentLength = connection->responseEnd - connection->responseOffset;
  connection->isGeneratedPage = false;
  answer.sendsBody = true;
  return answer;
}

// A folder asked for without its final "/": its entries' relative links
// would resolve against the parent, so the client is sent to the right name.
bool NeedsFinalSlash(const char* path) {
  size_t length = std::strlen(path);
  return length > 0 && path[length - 1] != '/';
}

Answer AnswerPath(AnswerScratch* scratch, ConnectionRecord* connection, const HeadScan& scan, int64_t now) {
  char* path = scratch->requestPath;
  bool mappable = PercentDecode(path);
  NormalizeRequestPath(path);
  char folder[platform::kMaxPath];
  GetRootFolder(folder);
  // A half-written download of the mirror is no part of the tree.
  if (!mappable || MapRequestPath(folder, path, connection->fileName) != MapResult::Mapped ||
      platform::IsStagingName(path)) {
    return PageAnswer(connection, ResponseKind::NotFoundPage, path);
  }
  bool mayLeave = FollowLinksOutside();
  int64_t steadyNow = SteadyMilliseconds();
  connection->cachedFile = FindCachedFile(folder, path, mayLeave, steadyNow);
  if (connection->cachedFile) return FileAnswer(connection, scan, connection->cachedFile->node, now);
  if (KnownMissing(folder, path, mayLeave, steadyNow)) return PageAnswer(connection, ResponseKind::NotFoundPage, path);
  platform::BeneathNode node;
  connection->responseFile = platform::OpenBeneath(folder, path, mayLeave, &node);
  if (node.kind == platform::NodeKind::File) {
    connection->cachedFile = KeepFile(folder, path, mayLeave, connection->responseFile, node, steadyNow);
    // The copy is the body now: the file is not needed.
    if (connection->cachedFile) CloseResponseFile(connection);
    return FileAnswer(connection, scan, node, now);
  }
  if (node.kind == platform::NodeKind::Folder) {
    if (NeedsFinalSlash(path) && FolderLocation(path, scratch->location, sizeof scratch->location)) {
      Answer answer = HeadOnly(ResponseKind::MovedPermanently);
      answer.head.location = scratch->location;
      return answer;
    }
    return PageAnswer(connection, ResponseKind::Listing, path);
  }
  if (node.absent) NoteMissing(folder, path, mayLeave, steadyNow);
  return PageAnswer(connection, ResponseKind::NotFoundPage, path);
}

Answer AnswerRequest(AnswerScratch* scratch, ConnectionRecord* connection, const HeadScan& scan,
                     const RequestLine& line, int64_t now) {
  RequestMethod method = ClassifyMethod(line);
  if (method == RequestMethod::BadRequest) return HeadOnly(ResponseKind::BadRequest);
  if (method == RequestMethod::NotAllowed) return HeadOnly(ResponseKind::MethodNotAllowed);
  size_t pathLength = static_cast<size_t>(line.pathEnd - line.path);
  std::memcpy(scratch->requestPath, line.path, pathLength);
  scratch->requestPath[pathLength] = '\0';
  Answer answer = AnswerPath(scratch, connection, scan, now);
  // HEAD: exactly the head GET would send; the file or page is still closed
  // and deleted when the connection ends.
  if (method == RequestMethod::Head) answer.sendsBody = false;
  return answer;
}

}  // namespace

Answer PrepareAnswer(AnswerScratch* scratch, ConnectionRecord* connection, const HeadScan& scan,
                     const RequestLine& line) {
  // One reading dates the answer and caps its file's time, so that a file
  // never looks modified after the answer that announces it.
  int64_t now = AnswerClockSeconds();
  Answer answer = AnswerRequest(scratch, connection, scan, line, now);
  answer.head.date = now;
  return answer;
}

}  // namespace brimfell
