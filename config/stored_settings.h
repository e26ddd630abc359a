// The program's own settings in the settings store: the served folder, with
// the update client's backup folder as the start-up value until a folder of
// our own has been saved.
#pragma once

namespace brimfell {

// Reads the store and sets rootFolder from it.
void LoadSettings();
// Stores folder as the served folder, keeping every other key and value.
void SaveFolderSetting(const char* folder);

}  // namespace brimfell
