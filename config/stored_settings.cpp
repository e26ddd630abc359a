// LoadSettings, the port and the folder's save over the registry-format store.
#include "config/stored_settings.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "config/registry_store.h"
#include "config/served_folder.h"

namespace brimfell {

namespace {

constexpr const char* kOwnKey = "HKEY_CURRENT_USER\\Software\\Brimfell";
constexpr const char* kOwnValue = "path";
constexpr const char* kPortValue = "port";
constexpr const char* kBindValue = "bind";
constexpr const char* kWorkersValue = "workers";
constexpr const char* kAccessLogValue = "access log";
constexpr const char* kFallbackKeys[] = {
    "HKEY_CURRENT_USER\\Software\\Ostravine\\Lodestan\\TS5Beta\\Options",
    "HKEY_CURRENT_USER\\Software\\Ostravine\\Lodestan\\Tessalin\\Options",
};
constexpr const char* kFallbackValue = "Backup folder";
constexpr const char* kFollowLinksValue = "follow links";  // dword; 1 lets links lead out of the folder.

// The first key that exists decides, even when it lacks the value.
std::string LoadFolderFrom(const RegistryStore& store) {
  std::string folder;
  if (store.HasKey(kOwnKey)) {
    store.GetString(kOwnKey, kOwnValue, &folder);
    return folder;
  }
  for (const char* key : kFallbackKeys) {
    if (store.HasKey(key)) {
      store.GetString(key, kFallbackValue, &folder);
      return folder;
    }
  }
  return folder;
}

// Only our own key can allow it: the update client's settings say nothing
// about what this server may serve.
bool LoadFollowLinksFrom(const RegistryStore& store) {
  uint32_t follow = 0;
  return store.GetDword(kOwnKey, kFollowLinksValue, &follow) && follow != 0;
}

}  // namespace

void LoadSettings() {
  RegistryStore store;
  store.Load(RegistryFilePath());
  SetRootFolder(LoadFolderFrom(store).c_str());
  SetFollowLinksOutside(LoadFollowLinksFrom(store));
}

int StoredPort() {
  std::string path = RegistryFilePath();
  RegistryStore store;
  store.Load(path);
  if (!store.HasValue(kOwnKey, kPortValue)) return kDefaultPort;
  uint32_t port = 0;
  if (store.GetDword(kOwnKey, kPortValue, &port) && port >= 1 && port <= kMaxPort) return static_cast<int>(port);
  std::fprintf(stderr,
               "Réglages : la valeur \"port\" de %s n'est pas un port de 1 à %d (dword:00000001 à "
               "dword:0000ffff) ; le port %d est pris.\n",
               path.c_str(), kMaxPort, kDefaultPort);
  return kDefaultPort;
}

int StoredWorkers() {
  std::string path = RegistryFilePath();
  RegistryStore store;
  store.Load(path);
  if (!store.HasValue(kOwnKey, kWorkersValue)) return 0;
  uint32_t workers = 0;
  if (store.GetDword(kOwnKey, kWorkersValue, &workers) && workers >= 1 && workers <= kMaxWorkers)
    return static_cast<int>(workers);
  std::fprintf(stderr,
               "Réglages : la valeur \"workers\" de %s n'est pas un nombre de 1 à %d ; un fil par cœur est pris.\n",
               path.c_str(), kMaxWorkers);
  return 0;
}

std::string StoredBindAddresses() {
  RegistryStore store;
  store.Load(RegistryFilePath());
  std::string addresses;
  store.GetString(kOwnKey, kBindValue, &addresses);
  return addresses;
}

std::string StoredAccessLogPath() {
  RegistryStore store;
  store.Load(RegistryFilePath());
  std::string path;
  store.GetString(kOwnKey, kAccessLogValue, &path);
  return path;
}

void SaveFolderSetting(const char* folder) {
  SetRootFolder(folder);
  UpdateStore(RegistryFilePath(), [folder](RegistryStore& store) { store.SetString(kOwnKey, kOwnValue, folder); });
}

}  // namespace brimfell
