// Fuzz target of HTTP dates: any text read by the server's parser and by the
// mirror client's, and any time formatted then read back. Besides the
// sanitizers' findings it stops when a formatted date does not read back as
// the time it shows, when the two parsers both take a text but disagree on
// its time, or when a parsed time does not survive formatting.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "mirror/http_client.h"
#include "server/http/http_date.h"

namespace {

using namespace brimfell;

constexpr int64_t kFirstShownSecond = -62135596800;  // 0001-01-01 00:00:00, the earliest a date shows.
constexpr int64_t kLastShownSecond = 253402300799;   // 9999-12-31 23:59:59, the latest.

void Check(bool condition) {
  if (!condition) std::abort();
}

bool ParseServer(const std::string& text, int64_t now, int64_t* seconds) {
  return ParseHttpDate(text.data(), text.data() + text.size(), now, seconds);
}

void CheckRoundTrip(int64_t seconds, int64_t now) {
  char text[kHttpDateSize];
  FormatHttpDate(seconds, text);
  Check(std::strlen(text) == kHttpDateSize - 1);
  int64_t read = 0;
  Check(ParseServer(text, now, &read));
  int64_t held = seconds < kFirstShownSecond  ? kFirstShownSecond
                 : seconds > kLastShownSecond ? kLastShownSecond
                                              : seconds;
  Check(read == held);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int64_t seconds = 0;
  if (size >= sizeof seconds) std::memcpy(&seconds, data, sizeof seconds);
  int64_t now = static_cast<int64_t>(std::time(nullptr));
  CheckRoundTrip(seconds, now);

  std::string text(reinterpret_cast<const char*>(data), size);
  int64_t parsed = 0;
  bool serverTakes = ParseServer(text, now, &parsed);
  if (serverTakes) {
    // A leap second after the last second of 9999 is the one instant past it.
    Check(parsed >= kFirstShownSecond && parsed <= kLastShownSecond + 1);
    CheckRoundTrip(parsed, now);
  }
  // The mirror reads a C string: the text up to its first NUL.
  platform::FileTime fileTime = 0;
  std::string cText(text.c_str());
  if (ParseHttpDate(cText.c_str(), &fileTime) && serverTakes && cText.size() == text.size()) {
    Check(platform::UnixFromFileTime(fileTime) == parsed);
  }
  return 0;
}
