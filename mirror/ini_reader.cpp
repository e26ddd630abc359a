// INI reading for the catalogue files: one pass over the text into maps of
// folded names, so a walk of N list entries costs N lookups, not N reads.
#include "mirror/ini_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace brimfell {

namespace {

// The largest catalogue file read whole: a file list of tens of thousands of
// entries stays far below it, while a runaway download cannot fill memory.
constexpr long kMaxIniFileBytes = 64L * 1024 * 1024;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Fold(const char* text, size_t length) {
  std::string folded(text, length);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

std::string Fold(const char* text) { return Fold(text, std::strlen(text)); }

// [begin, end) without the blanks at either end.
void TrimBlanks(const char** begin, const char** end) {
  while (*begin < *end && IsBlank(**begin)) ++*begin;
  while (*end > *begin && IsBlank((*end)[-1])) --*end;
}

void DropMatchingQuotes(const char** begin, const char** end) {
  if (*end - *begin < 2) return;
  char first = **begin;
  if ((first == '"' || first == '\'') && (*end)[-1] == first) {
    ++*begin;
    --*end;
  }
}

bool ReadWholeFile(const char* path, std::string* text) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  bool ok = std::fseek(file, 0, SEEK_END) == 0;
  long size = ok ? std::ftell(file) : -1;
  ok = size >= 0 && size <= kMaxIniFileBytes && std::fseek(file, 0, SEEK_SET) == 0;
  if (ok) {
    text->resize(static_cast<size_t>(size));
    ok = std::fread(text->data(), 1, text->size(), file) == text->size();
  }
  std::fclose(file);
  if (!ok) text->clear();
  return ok;
}

}  // namespace

void IniFile::Load(const char* path) {
  std::string text;
  ReadWholeFile(path, &text);
  Parse(text);
}

void IniFile::Load(platform::FileHandle file) {
  std::string text;
  int64_t size = file == platform::kInvalidFile ? -1 : platform::FileSize(file);
  if (size >= 0 && size <= kMaxIniFileBytes) {
    text.resize(static_cast<size_t>(size));
    if (platform::ReadFileAt(file, text.data(), text.size(), 0) != size) text.clear();
  }
  Parse(text);
}

void IniFile::Parse(const std::string& text) {
  sections_.clear();
  const char* p = text.data();
  const char* end = p + text.size();
  if (end - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
  Keys* current = nullptr;  // Null before the first section and under a repeated one.
  while (p < end) {
    const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (!lineEnd) lineEnd = end;
    const char* begin = p;
    const char* stop = lineEnd;
    p = lineEnd < end ? lineEnd + 1 : end;
    if (stop > begin && stop[-1] == '\r') --stop;
    TrimBlanks(&begin, &stop);
    if (begin == stop || *begin == ';') continue;
    if (*begin == '[') {
      const char* nameBegin = begin + 1;
      const char* close = static_cast<const char*>(std::memchr(nameBegin, ']', static_cast<size_t>(stop - nameBegin)));
      const char* nameEnd = close ? close : stop;
      TrimBlanks(&nameBegin, &nameEnd);
      auto [it, added] = sections_.try_emplace(Fold(nameBegin, static_cast<size_t>(nameEnd - nameBegin)));
      current = added ? &it->second : nullptr;
      continue;
    }
    const char* equals = static_cast<const char*>(std::memchr(begin, '=', static_cast<size_t>(stop - begin)));
    if (!current || !equals) continue;
    const char* keyEnd = equals;
    const char* valueBegin = equals + 1;
    TrimBlanks(&begin, &keyEnd);
    TrimBlanks(&valueBegin, &stop);
    DropMatchingQuotes(&valueBegin, &stop);
    current->try_emplace(Fold(begin, static_cast<size_t>(keyEnd - begin)),
                         std::string(valueBegin, static_cast<size_t>(stop - valueBegin)));
  }
}

int IniFile::GetString(const char* section, const char* key, char (&out)[platform::kMaxPath]) const {
  out[0] = '\0';
  auto s = sections_.find(Fold(section));
  if (s == sections_.end()) return 0;
  auto k = s->second.find(Fold(key));
  if (k == s->second.end()) return 0;
  size_t length = std::min(k->second.size(), sizeof out - 1);
  std::memcpy(out, k->second.data(), length);
  out[length] = '\0';
  return static_cast<int>(std::strlen(out));  // A stray zero byte ends the text, as in any 8-bit text.
}

int GetListEntry(const IniFile& file, const char* section, int number, char (&out)[platform::kMaxPath]) {
  char key[16];
  std::snprintf(key, sizeof key, "%d", number);
  return file.GetString(section, key, out);
}

int CountListEntries(const IniFile& file, const char* section) {
  char value[platform::kMaxPath];
  int count = 0;
  while (GetListEntry(file, section, count + 1, value) > 0) ++count;
  return count;
}

}  // namespace brimfell
