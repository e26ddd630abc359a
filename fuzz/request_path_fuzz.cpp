// Fuzz target of a request from its bytes to a name under the served folder:
// the head gathered over two receives, the request line's split, the Range
// and If-Modified-Since fields, then the path decoded, normalised and mapped.
// Besides the sanitizers' findings it stops on a token outside the bytes, a
// range outside the file, and above all a mapped name that leaves the folder.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "server/http/byte_range.h"
#include "server/http/http_date.h"
#include "server/http/path_mapping.h"
#include "server/http/request_head.h"
#include "server/http/request_parser.h"

namespace {

using namespace brimfell;

void Check(bool condition) {
  if (!condition) std::abort();
}

bool Within(const char* p, const char* begin, const char* end) { return p >= begin && p <= end; }

void CheckLine(const RequestLine& line, const char* bytes, size_t count) {
  const char* end = bytes + count;
  for (const char* p :
       {line.method, line.methodEnd, line.path, line.pathEnd, line.version, line.versionEnd, line.lineEnd}) {
    Check(Within(p, bytes, end));
  }
  Check(line.method <= line.methodEnd && line.methodEnd <= line.path && line.path <= line.pathEnd);
  Check(line.pathEnd <= line.version && line.version <= line.versionEnd && line.versionEnd <= line.lineEnd);
  // The tokens hold no blank and no line end.
  for (const char* p = line.path; p < line.pathEnd; ++p) Check(*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n');
  Check(line.isGet == (line.methodEnd - line.method == 3 && std::memcmp(line.method, "GET", 3) == 0));
}

void CheckRange(const char* bytes, const HeadScan& scan) {
  HeaderField range = FindHeaderField(bytes, scan, "range");
  if (range.presence == FieldPresence::Absent) return;
  Check(Within(range.value, bytes, bytes + scan.length) && range.value <= range.valueEnd &&
        range.valueEnd <= bytes + scan.length);
  for (int64_t size : {int64_t{0}, int64_t{1}, int64_t{1000}, INT64_MAX}) {
    ByteRange r = ParseByteRange(range.value, range.valueEnd, size);
    if (r.kind == RangeKind::Partial) Check(r.first >= 0 && r.first <= r.last && r.last < size);
  }
}

void CheckConditional(const char* bytes, const HeadScan& scan) {
  HeaderField since = FindHeaderField(bytes, scan, "if-modified-since");
  if (since.presence == FieldPresence::Absent) return;
  // A date that matches at some time matches at every later one.
  const int64_t now = 1700000000;
  if (UnmodifiedSince(now, since.value, since.valueEnd, now)) {
    Check(UnmodifiedSince(now - 86400, since.value, since.valueEnd, now));
  }
}

// The mapped name is the folder, then only components that are neither ".."
// nor empty: no name it gives can climb out of the folder by its text.
void CheckMapped(const char* root, const char* mapped) {
  size_t rootLength = std::strlen(root);
  Check(std::strncmp(mapped, root, rootLength) == 0);
  const char* rest = mapped + rootLength;
  if (root[rootLength - 1] != '/' && *rest) Check(*rest == '/');
  std::string tail(rest);
  size_t start = 0;
  while (start <= tail.size()) {
    size_t slash = tail.find('/', start);
    std::string component = tail.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    Check(component != "..");
    Check(component.find('\\') == std::string::npos);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
}

void CheckPath(const char* token, size_t length) {
  std::string path(token, length);  // The handler cuts the token in the receive buffer the same way.
  bool mappable = PercentDecode(path.data());
  NormalizeRequestPath(path.data());
  path.resize(std::strlen(path.c_str()));
  Check(path.find("//") == std::string::npos);
  for (const char* root : {"/srv/www", "/srv/www/"}) {
    char mapped[platform::kMaxPath];
    MapResult result = MapRequestPath(root, path.c_str(), mapped);
    Check(result != MapResult::NoFolder);
    if (mappable && result == MapResult::Mapped) CheckMapped(root, mapped);
  }
  // A folder's redirect decodes back to the path it was made from.
  char location[platform::kMaxPath * 3 + 3];
  if (FolderLocation(path.c_str(), location, sizeof location)) {
    std::string expected = (path[0] == '/' ? "" : "/") + path + "/";
    Check(PercentDecode(location));
    Check(expected == location);
  }
}

RequestHeadBuffer head;  // About 8 KiB, kept out of the stack.

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte says where the second receive starts.
  size_t split = size > 1 ? data[0] % size : 0;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  size_t count = size - 1;
  if (split > count) split = count;
  head.Clear();
  HeadScan scan = head.Append(bytes, split);
  if (scan.state == HeadState::Incomplete) scan = head.Append(bytes + split, count - split);
  Check(head.Size() <= kMaxRequestHead);
  if (scan.state == HeadState::Complete) {
    Check(scan.lineStart <= scan.length && scan.length <= head.Size());
    CheckRange(head.Bytes(), scan);
    CheckConditional(head.Bytes(), scan);
    ClassifyMethod(SplitRequestLine(head.Bytes() + scan.lineStart, scan.length - scan.lineStart));
  }
  // The receive as the handler takes it: its first line, whatever came after.
  std::string receive(bytes, count);
  RequestLine line = SplitRequestLine(receive.data(), receive.size());
  CheckLine(line, receive.data(), receive.size());
  if (line.isGet) CheckPath(line.path, static_cast<size_t>(line.pathEnd - line.path));
  return 0;
}
