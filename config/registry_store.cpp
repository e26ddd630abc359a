// The registry-format text file behind the settings store: parsing into kept
// lines, lookup, the durable save, and setting aside a file it cannot read.
#include "config/registry_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/files.h"

namespace brimfell {

namespace {

// The headers of the two export formats; a new store gets the first.
constexpr const char* kHeaders[] = {"REGEDIT4", "Windows Registry Editor Version 5.00"};
constexpr const char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr size_t kByteOrderMarkBytes = 3;
constexpr const char* kDwordPrefix = "dword:";
constexpr size_t kDwordDigits = 8;
// Enough for two unreadable files set aside in the same second many times over.
constexpr int kMaxSetAsideNames = 100;
// Where the store lies under the configuration folder.
constexpr const char* kOwnFolder = "/brimfell";
constexpr const char* kStoreName = "/registry.reg";

bool SameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

bool IsBlank(const std::string& line) { return line.find_first_not_of(" \t\r") == std::string::npos; }

bool IsHeader(const std::string& line) {
  for (const char* header : kHeaders) {
    if (line == header) return true;
  }
  return false;
}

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

// The file's lines without their '\n'; a last line without one counts too.
std::vector<std::string> SplitLines(const std::string& text, size_t from) {
  std::vector<std::string> lines;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return lines;
}

// A value's data that is not a quoted string goes on over the next lines
// while its line ends in a backslash (hex data, as the exports wrap it).
bool ContinuesOnNextLine(const std::string& raw) { return !raw.empty() && raw[0] != '"' && raw.back() == '\\'; }

bool MakeFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The rename is only durable once the folder's entry is on disk too.
bool SyncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// A file an administrator made readable by others stays so after a save.
mode_t ModeToKeep(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return info.st_mode & 0777;
  return 0600;
}

bool ReadAll(int fd, std::string* text) {
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    text->append(buffer, static_cast<size_t>(n));
    if (text->size() > kMaxStoreFileBytes) return false;
  }
}

std::string DatedSuffix() {
  std::time_t now = std::time(nullptr);
  std::tm local = {};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, ".unreadable-%Y%m%d-%H%M%S", &local);
  return stamp;
}

bool Exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

RegistryStore::RegistryStore() { sections_.push_back({"", false, {Line::Kept(kHeaders[0])}}); }

StoreFile RegistryStore::Load(const std::string& path) {
  *this = RegistryStore();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return (errno == ENOENT || errno == ENOTDIR) ? StoreFile::Missing : StoreFile::Unreadable;
  struct stat info;
  std::string text;
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
            static_cast<size_t>(info.st_size) <= kMaxStoreFileBytes && ReadAll(fd, &text);
  ::close(fd);
  if (!ok || !Parse(text)) return StoreFile::Unreadable;
  return StoreFile::Read;
}

bool RegistryStore::Parse(const std::string& text) {
  *this = RegistryStore();
  if (text.size() > kMaxStoreFileBytes) return false;
  bool mark = text.compare(0, kByteOrderMarkBytes, kByteOrderMark) == 0;
  std::vector<std::string> lines = SplitLines(text, mark ? kByteOrderMarkBytes : 0);
  // Blank lines and comments may come before the header; nothing else.
  size_t header = 0;
  while (header < lines.size() && (IsBlank(lines[header]) || lines[header][0] == ';')) ++header;
  if (header == lines.size()) return true;  // Nothing in it that a save could lose.
  std::string first = lines[header];
  bool crlf = !first.empty() && first.back() == '\r';
  if (crlf) first.pop_back();
  if (!IsHeader(first)) return false;

  byteOrderMark_ = mark;
  crlf_ = crlf;
  sections_.assign(1, Section{});
  // Line ends are taken off as the header's are, so that any other '\r' is
  // kept as part of its line and written back.
  for (std::string& line : lines) {
    if (crlf_ && !line.empty() && line.back() == '\r') line.pop_back();
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (i > header && !line.empty() && line[0] == '[') {
      size_t end = line.rfind(']');
      bool isKey = end != std::string::npos && end >= 2;
      sections_.push_back({isKey ? line.substr(1, end - 1) : "", isKey, {Line::Kept(line)}});
      continue;
    }
    Section& section = sections_.back();
    Line entry = Line::Kept(line);
    size_t at = 0;
    if (section.isKey && ReadQuoted(line, &at, &entry.name) && at < line.size() && line[at] == '=') {
      entry.isValue = true;
      entry.rawStart = at + 1;
      while (ContinuesOnNextLine(entry.Raw()) && i + 1 < lines.size() && !lines[i + 1].empty() &&
             lines[i + 1][0] != '[') {
        entry.text += "\n" + lines[++i];
      }
    }
    section.lines.push_back(entry);
  }
  return true;
}

