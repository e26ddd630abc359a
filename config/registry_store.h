// The settings store: keys and values of the current user, kept in a text
// file in a registry export format (REGEDIT4, or the later header in 8-bit or
// UTF-8 text) under the user's configuration folder. Key and value names match
// without regard to case; every line the store does not change is written
// back as it was read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brimfell {

// Settings files are a few hundred bytes; anything this large is not one of
// ours, and is left unread (and set aside at the next save, never lost).
constexpr size_t kMaxStoreFileBytes = 1 << 20;

// What Load found at the path.
enum class StoreFile {
  Missing,     // No file: an empty store, which a save may create.
  Read,        // A store file, now held.
  Unreadable,  // Something that cannot be read as one: an empty store that must not replace it.
};

class RegistryStore {
public:
  RegistryStore();

  StoreFile Load(const std::string& path);
  // Takes text as a file's content; false (and an empty store) when it is not a store file.
  bool Parse(const std::string& text);
  // The file's content: the lines as read, with the changed values in place.
  std::string Text() const;
  // Writes Text() through "path.new" in the same folder, synced and renamed
  // over the old file, the folder synced after; false when that failed (the
  // old file is then untouched). A ".new" left by a killed save is reused.
  bool Save(const std::string& path) const;

  bool HasKey(const std::string& key) const;
  bool HasValue(const std::string& key, const std::string& name) const;
  // False when the key or the value is missing, or the value is of another type.
  bool GetString(const std::string& key, const std::string& name, std::string* value) const;
  bool GetDword(const std::string& key, const std::string& name, uint32_t* value) const;
  // False, and nothing changed, for a line break in any of the three (the
  // format cannot hold one) or a key holding ']'.
  bool SetString(const std::string& key, const std::string& name, const std::string& value);

private:
  // One entry of the file: a value, or any other line kept as it was (blank
  // lines, comments, the default value, anything not understood). A value
  // continued over several lines holds them all, joined by '\n'.
  struct Line {
    std::string text;
    bool isValue = false;
    std::string name;     // Of a value.
    size_t rawStart = 0;  // Where the value's data starts in text, after '='.
    std::string Raw() const { return text.substr(rawStart); }
    static Line Kept(std::string text) {
      Line line;
      line.text = std::move(text);
      return line;
    }
  };
  // A "[...]" line and the lines under it; the first section holds what comes
  // before the first key (the header among it) and has no path.
  struct Section {
    std::string path;
    bool isKey = false;
    std::vector<Line> lines;
  };
  const Section* FindKey(const std::string& key) const;
  const Line* FindValue(const std::string& key, const std::string& name) const;

  bool byteOrderMark_ = false;  // Written back as found.
  bool crlf_ = false;           // Line ends written back as the header's was.
  std::vector<Section> sections_;
};

// $XDG_CONFIG_HOME/brimfell/registry.reg, else $HOME/.config/brimfell/registry.reg,
// else the same under the home the password database gives; "" (nothing
// read, nothing saved) when there is none, or when that folder, its brimfell
// folder or the file is not the user's own (or root's) or may be written by
// others, which standard error says once, in French.
std::string RegistryFilePath();
// Stands in for the password database's home, for tests ("" for no home);
// nullopt asks the database again.
void SetPasswordDatabaseHome(std::optional<std::string> home);

// Moves the file at path aside as "path.unreadable-YYYYMMDD-HHMMSS" (a number
// added when that is taken) and says so on standard error; false, and the file
// left in place, when it cannot be moved.
bool SetAsideUnreadableStore(const std::string& path);

// Loads the store at path, lets change alter it and saves it. A file that
// cannot be read as a store is set aside first, never written over; nothing
// is saved when that fails.
template <typename Change>
bool UpdateStore(const std::string& path, Change change) {
  if (path.empty()) return false;
  RegistryStore store;
  if (store.Load(path) == StoreFile::Unreadable && !SetAsideUnreadableStore(path)) return false;
  change(store);
  return store.Save(path);
}

}  // namespace brimfell
