// Where a mirror run reports: the fields of the mirror dialog by name, its
// close button, message boxes, and what the run changed or failed to do. The
// mirror dialog and the run without a window are its two implementations.
// Every call may come from any of the run's threads, several at once, and
// returns once carried out.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace brimfell {

enum class MirrorField {
  Progress,     // "Progression": what the current transfer does.
  Application,  // "(n/N) description" of the application being walked.
  File,         // "(n/N) name [description]" of the listed file.
  Total,        // Bytes stored since the dialog opened, "%d.%02d Ko".
  CloseButton,  // "Annuler" during a run, "Fermer" after it.
};

enum class MirrorBoxIcon { Error, Information };

// What a run changed and failed to do, counted from any of its threads.
struct MirrorTally {
  std::atomic<int> stored{0}, removed{0}, failed{0};
  void Clear() { stored = removed = failed = 0; }
  // "N reçus, M supprimés, K erreurs".
  void Describe(char* out, size_t size) const;
};

class MirrorReport {
public:
  virtual void SetField(MirrorField field, const char* text) = 0;
  virtual void EnableCloseButton(bool enabled) = 0;
  // A box with one OK button; the caller waits until it is dismissed.
  virtual void ShowMessage(const char* caption, const char* text, MirrorBoxIcon icon) = 0;

  // What the run changed on disk and what it could not do, for a log and
  // the run's summary. path is the file's path below the mirror's folder
  // (its bytes as the site's names gave them); url is the one that failed,
  // reason a short French text.
  virtual void FileStored(const char* /*path*/, int64_t /*bytes*/) {}
  virtual void FileRemoved(const char* /*path*/) {}
  virtual void Failure(const char* /*url*/, const char* /*reason*/) {}
  // A run begins: what it changes and fails is counted from here.
  virtual void RunStarted() {}
  // The run is over: finished ("Terminé" shown) or cancelled; called before
  // the close button comes back.
  virtual void RunEnded(bool /*finished*/) {}

protected:
  ~MirrorReport() = default;
};

}  // namespace brimfell