std::string RegistryStore::Text() const {
  const char* end = crlf_ ? "\r\n" : "\n";
  std::string text = byteOrderMark_ ? kByteOrderMark : "";
  for (const Section& section : sections_) {
    for (const Line& line : section.lines) {
      for (char c : line.text) {
        if (c == '\n') text += end;
        else text.push_back(c);
      }
      text += end;
    }
  }
  return text;
}

bool RegistryStore::Save(const std::string& path) const {
  std::string text = Text();
  if (path.empty() || !MakeFolders(path)) return false;
  // A folder made by someone else between the look at the path and here is
  // not written into either.
  if (RegistryFilePath() != path) return false;
  mode_t mode = ModeToKeep(path);
  std::string temporary = path + ".new";
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, mode) == 0 && platform::WriteAll(fd, text.data(), text.size()) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(temporary.c_str());
    return false;
  }
  SyncFolder(FolderOf(path));
  return true;
}

const RegistryStore::Section* RegistryStore::FindKey(const std::string& key) const {
  for (const Section& section : sections_) {
    if (section.isKey && SameName(section.path, key)) return &section;
  }
  return nullptr;
}

const RegistryStore::Line* RegistryStore::FindValue(const std::string& key, const std::string& name) const {
  const Section* section = FindKey(key);
  if (!section) return nullptr;
  for (const Line& line : section->lines) {
    if (line.isValue && SameName(line.name, name)) return &line;
  }
  return nullptr;
}

bool RegistryStore::HasKey(const std::string& key) const { return FindKey(key) != nullptr; }

bool RegistryStore::HasValue(const std::string& key, const std::string& name) const {
  return FindValue(key, name) != nullptr;
}

bool RegistryStore::GetString(const std::string& key, const std::string& name, std::string* value) const {
  const Line* line = FindValue(key, name);
  if (!line) return false;
  size_t i = 0;
  std::string text;
  if (!ReadQuoted(line->Raw(), &i, &text)) return false;  // Not a string value, or broken.
  *value = text;
  return true;
}

bool RegistryStore::GetDword(const std::string& key, const std::string& name, uint32_t* value) const {
  const Line* line = FindValue(key, name);
  if (!line) return false;
  std::string raw = line->Raw();
  size_t prefix = std::strlen(kDwordPrefix);
  if (raw.size() < prefix || strncasecmp(raw.c_str(), kDwordPrefix, prefix) != 0) return false;
  std::string digits = raw.substr(prefix);
  while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t' || digits.back() == '\r')) {
    digits.pop_back();
  }
  if (digits.empty() || digits.size() > kDwordDigits ||
      digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    return false;
  }
  *value = static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, 16));
  return true;
}

bool RegistryStore::SetString(const std::string& key, const std::string& name, const std::string& value) {
  // The format has no way to write a line break inside a name or a value.
  for (const std::string* part : {&key, &name, &value}) {
    if (part->find('\n') != std::string::npos) return false;
  }
  if (key.empty() || key.find(']') != std::string::npos) return false;
  Line* existing = const_cast<Line*>(FindValue(key, name));
  std::string quotedName = Quote(existing ? existing->name : name);
  Line entry{quotedName + "=" + Quote(value), true, existing ? existing->name : name, quotedName.size() + 1};
  if (existing) {
    *existing = entry;
    return true;
  }
  if (auto* section = const_cast<Section*>(FindKey(key))) {
    // After the key's last line that is not blank, so the gap before the next key stays.
    size_t at = section->lines.size();
    while (at > 1 && IsBlank(section->lines[at - 1].text)) --at;
    auto where = section->lines.begin() + static_cast<std::ptrdiff_t>(at);
    // Data that ends in a backslash would take the new line in as its own.
    const Line& before = section->lines[at - 1];
    if (before.isValue && ContinuesOnNextLine(before.Raw())) where = section->lines.insert(where, Line::Kept("")) + 1;
    section->lines.insert(where, entry);
    return true;
  }
  std::vector<Line>& last = sections_.back().lines;
  if (last.empty() || !IsBlank(last.back().text)) last.push_back(Line::Kept(""));
  sections_.push_back({key, true, {Line::Kept("[" + key + "]"), entry}});
  return true;
}

