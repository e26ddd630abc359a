// SaveSettings: the folder field into the settings store.
#include "shell/settings.h"

#include "config/stored_settings.h"
#include "platform/ui_thread.h"
#include "server/engine/server_state.h"
#include "shell/control_ids.h"
#include "toolkit/dialog.h"

namespace brimfell {

namespace {

// The folder field shows the loaded folder only once start-up has filled it;
// a save before that would store the empty field over the saved folder.
constexpr const char* kFolderFieldFilled = "folderFieldFilled";

}  // namespace

void MarkFolderFieldFilled(ui::DialogHandle dialog) {
  platform::RunOnUiThread([dialog] { dialog->setProperty(kFolderFieldFilled, true); });
}

void SaveSettings(ui::DialogHandle dialog) {
  if (!dialog) return;
  bool filled = false;
  platform::RunOnUiThread([&] { filled = dialog->property(kFolderFieldFilled).toBool(); });
  if (!filled) return;
  char folder[ui::kMaxText];
  ui::GetControlText(dialog, kFolderField, folder, sizeof folder);
  // A --folder still shown is this run's only: the stored folder stays.
  if (!folderFromCommandLine.empty() && folderFromCommandLine == folder) return;
  SaveFolderSetting(folder);
}

void ApplyFolderField(ui::DialogHandle dialog) {
  char folder[ui::kMaxText];
  ui::GetControlText(dialog, kFolderField, folder, sizeof folder);
  SaveFolderSetting(folder);
}

}  // namespace brimfell
