// Where a mirror run reports: the fields of the mirror dialog by name, its
// close button, and message boxes. The mirror dialog and the run without a
// window are its two implementations. Every call may come from any of the
// run's threads and returns once carried out.
#pragma once

namespace brimfell {

enum class MirrorField {
  Progress,     // "Progression": what the current transfer does.
  Application,  // "(n/N) description" of the application being walked.
  File,         // "(n/N) name [description]" of the listed file.
  Total,        // Bytes stored since the dialog opened, "%d.%02d Ko".
  CloseButton,  // "Annuler" during a run, "Fermer" after it.
};

enum class MirrorBoxIcon { Error, Information };

class MirrorReport {
public:
  virtual void SetField(MirrorField field, const char* text) = 0;
  virtual void EnableCloseButton(bool enabled) = 0;
  // A box with one OK button; the caller waits until it is dismissed.
  virtual void ShowMessage(const char* caption, const char* text, MirrorBoxIcon icon) = 0;

protected:
  ~MirrorReport() = default;
};

}  // namespace brimfell
