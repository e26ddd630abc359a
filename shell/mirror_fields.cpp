// The mirror dialog's controls as a run's report.
#include "shell/mirror_fields.h"

#include "shell/control_ids.h"

namespace brimfell {

namespace {

// CloseButton is mapped like the other fields, so SetField with it changes the button's own
// caption. With no default case, the compiler can warn when a new MirrorField has no control here.
int ControlOf(MirrorField field) {
  switch (field) {
    case MirrorField::Progress: return kMirrorProgressField;
    case MirrorField::Application: return kMirrorApplicationField;
    case MirrorField::File: return kMirrorFileField;
    case MirrorField::Total: return kMirrorTotalField;
    case MirrorField::CloseButton: return kMirrorCloseButton;
  }
  return 0;
}

}  // namespace

void MirrorFields::SetField(MirrorField field, const char* text) {
  ui::SetDlgItemText(dialog_, ControlOf(field), text);
}

void MirrorFields::EnableCloseButton(bool enabled) { ui::EnableDlgItem(dialog_, kMirrorCloseButton, enabled); }

void MirrorFields::ShowMessage(const char* caption, const char* text, MirrorBoxIcon icon) {
  // The toolkit takes the text before the caption, the reverse of this method's order.
  ui::MessageBox(dialog_, text, caption,
                 icon == MirrorBoxIcon::Error ? ui::MessageIcon::Error : ui::MessageIcon::Information);
}

}  // namespace brimfell
