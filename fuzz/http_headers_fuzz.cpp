// Fuzz target of the mirror client's answer head: any bytes cut into lines as
// libcurl hands them over. Besides the sanitizers' findings it stops on a
// status outside 0-999, a Last-Modified that lost its terminator, a head that
// ends without a final status, or lines after its end that change it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mirror/http_client.h"

namespace {

using namespace brimfell;

void Check(bool condition) {
  if (!condition) std::abort();
}

// The lines of the bytes, each with its LF, the last one maybe without.
std::vector<std::string> Lines(const uint8_t* data, size_t size) {
  std::vector<std::string> lines;
  const char* p = reinterpret_cast<const char*>(data);
  const char* end = p + size;
  while (p < end) {
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* stop = lf ? lf + 1 : end;
    lines.emplace_back(p, stop);
    p = stop;
  }
  return lines;
}

void CheckHead(const ResponseHead& head) {
  Check(head.status >= 0 && head.status <= 999);
  Check(std::memchr(head.lastModified, '\0', sizeof head.lastModified) != nullptr);
  if (head.headersDone) Check(head.status >= 200);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ResponseHead head;
  for (const std::string& line : Lines(data, size)) {
    bool wasDone = head.headersDone;
    ResponseHead before = head;
    TakeHeaderLine(&head, line.data(), line.size());
    CheckHead(head);
    if (wasDone) {
      // Trailers and anything else past the head's end change nothing.
      Check(before.status == head.status && before.chunked == head.chunked &&
            std::strcmp(before.lastModified, head.lastModified) == 0);
    }
  }
  // What the client then reads from the head must be safe to ask for.
  platform::FileTime time;
  if (ParseHttpDate(head.lastModified, &time)) Check(head.lastModified[0] != '\0');
  return 0;
}
