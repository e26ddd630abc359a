// The mirror dialog's controls as a run's report.
#include "shell/mirror_fields.h"

#include <string>

#include "shell/control_ids.h"

namespace brimfell {

namespace {

// Forwards a mirror run's field texts and boxes to the dialog's controls, and counts what the run
// did until its end can be summed up in one box. RunStarted clears the tally and the kept failure,
// the per-file calls and Failure add to them, and RunEnded reads and empties both. The failure
// text is guarded by lock_; the counters are changed outside it.
const char kRunCaption[] = "Brimfell-Info";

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
  ui::SetControlText(dialog_, ControlOf(field), text);
}

void MirrorFields::EnableCloseButton(bool enabled) { ui::EnableControl(dialog_, kMirrorCloseButton, enabled); }

void MirrorFields::FileStored(const char*, int64_t) { ++tally_.stored; }

void MirrorFields::FileRemoved(const char*) { ++tally_.removed; }

void MirrorFields::Failure(const char* url, const char* reason) {
  ++tally_.failed;
  std::lock_guard<std::mutex> guard(lock_);
  // Later failures only raise the count, so the summary can name where the trouble began.
  if (firstFailure_.empty()) firstFailure_ = std::string(url) + " : " + reason;
}

void MirrorFields::RunStarted() {
  tally_.Clear();
  std::lock_guard<std::mutex> guard(lock_);
  firstFailure_.clear();
}

void MirrorFields::RunEnded(bool finished) {
  std::string first;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Taking the text empties the member too, and the lock is free again before the box opens, so
    // a thread in Failure does not wait on it.
    first.swap(firstFailure_);
  }
  if (finished && tally_.failed.load() > 0) {
    char summary[128];
    tally_.Describe(summary, sizeof summary);
    std::string text =
        std::string("Mise à jour terminée avec des erreurs.\n") + summary + "\nPremière erreur : " + first;
    ShowMessage(kRunCaption, text.c_str(), MirrorBoxIcon::Information);
  }
  // Cleared also when no box was due, as after an unfinished run.
  tally_.Clear();
}

void MirrorFields::ShowMessage(const char* caption, const char* text, MirrorBoxIcon icon) {
  ui::MessageBox(dialog_, text, caption,
                 icon == MirrorBoxIcon::Error ? ui::MessageIcon::Error : ui::MessageIcon::Information);
}

}  // namespace brimfell
