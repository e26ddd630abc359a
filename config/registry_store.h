// The settings store: keys and string values of the current user, kept in a
// text file in the registry export format (REGEDIT4) under the user's
// configuration folder. Key and value names match without regard to case.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brimfell {

class RegistryStore {
public:
  // Reads the file; a missing, unreadable or broken file gives an empty store.
  void Load(const std::string& path);
  // Writes the whole store through a temporary file in the same folder,
  // flushed and renamed over the old one; false when that failed (the old
  // file is then untouched).
  bool Save(const std::string& path) const;

  bool HasKey(const std::string& key) const;
  // False when the key or the value is missing.
  bool GetString(const std::string& key, const std::string& name, std::string* value) const;
  // A "dword:" value, 8 hexadecimal digits; false when missing or another kind.
  bool GetDword(const std::string& key, const std::string& name, uint32_t* value) const;
  void SetString(const std::string& key, const std::string& name, const std::string& value);

private:
  struct Value {
    std::string name;
    std::string raw;  // Right-hand side as written in the file, e.g. "\"text\"" or dword:1.
  };
  struct Key {
    std::string path;
    std::vector<Value> values;
  };
  const Key* FindKey(const std::string& key) const;

  std::vector<Key> keys_;  // In file order, so that a save keeps foreign keys as they were.
};

// $XDG_CONFIG_HOME/brimfell/registry.reg, else ~/.config/brimfell/registry.reg.
std::string RegistryFilePath();

}  // namespace brimfell
