// LoadSettings and SaveSettings: the served folder in the settings store,
// with the update client's backup folder as the start-up value until a folder
// of our own has been saved.
#include <string>

#include "app/process_state.h"
#include "app/shell_ops.h"
#include "platform/ui_thread.h"
#include "ui/dialog.h"
#include "ui/registry_store.h"
#include "ui/settings.h"

namespace brimfell {

namespace {

constexpr const char* kOwnKey = "HKEY_CURRENT_USER\\Software\\Brimfell";
constexpr const char* kOwnValue = "path";
constexpr const char* kFallbackKeys[] = {
    "HKEY_CURRENT_USER\\Software\\Ostravine\\Lodestan\\TS5Beta\\Options",
    "HKEY_CURRENT_USER\\Software\\Ostravine\\Lodestan\\Tessalin\\Options",
};
constexpr const char* kFallbackValue = "Backup folder";

// The folder field shows the loaded folder only once start-up has filled it;
// a save before that would store the empty field over the saved folder.
constexpr const char* kFolderFieldFilled = "folderFieldFilled";

// The first key that exists decides, even when it lacks the value.
std::string LoadFolderFrom(const ui::RegistryStore& store) {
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

}  // namespace

void LoadSettings() {
  ui::RegistryStore store;
  store.Load(ui::RegistryFilePath());
  SetRootFolder(LoadFolderFrom(store).c_str());
}

void MarkFolderFieldFilled(DialogHandle dialog) {
  platform::RunOnUiThread([dialog] { dialog->setProperty(kFolderFieldFilled, true); });
}

void SaveSettings(DialogHandle dialog) {
  if (!dialog || !dialog->property(kFolderFieldFilled).toBool()) return;
  char folder[ui::kMaxText];
  ui::GetDlgItemText(dialog, kFolderField, folder, sizeof folder);
  SetRootFolder(folder);
  std::string path = ui::RegistryFilePath();
  ui::RegistryStore store;
  store.Load(path);
  store.SetString(kOwnKey, kOwnValue, folder);
  store.Save(path);
}

}  // namespace brimfell
