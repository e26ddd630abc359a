// Shared test helpers.
#include "tests/test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace testsupport {

ScratchFolder::ScratchFolder() {
  std::string base = std::filesystem::temp_directory_path().string() + "/brimfell-test-XXXXXX";
  std::vector<char> name(base.begin(), base.end());
  name.push_back('\0');
  path_ = mkdtemp(name.data());
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchFolder::Write(const std::string& name, const std::string& content) const {
  std::string full = path_ + "/" + name;
  std::filesystem::create_directories(std::filesystem::path(full).parent_path());
  std::ofstream(full, std::ios::binary) << content;
  return full;
}

bool RecordingUi::OnMessageBox(const char* caption, const char* text, ui::MessageIcon icon) {
  std::lock_guard<std::mutex> guard(lock_);
  boxes_.push_back({caption, text, icon});
  return true;
}

void RecordingUi::OnSetText(ui::DialogHandle, int control, const char* text) {
  std::lock_guard<std::mutex> guard(lock_);
  texts_.emplace_back(control, text);
}

std::vector<RecordedBox> RecordingUi::Boxes() {
  std::lock_guard<std::mutex> guard(lock_);
  return boxes_;
}

std::vector<std::string> RecordingUi::TextsOf(int control) {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::string> out;
  for (auto& [c, t] : texts_) {
    if (c == control) out.push_back(t);
  }
  return out;
}

bool RunEventLoopUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::vector<std::string> FilesMatching(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> found;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      if (std::string(e->d_name).rfind(prefix, 0) == 0) found.push_back(e->d_name);
    }
    closedir(d);
  }
  return found;
}

}  // namespace testsupport
