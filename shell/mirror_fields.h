// A mirror run's report written into a dialog of template 301: each field the
// run names is one of the dialog's controls, each box a message box over it,
// and a run that ended with failures a box that says so.
#pragma once

#include <mutex>
#include <string>

#include "mirror/mirror_report.h"
#include "toolkit/controls.h"

namespace brimfell {

class MirrorFields : public MirrorReport {
public:
  explicit MirrorFields(ui::DialogHandle dialog) : dialog_(dialog) {}

  void SetField(MirrorField field, const char* text) override;
  void EnableCloseButton(bool enabled) override;
  void ShowMessage(const char* caption, const char* text, MirrorBoxIcon icon) override;
  void FileStored(const char* path, int64_t bytes) override;
  void FileRemoved(const char* path) override;
  void Failure(const char* url, const char* reason) override;
  void RunStarted() override;
  // A run that finished with failures says so in a "Brimfell-Info" box over
  // the dialog: how many files came, went and failed, and the first failure.
  void RunEnded(bool finished) override;

private:
  ui::DialogHandle dialog_;  // Not owned; null writes nowhere.
  MirrorTally tally_;        // Of the run in progress.
  std::mutex lock_;          // Guards firstFailure_.
  std::string firstFailure_;
};

}  // namespace brimfell
