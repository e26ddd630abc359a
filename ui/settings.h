// Hooks of the settings store used inside the shell.
#pragma once

#include "ui/controls.h"

namespace brimfell {

// Start-up has put the loaded folder into the folder field: from now on a
// save stores what the field holds.
void MarkFolderFieldFilled(ui::DialogHandle dialog);

}  // namespace brimfell
