// The quit sequence run by the Quit button (and a termination signal).
#pragma once

#include "toolkit/controls.h"

namespace brimfell {

constexpr int kQuitPauseMs = 500;  // Long enough for a 100 ms retry loop to see the flag.

class ServerHost;

// Everything but the end of the dialog, which the caller does. window is the
// main window, host the engine's view of it.
void RunQuitSequence(ui::DialogHandle window, ServerHost* host);

}  // namespace brimfell
