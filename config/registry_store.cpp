// The REGEDIT4 text file behind the settings store: parsing, lookup and the
// atomic save.
#include "config/registry_store.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brimfell {

namespace {

constexpr const char* kHeader = "REGEDIT4";
constexpr size_t kMaxFileBytes = 1 << 20;  // Far above any real store; larger is not ours.

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool SameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// Reads a quoted string starting at text[*i] == '"'; handles \\ and \".
bool ReadQuoted(const std::string& text, size_t* i, std::string* out) {
  if (*i >= text.size() || text[*i] != '"') return false;
  ++*i;
  out->clear();
  while (*i < text.size()) {
    char c = text[(*i)++];
    if (c == '\\' && *i < text.size()) {
      out->push_back(text[(*i)++]);
    } else if (c == '"') {
      return true;
    } else {
      out->push_back(c);
    }
  }
  return false;
}

std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

bool MakeFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace

void RegistryStore::Load(const std::string& path) {
  keys_.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string text = buffer.str();
  if (text.size() > kMaxFileBytes) return;
  std::istringstream lines(text);
  std::string line;
  bool sawHeader = false;
  Key* current = nullptr;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    if (!sawHeader) {
      if (line != kHeader) return;  // Not a store of ours: no key at all.
      sawHeader = true;
      continue;
    }
    if (line[0] == '[') {
      size_t end = line.rfind(']');
      if (end == std::string::npos || end < 2) {
        current = nullptr;
        continue;
      }
      keys_.push_back({line.substr(1, end - 1), {}});
      current = &keys_.back();
      continue;
    }
    size_t i = 0;
    std::string name;
    if (!current || !ReadQuoted(line, &i, &name) || i >= line.size() || line[i] != '=') continue;
    current->values.push_back({name, line.substr(i + 1)});
  }
}

bool RegistryStore::Save(const std::string& path) const {
  std::string text = std::string(kHeader) + "\n";
  for (const Key& key : keys_) {
    text += "\n[" + key.path + "]\n";
    for (const Value& v : key.values) text += Quote(v.name) + "=" + v.raw + "\n";
  }
  if (!MakeFolders(path)) return false;
  std::string temporary = path + ".new";
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

const RegistryStore::Key* RegistryStore::FindKey(const std::string& key) const {
  for (const Key& k : keys_) {
    if (SameName(k.path, key)) return &k;
  }
  return nullptr;
}

bool RegistryStore::HasKey(const std::string& key) const { return FindKey(key) != nullptr; }

bool RegistryStore::GetString(const std::string& key, const std::string& name, std::string* value) const {
  const Key* k = FindKey(key);
  if (!k) return false;
  for (const Value& v : k->values) {
    if (!SameName(v.name, name)) continue;
    size_t i = 0;
    std::string text;
    if (!ReadQuoted(v.raw, &i, &text)) return false;  // Not a string value, or broken.
    *value = text;
    return true;
  }
  return false;
}

bool RegistryStore::GetDword(const std::string& key, const std::string& name, uint32_t* value) const {
  const Key* k = FindKey(key);
  if (!k) return false;
  static constexpr char kPrefix[] = "dword:";
  constexpr size_t kDigits = 8;
  for (const Value& v : k->values) {
    if (!SameName(v.name, name)) continue;
    if (v.raw.size() != sizeof kPrefix - 1 + kDigits || !SameName(v.raw.substr(0, sizeof kPrefix - 1), kPrefix)) {
      return false;
    }
    uint32_t result = 0;
    for (char c : v.raw.substr(sizeof kPrefix - 1)) {
      int digit = HexDigitValue(c);
      if (digit < 0) return false;
      result = result << 4 | static_cast<uint32_t>(digit);
    }
    *value = result;
    return true;
  }
  return false;
}

void RegistryStore::SetString(const std::string& key, const std::string& name, const std::string& value) {
  Key* k = const_cast<Key*>(FindKey(key));
  if (!k) {
    keys_.push_back({key, {}});
    k = &keys_.back();
  }
  for (Value& v : k->values) {
    if (SameName(v.name, name)) {
      v.raw = Quote(value);
      return;
    }
  }
  k->values.push_back({name, Quote(value)});
}

std::string RegistryFilePath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string folder;
  if (config && *config == '/') {
    folder = config;
  } else {
    const char* home = std::getenv("HOME");
    folder = std::string(home && *home ? home : "/tmp") + "/.config";
  }
  return folder + "/brimfell/registry.reg";
}

}  // namespace brimfell
