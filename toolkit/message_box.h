// The message box as the services build it: the dialogs' font, one OK
// button, and the icon of its kind.
#pragma once

#include <QMessageBox>
#include <memory>

#include "toolkit/controls.h"

namespace ui {

// The box over owner (or none), not yet shown; the caller runs it.
std::unique_ptr<QMessageBox> BuildMessageBox(DialogHandle owner, const char* text, const char* caption,
                                             MessageIcon icon);

}  // namespace ui
