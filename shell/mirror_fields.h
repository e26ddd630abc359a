// A mirror run's report written into a dialog of template 301: each field the
// run names is one of the dialog's controls, each box a message box over it.
#pragma once

#include "mirror/mirror_report.h"
#include "toolkit/controls.h"

namespace brimfell {

class MirrorFields : public MirrorReport {
public:
  explicit MirrorFields(ui::DialogHandle dialog) : dialog_(dialog) {}

  void SetField(MirrorField field, const char* text) override;
  void EnableCloseButton(bool enabled) override;
  void ShowMessage(const char* caption, const char* text, MirrorBoxIcon icon) override;

private:
  ui::DialogHandle dialog_;  // Not owned; null writes nowhere.
};

}  // namespace brimfell
