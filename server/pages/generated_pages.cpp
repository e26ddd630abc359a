// Generated pages: the folder listing and the not-found page, built whole
// before they are sent, so that the response can announce their exact length.
// The page's own texts are Windows-1252 bytes; names reach it escaped.
#include "server/pages/generated_pages.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "config/served_folder.h"
#include "platform/calendar.h"
#include "platform/folders.h"
#include "platform/resolve_beneath.h"
#include "platform/staging_names.h"
#include "platform/system_info.h"
#include "server/http/path_mapping.h"

namespace brimfell {

namespace {

using platform::kMaxPath;

// A name with its folder "/" (the name field holds 255 bytes and a terminator).
constexpr size_t kMaxShownName = sizeof(platform::FolderEntry::name);
// Page text of one byte at most: "&#65533;" for a control or a stray byte.
constexpr size_t kMaxTextPerByte = 8;
// Page text of one character at most: "&#1114111;" (four bytes of UTF-8).
constexpr size_t kMaxCharacterText = 10;
constexpr size_t kShownNameCapacity = kMaxShownName * kMaxTextPerByte + 1;
constexpr size_t kHrefCapacity = kMaxShownName * 3 + 1;  // Every byte may become %XX.
constexpr size_t kHostNameCapacity = kMaxPath;
constexpr size_t kShownHostCapacity = kHostNameCapacity * kMaxTextPerByte;
// An entry line: the fixed text (under 80 bytes) around two names, the
// filler, the date and the size; the footer line is the other long one.
constexpr size_t kLineCapacity = kHrefCapacity + kShownNameCapacity + kSizeTextCapacity + 128;
static_assert(kLineCapacity > kShownHostCapacity + 128, "the footer line must fit too");

// What a listing thread keeps between listings: the entries of a folder of
// some 7,000 names.
constexpr size_t kKeptEnumeratorBytes = 2 * 1024 * 1024;

constexpr int kNameColumnWidth = 23;  // Width of each heading column; the date starts past it.
constexpr char kFillerRun[kNameColumnWidth + 1] = "                       ";
static_assert(sizeof kFillerRun == kNameColumnWidth + 1 && kFillerRun[kNameColumnWidth - 1] == ' ');

constexpr int64_t kKo = 1024;
constexpr int64_t kMo = 1024 * kKo;
constexpr int64_t kGo = 1024 * kMo;

constexpr char kPageHead[] = "<html>\r\n<head>\r\n<title>";
constexpr char kHeadEnd[] = "</title>\r\n</head>";
constexpr char kBodyLine[] =
    "<body bgcolor=\"#FFFFFF\" text=\"#000000\" link=\"#000080\" vlink=\"#800080\" alink=\"#FF0000\">\r\n";
constexpr char kPageEnd[] = "</body>\r\n</html>\r\n";
constexpr char kListingTitle[] = "R\xE9pertoire ";
constexpr char kNotFoundTitle[] = "NOT FOUND ";
constexpr char kHeadingPattern[] = "<pre>%-23s %-23s %-23s <HR />\r\n";
constexpr char kParentLine[] = "<a href=\"../\">Parent</a>                      -                     - \r\n";
// An entry line reads as the pattern
//   "<a href=\"%s\">%s</a>%s %02d/%02d/%04d %02d:%02d        %8s\r\n"
// with the link, the shown name, the filler, the date, the time and the size.
constexpr size_t kSizeFieldWidth = 8;  // The size column is right-aligned in at least this width.
constexpr char kFolderSizeText[] = "-     ";
constexpr char kFooterPattern[] = "<hr /></pre><adress>%s at %s on port %d</adress><BR>\r\n";
constexpr char kCreditText[] = "Brimfell";
constexpr char kUnknownHost[] = "(unknown)";
constexpr uint32_t kReplacementCharacter = 0xFFFD;

// Adds page text to the page's bytes. Once they cannot be kept the rest is
// dropped; the page then reports its failure when it is finished.
class PageWriter {
public:
  explicit PageWriter(PageBytes* page) : page_(page) {}
  PageWriter(const PageWriter&) = delete;
  PageWriter& operator=(const PageWriter&) = delete;