namespace {

// Set by SetPasswordDatabaseHome (tests); else the password database answers.
std::optional<std::string> passwordHomeOverride;
// Each refusal is said once per process: the path is asked at every load and save.
std::atomic<bool> refusalSaid{false};

std::string PasswordDatabaseHome() {
  if (passwordHomeOverride) return *passwordHomeOverride;
  struct passwd entry;
  struct passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) != 0 || !found || !found->pw_dir) return "";
  return found->pw_dir;
}

// The user's own configuration folder: XDG_CONFIG_HOME, else HOME/.config,
// else the password database's home/.config; only absolute names count
// (never the shared temporary folder by default). "" when there is none.
std::string ConfigurationFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && *config == '/') return config;
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return std::string(home) + "/.config";
  std::string fromDatabase = PasswordDatabaseHome();
  if (!fromDatabase.empty() && fromDatabase[0] == '/') return fromDatabase + "/.config";
  return "";
}

// A settings folder or file chooses what is served: it is trusted only when
// it is the user's own, or the system's (root's, as /etc/brimfell is for the
// service), and nobody else may write to it.
bool Trusted(const struct stat& info) {
  return (info.st_uid == ::geteuid() || info.st_uid == 0) && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The first of the configuration folder (links followed: the user named
// it), its brimfell folder and the file (neither a link) that exists and is
// not to be trusted; "" when each is missing or trusted.
std::string UntrustedPart(const std::string& folder) {
  struct stat info;
  if (::stat(folder.c_str(), &info) == 0 && (!S_ISDIR(info.st_mode) || !Trusted(info))) return folder;
  std::string own = folder + kOwnFolder;
  if (::lstat(own.c_str(), &info) == 0 && (!S_ISDIR(info.st_mode) || !Trusted(info))) return own;
  std::string file = own + kStoreName;
  if (::lstat(file.c_str(), &info) == 0 && (!S_ISREG(info.st_mode) || !Trusted(info))) return file;
  return "";
}

void SayRefusalOnce(const std::string& line) {
  if (!refusalSaid.exchange(true)) std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace

std::string RegistryFilePath() {
  std::string folder = ConfigurationFolder();
  if (folder.empty()) {
    SayRefusalOnce(
        "Réglages : aucun dossier de configuration (ni XDG_CONFIG_HOME, ni HOME, ni dossier personnel connu) ; "
        "les réglages par défaut sont pris et rien n'est enregistré.");
    return "";
  }
  std::string untrusted = UntrustedPart(folder);
  if (!untrusted.empty()) {
    SayRefusalOnce("Réglages : " + untrusted +
                   " n'appartient pas à l'utilisateur ou d'autres peuvent y écrire ; il n'est pas lu, les réglages "
                   "par défaut sont pris et rien n'est enregistré.");
    return "";
  }
  return folder + kOwnFolder + kStoreName;
}

void SetPasswordDatabaseHome(std::optional<std::string> home) {
  passwordHomeOverride = std::move(home);
  refusalSaid = false;
}

bool SetAsideUnreadableStore(const std::string& path) {
  std::string aside = path + DatedSuffix();
  for (int n = 2; Exists(aside) && n <= kMaxSetAsideNames; ++n) aside = path + DatedSuffix() + "-" + std::to_string(n);
  if (Exists(aside) || ::rename(path.c_str(), aside.c_str()) != 0) {
    std::fprintf(stderr, "Réglages illisibles : %s ne peut pas être mis de côté (%s) ; il n'est pas remplacé.\n",
                 path.c_str(), std::strerror(errno));
    return false;
  }
  SyncFolder(FolderOf(path));
  std::fprintf(stderr, "Réglages illisibles : %s est mis de côté sous %s ; un nouveau fichier le remplace.\n",
               path.c_str(), aside.c_str());
  return true;
}

}  // namespace brimfell
