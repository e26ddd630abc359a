// The about box of the main window: name, version and credits.
#pragma once

#include "toolkit/controls.h"

namespace brimfell {

void ShowAboutBox(ui::DialogHandle owner);

}  // namespace brimfell
