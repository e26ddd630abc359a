// The main window's side of the settings: the folder field saved as the
// served folder, once start-up has filled it.
#pragma once

#include "toolkit/controls.h"

namespace brimfell {

// Start-up has put the loaded folder into the folder field: from now on a
// save stores what the field holds.
void MarkFolderFieldFilled(ui::DialogHandle dialog);
// Saves the folder field as the served folder (nothing before the field was
// filled). Any thread.
void SaveSettings(ui::DialogHandle dialog);
// The user's choice, Enter in the folder field or OK in the chooser: the
// field's folder is served from the next request and saved, whatever it is.
void ApplyFolderField(ui::DialogHandle dialog);

}  // namespace brimfell
