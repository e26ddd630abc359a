// Fuzz target of the generated pages' escaping: any bytes as the name of a
// file in a listed folder (its first 255 bytes, "/" made "_") and as the path
// a not-found page shows. Besides the sanitizers' findings it stops when a
// page holds a tag or an entity the pages never write, a raw quote, bracket,
// control or 8-bit byte in its text, a name's link that does not decode back
// to the name, a name that breaks its line, or a page file left behind.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "config/served_folder.h"
#include "server/http/path_mapping.h"
#include "server/pages/generated_pages.h"
#include "server/pages/page_bytes.h"

namespace {

using namespace brimfell;

constexpr size_t kMaxName = 255;  // The longest name a folder entry holds.
constexpr int kFooterPort = 80;   // Any port: the footer's number is not what is checked here.

void Check(bool condition) {
  if (!condition) std::abort();
}

// The served folder and the temporary folder of the pages, both fresh; the
// process's temporary folder becomes the second one.
struct Workspace {
  std::string base, served, pages;
};

void RemoveWorkspace();

const Workspace& TheWorkspace() {
  static const Workspace* workspace = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/brimfell-listing-XXXXXX";
    if (!mkdtemp(base.data())) std::abort();
    auto* w = new Workspace{base, base + "/www", base + "/pages"};
    if (mkdir(w->served.c_str(), 0700) != 0 || mkdir(w->pages.c_str(), 0700) != 0) std::abort();
    setenv("TMPDIR", w->pages.c_str(), 1);
    SetRootFolder(w->served.c_str());
    std::atexit(RemoveWorkspace);
    return w;
  }();
  return *workspace;
}

void RemoveWorkspace() {
  const Workspace& w = TheWorkspace();
  rmdir(w.served.c_str());
  rmdir(w.pages.c_str());
  rmdir(w.base.c_str());
}

bool IsEmptyFolder(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  Check(dir != nullptr);
  bool empty = true;
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) empty = false;
  }
  closedir(dir);
  return empty;
}

// The page's bytes; its file is deleted, as the response's end does.
// A page written by writer into memory, as its text; pages never leave a
// file in the temporary folder.
template <typename Writer>
std::string TakePage(Writer writer) {
  PageBytes bytes;
  Check(writer(&bytes));
  Check(bytes.InMemory());
  std::string page(bytes.Bytes(), static_cast<size_t>(bytes.Size()));
  bytes.Release();
  Check(IsEmptyFolder(TheWorkspace().pages));
  return page;
}

bool StartsWith(const std::string& text, size_t at, const char* prefix) {
  return text.compare(at, std::strlen(prefix), prefix) == 0;
}

// "&...;" at the text's position: one of the four named ones, or a number
// that is a character and no control. Gives its length, 0 when it is neither.
size_t EntityLength(const std::string& text, size_t at) {
  for (const char* named : {"&amp;", "&lt;", "&gt;", "&quot;"}) {
    if (StartsWith(text, at, named)) return std::strlen(named);
  }
  if (!StartsWith(text, at, "&#")) return 0;
  size_t p = at + 2;
  unsigned long codePoint = 0;
  while (p < text.size() && p - at < 10 && text[p] >= '0' && text[p] <= '9')
    codePoint = codePoint * 10 + (text[p++] - '0');
  if (p == at + 2 || p >= text.size() || text[p] != ';') return 0;
  bool control = codePoint < 0x20 || (codePoint >= 0x7F && codePoint < 0xA0);
  bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
  if (control || surrogate || codePoint > 0x10FFFF) return 0;
  return p + 1 - at;
}

// The link of an entry: only unreserved bytes, "/" and %XX, decoding to the name.
void CheckLink(const std::string& link, const std::string& name) {
  for (unsigned char c : link) Check(std::isalnum(c) || std::strchr("-._~/%", c));
  if (link == "../") return;
  std::string decoded = link;
  Check(PercentDecode(decoded.data()));
  Check(std::string(decoded.c_str()) == name);
}

// Every tag one the pages write, every "&" an entity, and no raw byte in the
// text that a browser could read as markup or as another character; the
// title's one "é" (the pages are Windows-1252 by design) aside.
// Gives the number of entry links.
int CheckWellFormed(const std::string& page, const std::string& name) {
  static const char* const kTags[] = {"html",   "/html",   "head", "/head", "title", "/title", "/body",
                                      "pre",    "/pre",    "HR /", "hr /",  "/a",    "h1",     "/h1",
                                      "center", "/center", "B",    "/B",    "BR",    "adress", "/adress"};
  int links = 0;
  for (size_t i = 0; i < page.size();) {
    unsigned char c = page[i];
    if (c == '<') {
      size_t close = page.find('>', i);
      Check(close != std::string::npos);
      std::string tag = page.substr(i + 1, close - i - 1);
      bool known = StartsWith(tag, 0, "body bgcolor=");
      for (const char* k : kTags) known = known || tag == k;
      if (StartsWith(tag, 0, "a href=\"")) {
        Check(tag.size() > 9 && tag.back() == '"');
        CheckLink(tag.substr(8, tag.size() - 9), name);
        ++links;
        known = true;
      }
      Check(known);
      i = close + 1;
    } else if (c == '&') {
      size_t length = EntityLength(page, i);
      Check(length > 0);
      i += length;
    } else {
      Check(c != '>' && c != '"');
      Check((c >= 0x20 && c < 0x7F) || c == '\r' || c == '\n' || (c == 0xE9 && i > 0 && page[i - 1] == 'R'));
      // Lines end in CR LF, never in a bare CR or LF that a name slipped in.
      if (c == '\r') Check(i + 1 < page.size() && page[i + 1] == '\n');
      if (c == '\n') Check(i > 0 && page[i - 1] == '\r');
      ++i;
    }
  }
  return links;
}

size_t LineCount(const std::string& page) {
  size_t lines = 0;
  for (size_t at = page.find("\r\n"); at != std::string::npos; at = page.find("\r\n", at + 2)) ++lines;
  return lines;
}

void CheckListing(const std::string& name) {
  const Workspace& w = TheWorkspace();
  std::string file = w.served + "/" + name;
  int fd = open(file.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
  Check(fd >= 0);
  close(fd);
  std::string page = TakePage([](PageBytes* bytes) { return WriteDirectoryListing(bytes, "/", kFooterPort); });
  Check(unlink(file.c_str()) == 0);
  // The parent line and the name's: one line each.
  Check(CheckWellFormed(page, name) == 2);
  static const size_t emptyLines =
      LineCount(TakePage([](PageBytes* bytes) { return WriteDirectoryListing(bytes, "/", kFooterPort); }));
  Check(LineCount(page) == emptyLines + 1);
}

void CheckNotFound(const std::string& path) {
  std::string page = TakePage([&](PageBytes* bytes) { return WriteNotFoundPage(bytes, path.c_str()); });
  Check(CheckWellFormed(page, "") == 0);
  static const size_t plainLines = LineCount(TakePage([](PageBytes* bytes) { return WriteNotFoundPage(bytes, "x"); }));
  Check(LineCount(page) == plainLines);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TheWorkspace();
  std::string bytes(reinterpret_cast<const char*>(data), size);
  // The name: up to the first NUL, as a file name cannot hold one.
  std::string name = bytes.substr(0, std::min(bytes.find('\0'), kMaxName));
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  if (!name.empty() && name != "." && name != "..") CheckListing(name);
  // The path: what follows that NUL, up to the next.
  size_t nul = bytes.find('\0');
  std::string path = nul == std::string::npos ? bytes : bytes.substr(nul + 1);
  CheckNotFound(path.c_str());
  return 0;
}
