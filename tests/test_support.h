// Helpers shared by the tests: scratch folders, a recorder of the
// user-interface services, running the event loop until a condition holds.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ui/controls.h"

namespace testsupport {

// A fresh folder under the build's temporary area, removed with its content.
class ScratchFolder {
public:
  ScratchFolder();
  ~ScratchFolder();
  const std::string& path() const { return path_; }
  std::string Write(const std::string& name, const std::string& content) const;  // Full path.

private:
  std::string path_;
};

struct RecordedBox {
  std::string caption, text;
  ui::MessageIcon icon;
};

// Records message boxes (none is shown) and control texts, from any thread.
class RecordingUi : public ui::Recorder {
public:
  RecordingUi() { ui::SetRecorder(this); }
  ~RecordingUi() { ui::SetRecorder(nullptr); }
  bool OnMessageBox(const char* caption, const char* text, ui::MessageIcon icon) override;
  void OnSetText(ui::DialogHandle dialog, int control, const char* text) override;
  std::vector<RecordedBox> Boxes();
  std::vector<std::string> TextsOf(int control);

private:
  std::mutex lock_;
  std::vector<RecordedBox> boxes_;
  std::vector<std::pair<int, std::string>> texts_;
};

// Runs the user-interface thread's event loop until done() or the time-out;
// gives done()'s last value.
bool RunEventLoopUntil(const std::function<bool()>& done, int timeoutMs = 10000);

std::string ReadFileBytes(const std::string& path);
std::vector<std::string> FilesMatching(const std::string& folder, const std::string& prefix);

}  // namespace testsupport
