// Fuzz target of the settings store: any bytes as a settings file. What is
// loaded, saved and loaded again must be the same store, a value set in it
// must read back as set, and a file it refuses must stay refused.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/registry_store.h"

namespace {

constexpr const char* kOwnKey = "HKEY_CURRENT_USER\\Software\\Brimfell";

void Check(bool condition) {
  if (!condition) std::abort();
}

// The string and dword values a reader sees, for every name the input may use.
std::string Values(const brimfell::RegistryStore& store, const std::string& key) {
  std::string seen;
  for (const char* name : {"path", "port", "Backup folder", "x"}) {
    std::string text;
    uint32_t number = 0;
    seen += store.GetString(key, name, &text) ? "s" + text : "-";
    seen += store.GetDword(key, name, &number) ? "d" + std::to_string(number) : "-";
    seen += '|';
  }
  return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  brimfell::RegistryStore store;
  if (!store.Parse(input)) {
    // Refused: nothing was taken from it, so a save could only have lost it.
    Check(store.Text() == brimfell::RegistryStore().Text());
    return 0;
  }
  std::string saved = store.Text();
  brimfell::RegistryStore again;
  Check(again.Parse(saved));
  Check(again.Text() == saved);
  for (const char* key : {kOwnKey, "HKEY_CURRENT_USER\\Software\\Ostravine\\Lodestan\\TS5Beta\\Options", "A"}) {
    Check(Values(again, key) == Values(store, key));
  }

  // A folder taken from the input's own bytes, set and read back.
  std::string folder = input.substr(0, input.size() % 300);
  bool set = store.SetString(kOwnKey, "path", folder);
  Check(set == (folder.find('\n') == std::string::npos));
  brimfell::RegistryStore changed;
  Check(changed.Parse(store.Text()));
  Check(changed.Text() == store.Text());
  std::string back;
  if (set) {
    Check(changed.GetString(kOwnKey, "path", &back) && back == folder);
  }
  return 0;
}