  void Append(const char* bytes, size_t count) { page_->Append(bytes, count); }
  void Append(const char* text) { Append(text, std::strlen(text)); }
  void AppendShown(const char* text);  // A name or path, escaped for the page.
  // Room for a line of at most kLineCapacity bytes; null once the page failed.
  char* LineRoom() {
    size_t room;
    return page_->Reserve(kLineCapacity, &room);
  }
  void CommitLine(size_t length) { page_->Commit(length); }
  bool Finish() { return page_->Finish(); }

private:
  PageBytes* page_;
};

// A byte that is not part of valid UTF-8 is read as Windows-1252, the code
// page the pages were designed for; its five unassigned bytes have no character.
uint32_t Windows1252Character(unsigned char byte) {
  static constexpr uint16_t kHighControls[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                                 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  if (byte >= 0x80 && byte < 0xA0) return kHighControls[byte - 0x80];
  return byte;
}

bool IsContinuation(const unsigned char* p, const unsigned char* end) { return p < end && (*p & 0xC0) == 0x80; }

// The character at p and its length in bytes: a well-formed UTF-8 sequence
// (no overlong forms, no surrogates, nothing past U+10FFFF), else one byte.
uint32_t DecodeCharacter(const unsigned char* p, const unsigned char* end, int* length) {
  unsigned char lead = *p;
  *length = 1;
  if (lead < 0x80) return lead;
  int count = lead >= 0xC2 && lead <= 0xDF   ? 2
              : lead >= 0xE0 && lead <= 0xEF ? 3
              : lead >= 0xF0 && lead <= 0xF4 ? 4
                                             : 0;
  if (count == 0 || end - p < count) return Windows1252Character(lead);
  // The second byte's range is narrower after E0, ED, F0 and F4.
  unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  if (p[1] < low || p[1] > high) return Windows1252Character(lead);
  for (int i = 2; i < count; ++i)
    if (!IsContinuation(p + i, end)) return Windows1252Character(lead);
  uint32_t codePoint = lead & (0x7F >> count);
  for (int i = 1; i < count; ++i) codePoint = (codePoint << 6) | (p[i] & 0x3F);
  *length = count;
  return codePoint;
}

// The page text of one character, terminated. Controls (C1 included, which
// browsers would re-read as Windows-1252) would break a listing line or be
// reinterpreted, so they are shown as the replacement character.
size_t ShowCharacter(uint32_t codePoint, char (&out)[kMaxCharacterText + 1]) {
  const char* named = codePoint == '&'   ? "&amp;"
                      : codePoint == '<' ? "&lt;"
                      : codePoint == '>' ? "&gt;"
                      : codePoint == '"' ? "&quot;"
                                         : nullptr;
  if (named) return static_cast<size_t>(std::snprintf(out, sizeof out, "%s", named));
  if (codePoint >= 0x20 && codePoint < 0x7F) {
    out[0] = static_cast<char>(codePoint);
    out[1] = '\0';
    return 1;
  }
  if (codePoint < 0x20 || (codePoint >= 0x7F && codePoint < 0xA0)) codePoint = kReplacementCharacter;
  return static_cast<size_t>(std::snprintf(out, sizeof out, "&#%u;", static_cast<unsigned>(codePoint)));
}

// Writes the page text of [*cursor, end) into out until the text ends or the
// next character would not fit; moves *cursor past what was written, adds
// the characters shown to *characters and returns the bytes written.
size_t EscapeText(const unsigned char** cursor, const unsigned char* end, char* out, size_t capacity, int* characters) {
  size_t used = 0;
  while (*cursor < end) {
    unsigned char byte = **cursor;
    if (byte >= 0x20 && byte < 0x7F && byte != '&' && byte != '<' && byte != '>' && byte != '"') {
      if (used + 1 >= capacity) break;  // The common case, copied as it is.
      out[used++] = static_cast<char>(byte);
      ++*cursor;
      ++*characters;
      continue;
    }
    int length;
    char text[kMaxCharacterText + 1];
    size_t textLength = ShowCharacter(DecodeCharacter(*cursor, end, &length), text);
    if (used + textLength >= capacity) break;
    std::memcpy(out + used, text, textLength);
    used += textLength;
    *cursor += length;
    ++*characters;
  }
  out[used] = '\0';
  return used;
}

void PageWriter::AppendShown(const char* text) {
  auto cursor = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = cursor + std::strlen(text);
  int characters = 0;
  while (cursor < end) {
    size_t room;
    char* out = page_->Reserve(kMaxCharacterText + 1, &room);
    if (!out) return;
    page_->Commit(EscapeText(&cursor, end, out, room, &characters));
  }
}

// A formatted line: snprintf's count, held to what the buffer kept.
size_t LineLength(int formatted, size_t capacity) {
  if (formatted < 0) return 0;
  return static_cast<size_t>(formatted) < capacity ? static_cast<size_t>(formatted) : capacity - 1;
}

// The head of a page up to its body line: the title shows the request path.
void WriteHead(PageWriter& writer, const char* title, const char* requestPath) {
  writer.Append(kPageHead);
  writer.Append(title);
  writer.AppendShown(requestPath);
  writer.Append(kHeadEnd);
  writer.Append(kBodyLine);
}

void WriteNotFoundPieces(PageWriter& writer, const char* requestPath) {
  WriteHead(writer, kNotFoundTitle, requestPath);
  writer.Append("<center>404 NOT FOUND <B>");
  writer.AppendShown(requestPath);
  writer.Append("</B></center><BR>\r\n");
  writer.Append(kPageEnd);
}

// The folder to list: the very name the request handler mapped, so whatever
// it found to be a folder fits here too. False when there is no served folder
// (nothing outside the chosen one is listed) or when the name does not fit.
bool BuildSearchFolder(const char* requestPath, char (&out)[kMaxPath]) {
  char root[kMaxPath];
  GetRootFolder(root);
  return MapRequestPath(root, requestPath, out) == MapResult::Mapped;
}

struct CalendarTime {
  int day, month, year, hour, minute;
};

// A file time as the UTC calendar, with no conversion to local time.
CalendarTime UtcCalendar(platform::FileTime time) {
  int64_t seconds = platform::UnixFromFileTime(time);
  platform::CivilDate date = platform::CivilFromDays(platform::DayOfUnixSeconds(seconds));
  int64_t secondOfDay = platform::SecondOfDay(seconds);
  return CalendarTime{date.day, date.month, static_cast<int>(date.year), static_cast<int>(secondOfDay / 3600),
                      static_cast<int>(secondOfDay % 3600 / 60)};
}

// Fills one line buffer in order, never past its end.
class LineBuilder {
public:
  LineBuilder(char* line, size_t capacity) : line_(line), capacity_(capacity) {}

  void Append(const char* text, size_t count) {
    if (count > capacity_ - used_) count = capacity_ - used_;
    std::memcpy(line_ + used_, text, count);
    used_ += count;
  }
  void Append(const char* text) { Append(text, std::strlen(text)); }
  // For writers that fill the rest of the line themselves.
  char* Cursor() { return line_ + used_; }
  size_t Room() const { return capacity_ - used_; }
  void Advance(size_t count) { used_ += std::min(count, capacity_ - used_); }
  // A number with leading zeros up to width digits, as "%02d" or "%04d" print it.
  void Digits(int value, int width) {
    char digits[16];
    int count = 0;
    do digits[count++] = static_cast<char>('0' + value % 10);
    while ((value /= 10) > 0 && count < static_cast<int>(sizeof digits));
    while (count < width && count < static_cast<int>(sizeof digits)) digits[count++] = '0';
    while (count > 0 && used_ < capacity_) line_[used_++] = digits[--count];
  }
  // Text right-aligned in a field of at least width characters, as "%8s".
  void RightAligned(const char* text, size_t width) {
    size_t length = std::strlen(text);
    if (length < width) Append(kSizeFieldRun, width - length);
    Append(text, length);
  }
  size_t Length() const { return used_; }

private:
  static constexpr char kSizeFieldRun[] = "        ";
  char* line_;
  size_t capacity_;
  size_t used_ = 0;
};

// The entry line is laid out as the pattern above reads, but assembled by
// hand straight into the page: formatting it with snprintf took a fifth of a
// 10,000-entry listing, as much as all the rest of the page's own work.
void WriteEntryLine(PageWriter& writer, const platform::FolderEntry& entry) {
  char* line = writer.LineRoom();
  if (!line) return;
  char shownName[kMaxShownName + 1];
  size_t nameLength = std::strlen(entry.name);
  std::memcpy(shownName, entry.name, nameLength);
  if (entry.isDirectory) shownName[nameLength++] = '/';
  shownName[nameLength] = '\0';
  CalendarTime date = UtcCalendar(entry.lastWriteTime);

  LineBuilder builder(line, kLineCapacity);
  builder.Append("<a href=\"");
  PercentEncode(shownName, builder.Cursor(), std::min(builder.Room(), kHrefCapacity));
  builder.Advance(std::strlen(builder.Cursor()));
  builder.Append("\">");
  auto cursor = reinterpret_cast<const unsigned char*>(shownName);
  int characters = 0;
  builder.Advance(EscapeText(&cursor, cursor + nameLength, builder.Cursor(),
                             std::min(builder.Room(), kShownNameCapacity), &characters));
  builder.Append("</a>");
  builder.Append(kFillerRun + (characters < kNameColumnWidth ? characters : kNameColumnWidth));
  builder.Append(" ");
  builder.Digits(date.day, 2);
  builder.Append("/");
  builder.Digits(date.month, 2);
  builder.Append("/");
  builder.Digits(date.year, 4);
  builder.Append(" ");
  builder.Digits(date.hour, 2);
  builder.Append(":");
  builder.Digits(date.minute, 2);
  builder.Append("        ");
  char sizeText[kSizeTextCapacity];
  builder.RightAligned(entry.isDirectory ? kFolderSizeText : FormatFileSize(entry.size, sizeText), kSizeFieldWidth);
  builder.Append("\r\n");
  writer.CommitLine(builder.Length());
}

// Names in ASCII order regardless of letter case, so that "b" sorts between
// "A" and "C"; names equal but for case keep a fixed order, by their bytes.
// Inlined into the sort (a plain function would be called through a
// pointer); names that share a long start are the common case.
inline bool ListedBefore(const platform::FolderEntry* a, const platform::FolderEntry* b) {
  auto p = reinterpret_cast<const unsigned char*>(a->name);
  auto q = reinterpret_cast<const unsigned char*>(b->name);
  for (; *p == *q; ++p, ++q) {
    if (!*p) return false;  // The same name.
  }
  // From the first byte that differs; letters equal but for case go on.
  const unsigned char* firstDifference = p;
  for (; *p && *q; ++p, ++q) {
    unsigned char x = *p >= 'A' && *p <= 'Z' ? static_cast<unsigned char>(*p - 'A' + 'a') : *p;
    unsigned char y = *q >= 'A' && *q <= 'Z' ? static_cast<unsigned char>(*q - 'A' + 'a') : *q;
    if (x != y) return x < y;
  }
  if (*p || *q) return *q != '\0';
  ptrdiff_t at = firstDifference - reinterpret_cast<const unsigned char*>(a->name);
  return *firstDifference < static_cast<unsigned char>(b->name[at]);
}

// Whether a request for the entry would be answered with it: a file or a
// folder that the server's user may open (read, and for a folder enter), not
// a mirror's half-written download, and, for a link, one that stays inside
// the served folder (unless links may lead out). Only links cost a
// resolution of their own.
bool CanBeFetched(const platform::FolderEntry& entry, const char* root, const char* requestPath, bool followLinks) {
  if ((!entry.isFile && !entry.isDirectory) || !entry.mayOpen) return false;
  if (platform::IsStagingName(entry.name)) return false;
  if (!entry.isLink || followLinks) return true;
  char relative[kMaxPath];
  int length = std::snprintf(relative, sizeof relative, "%s/%s", requestPath, entry.name);
  if (length < 0 || static_cast<size_t>(length) >= sizeof relative) return false;
  return platform::KindBeneath(root, relative, false) != platform::NodeKind::Missing;
}

// The "Parent" line first where the folder has "..", then the other entries
// that can be fetched, sorted; "." gives no line. The entries are gathered
// whole before sorting: about 300 bytes each, some 3 MB for 10,000. The
// folder is opened beneath the served one as a request's name would be, so
// a folder swapped for a link meanwhile lists nothing from outside.
void WriteEntryLines(PageWriter& writer, const char* requestPath) {
  char root[kMaxPath];
  GetRootFolder(root);
  bool followLinks = FollowLinksOutside();
  // Each thread that lists keeps its enumerator, and so its memory, for the
  // next listing, up to kKeptEnumeratorBytes.
  thread_local platform::FolderEnumerator enumerator;
  struct ReleaseWhenLarge {
    platform::FolderEnumerator& kept;
    ~ReleaseWhenLarge() {
      if (kept.KeptBytes() > kKeptEnumeratorBytes) kept.ReleaseMemory();
    }
  } release{enumerator};
  platform::FileHandle listed = platform::OpenFolderBeneath(root, requestPath, followLinks);
  if (listed == platform::kInvalidFile || !enumerator.Open(listed)) return;
  // Sorted in place, by pointer: an entry is some 300 bytes.
  std::vector<const platform::FolderEntry*> order;
  order.reserve(enumerator.Entries().size());
  bool hasParent = false;
  for (const platform::FolderEntry& entry : enumerator.Entries()) {
    if (std::strcmp(entry.name, "..") == 0) hasParent = true;
    else if (std::strcmp(entry.name, ".") != 0 && CanBeFetched(entry, root, requestPath, followLinks))
      order.push_back(&entry);
  }
  std::sort(order.begin(), order.end(),
            [](const platform::FolderEntry* a, const platform::FolderEntry* b) { return ListedBefore(a, b); });
  if (hasParent) writer.Append(kParentLine, sizeof kParentLine - 1);
  for (const platform::FolderEntry* e : order) WriteEntryLine(writer, *e);
}

void WriteFooter(PageWriter& writer, int port) {
  char host[kHostNameCapacity];
  if (!platform::GetComputerName(host, sizeof host)) std::snprintf(host, sizeof host, "%s", kUnknownHost);
  char shownHost[kShownHostCapacity];
  auto cursor = reinterpret_cast<const unsigned char*>(host);
  int characters = 0;
  EscapeText(&cursor, cursor + std::strlen(host), shownHost, sizeof shownHost, &characters);
  char line[kLineCapacity];
  int formatted = std::snprintf(line, sizeof line, kFooterPattern, kCreditText, shownHost, port);
  writer.Append(line, LineLength(formatted, sizeof line));
  writer.Append(kPageEnd);
}

// Writes value in decimal, at least width digits, and gives the end.
char* PutDigits(char* out, int64_t value, int width) {
  char digits[20];
  int count = 0;
  do digits[count++] = static_cast<char>('0' + value % 10);
  while ((value /= 10) > 0);
  while (count < width) digits[count++] = '0';
  while (count > 0) *out++ = digits[--count];
  return out;
}

// The integer part, the fraction on its digits, the unit, terminated.
void PutSize(char* text, int64_t whole, int64_t fraction, int fractionDigits, const char* unit) {
  char* out = PutDigits(text, whole, 1);
  *out++ = '.';
  out = PutDigits(out, fraction, fractionDigits);
  std::memcpy(out, unit, 4);  // " Ko" and its terminator.
}

}  // namespace

bool WriteDirectoryListing(PageBytes* page, const char* requestPath, int port) {
  PageWriter writer(page);
  char folder[kMaxPath];
  if (!BuildSearchFolder(requestPath, folder)) {
    WriteNotFoundPieces(writer, requestPath);
    return writer.Finish();
  }
  WriteHead(writer, kListingTitle, requestPath);
  writer.Append("<h1>");
  writer.Append(kListingTitle);
  writer.AppendShown(requestPath);
  writer.Append("</h1>\r\n");
  char line[kLineCapacity];
  int formatted = std::snprintf(line, sizeof line, kHeadingPattern, "Nom", "Date modification", "Taille");
  writer.Append(line, LineLength(formatted, sizeof line));
  WriteEntryLines(writer, requestPath);
  WriteFooter(writer, port);
  return writer.Finish();
}

bool WriteNotFoundPage(PageBytes* page, const char* requestPath) {
  PageWriter writer(page);
  WriteNotFoundPieces(writer, requestPath);
  return writer.Finish();
}

// By hand, as the entry lines: snprintf was the listing's costliest call.
const char* FormatFileSize(int64_t size, char (&sizeText)[kSizeTextCapacity]) {
  if (size > kGo) {
    PutSize(sizeText, size / kGo, size % kGo * 1000 / kGo, 3, " Go");
  } else if (size > kMo) {
    PutSize(sizeText, size / kMo, size % kMo * 100 / kMo, 2, " Mo");
  } else if (size > kKo) {
    PutSize(sizeText, size / kKo, size % kKo * 100 / kKo, 2, " Ko");
  } else if (size >= 0) {
    std::memcpy(PutDigits(sizeText, size, 1), "   ", 4);
  } else {
    std::snprintf(sizeText, sizeof sizeText, "%" PRId64 "   ", size);
  }
  return sizeText;
}

}  // namespace brimfell
