// The quit sequence run by the Quit button (and a termination signal).
#pragma once

#include "ui/controls.h"

namespace brimfell {

constexpr int kQuitPauseMs = 500;  // Long enough for a 100 ms retry loop to see the flag.

// Everything but the end of the dialog, which the caller does.
void RunQuitSequence(ui::DialogHandle dialog);

}  // namespace brimfell
