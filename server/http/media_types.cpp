// Media types by extension and the charset of text files.
#include "server/http/media_types.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace brimfell {

namespace {

struct BuiltInType {
  const char* extension;
  const char* type;
};

// What a served folder mostly holds, for systems without the media types file.
constexpr BuiltInType kBuiltInTypes[] = {
    {"html", "text/html"},
    {"htm", "text/html"},
    {"txt", "text/plain"},
    {"css", "text/css"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"json", "application/json"},
    {"xml", "application/xml"},
    {"csv", "text/csv"},
    {"md", "text/markdown"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"svg", "image/svg+xml"},
    {"webp", "image/webp"},
    {"ico", "image/vnd.microsoft.icon"},
    {"pdf", "application/pdf"},
    {"zip", "application/zip"},
    {"gz", "application/gzip"},
    {"wasm", "application/wasm"},
    {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
};

// A line of the media types file: longer ones are cut and read in pieces,
// which only a line of that length could notice, and none has one.
constexpr size_t kMaxTableLine = 1024;

std::string LowerCase(const char* text, size_t length) {
  std::string lower(text, length);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// One line of the table: a type, then the extensions it goes with.
void ReadTableLine(const char* line, std::unordered_map<std::string, std::string>* types) {
  const char* p = line;
  while (IsSpace(*p)) ++p;
  if (*p == '#' || *p == '\0') return;
  const char* type = p;
  while (*p && !IsSpace(*p)) ++p;
  std::string typeText(type, static_cast<size_t>(p - type));
  for (;;) {
    while (IsSpace(*p)) ++p;
    if (*p == '\0' || *p == '#') return;
    const char* extension = p;
    while (*p && !IsSpace(*p)) ++p;
    types->emplace(LowerCase(extension, static_cast<size_t>(p - extension)), typeText);
  }
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
// A sequence that the end cuts is accepted when the sample's limit made that
// end, as it may cut a character.
bool IsUtf8Sample(const unsigned char* p, const unsigned char* end, bool cutByLimit) {
  while (p < end) {
    // Text is mostly ASCII: eight bytes at a time while none has its high bit.
    uint64_t word;
    if (end - p >= 8 && (std::memcpy(&word, p, 8), (word & 0x8080808080808080ULL) == 0)) {
      p += 8;
      continue;
    }
    unsigned char lead = *p;
    if (lead < 0x80) {
      ++p;
      continue;
    }
    int count = lead >= 0xC2 && lead <= 0xDF   ? 2
                : lead >= 0xE0 && lead <= 0xEF ? 3
                : lead >= 0xF0 && lead <= 0xF4 ? 4
                                               : 0;
    if (count == 0 || (end - p < count && !cutByLimit)) return false;
    // The second byte's range is narrower after E0, ED, F0 and F4.
    unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (p + 1 < end && (p[1] < low || p[1] > high)) return false;
    for (int i = 2; i < count && p + i < end; ++i)
      if (!IsContinuation(p[i])) return false;
    p += count;
  }
  return true;
}

}  // namespace

MediaTypeTable MediaTypeTable::FromFile(const char* path) {
  std::FILE* file = std::fopen(path, "r");
  if (!file) return BuiltIn();
  MediaTypeTable table;
  char line[kMaxTableLine];
  while (std::fgets(line, sizeof line, file)) ReadTableLine(line, &table.types_);
  std::fclose(file);
  return table;
}

MediaTypeTable MediaTypeTable::BuiltIn() {
  MediaTypeTable table;
  for (const BuiltInType& entry : kBuiltInTypes) table.types_.emplace(entry.extension, entry.type);
  return table;
}

const char* MediaTypeTable::TypeOfName(const char* path) const {
  const char* name = std::strrchr(path, '/');
  name = name ? name + 1 : path;
  const char* dot = std::strrchr(name, '.');
  if (!dot || dot == name || dot[1] == '\0') return kDefaultMediaType;
  auto found = types_.find(LowerCase(dot + 1, std::strlen(dot + 1)));
  return found == types_.end() ? kDefaultMediaType : found->second.c_str();
}

const char* MediaTypeOfName(const char* path) {
  static const MediaTypeTable table = MediaTypeTable::FromFile(kSystemMediaTypes);
  return table.TypeOfName(path);
}

const char* TextCharset(const char* mediaType, const char* sample, size_t count) {
  if (std::strncmp(mediaType, "text/", 5) != 0) return nullptr;
  auto bytes = reinterpret_cast<const unsigned char*>(sample);
  return IsUtf8Sample(bytes, bytes + count, count >= kCharsetSampleSize) ? "utf-8" : "windows-1252";
}

const char* TextCharsetOfFile(const char* mediaType, platform::FileHandle file) {
  if (std::strncmp(mediaType, "text/", 5) != 0) return nullptr;
  char sample[kCharsetSampleSize];
  int64_t count = platform::ReadFileAt(file, sample, sizeof sample, 0);
  return TextCharset(mediaType, sample, count > 0 ? static_cast<size_t>(count) : 0);
}

}  // namespace brimfell
