// Fuzz target of the catalogue reader: any bytes as an INI text. Besides the
// sanitizers' findings it stops when a value is longer than a path buffer
// holds or its length is misreported, when letter case, a byte-order mark or
// a later repeat of a section changes an answer, or when the file read from
// disk answers otherwise than the same text in memory.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "mirror/ini_reader.h"

namespace {

using namespace brimfell;
using platform::kMaxPath;

constexpr size_t kMaxLookups = 64;  // Names tried per input: enough to reach every line of a seed.

void Check(bool condition) {
  if (!condition) std::abort();
}

std::string Trimmed(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

std::string Cased(std::string text, bool upper) {
  for (char& c : text) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Section and key names roughly as the lines show them; the reader's own
// rules decide what they find.
std::vector<std::pair<std::string, std::string>> Lookups(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> lookups;
  std::string section;
  size_t start = 0;
  while (start < text.size() && lookups.size() < kMaxLookups) {
    size_t end = text.find('\n', start);
    std::string line = Trimmed(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    start = end == std::string::npos ? text.size() : end + 1;
    if (!line.empty() && line[0] == '[') {
      section = Trimmed(line.substr(1, line.find(']') == std::string::npos ? std::string::npos : line.find(']') - 1));
    } else if (line.find('=') != std::string::npos) {
      lookups.emplace_back(section, Trimmed(line.substr(0, line.find('='))));
    }
  }
  return lookups;
}

std::string Value(const IniFile& file, const std::string& section, const std::string& key) {
  char out[kMaxPath];
  int length = file.GetString(section.c_str(), key.c_str(), out);
  Check(length >= 0 && length < kMaxPath && static_cast<size_t>(length) == std::strlen(out));
  return out;
}

const std::string& ScratchFile() {
  static const std::string* path = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/brimfell-ini-XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0) std::abort();
    close(fd);
    std::atexit([] { unlink(ScratchFile().c_str()); });
    return new std::string(pattern);
  }();
  return *path;
}

IniFile LoadedFromDisk(const std::string& text) {
  std::FILE* file = std::fopen(ScratchFile().c_str(), "wb");
  Check(file && std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fclose(file) == 0);
  IniFile loaded;
  loaded.Load(ScratchFile().c_str());
  return loaded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  IniFile file;
  file.Parse(text);
  IniFile withMark;
  if (text.compare(0, 3, "\xEF\xBB\xBF") != 0) withMark.Parse("\xEF\xBB\xBF" + text);
  else withMark.Parse(text);
  IniFile loaded = LoadedFromDisk(text);

  auto lookups = Lookups(text);
  // A repeat of a section, after all the rest, that gives every key anew.
  std::string repeated = text + "\n";
  for (const auto& [section, key] : lookups) repeated += "[" + section + "]\n" + key + "=repeated\n";
  IniFile withRepeats;
  withRepeats.Parse(repeated);

  for (const auto& [section, key] : lookups) {
    std::string value = Value(file, section, key);
    Check(Value(file, Cased(section, true), Cased(key, false)) == value);
    Check(Value(file, Cased(section, false), Cased(key, true)) == value);
    Check(Value(withMark, section, key) == value);
    Check(Value(loaded, section, key) == value);
    if (!value.empty()) Check(Value(withRepeats, section, key) == value);
  }
  if (!lookups.empty()) {
    const std::string& section = lookups.front().first;
    int count = CountListEntries(file, section.c_str());
    char entry[kMaxPath];
    for (int i = 1; i <= count; ++i) Check(GetListEntry(file, section.c_str(), i, entry) > 0);
    Check(GetListEntry(file, section.c_str(), count + 1, entry) == 0);
  }
  return 0;
}
