// The mirror's download loop on its own, for bench/download.sh: one internet
// session, DownloadIfNewer for every URL of a list, on a worker thread that
// writes its texts into a mirror dialog, as the mirror run does.
#include <QApplication>
#include <QMetaObject>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/process_state.h"
#include "mirror/conditional_download.h"
#include "platform/ui_thread.h"
#include "ui/dialog.h"

namespace {

constexpr int kMirrorDialog = 301;

struct Outcome {
  int stored = 0;
  double seconds = 0;
};

bool ReadList(const char* listPath, std::vector<std::string>* urls) {
  std::FILE* list = std::fopen(listPath, "r");
  if (!list) return false;
  char line[4096];
  while (std::fgets(line, sizeof line, list)) {
    line[std::strcspn(line, "\r\n")] = '\0';
    if (*line) urls->push_back(line);
  }
  std::fclose(list);
  return true;
}

// The local path of a URL: its last path component in folder.
std::string LocalPathOf(const std::string& folder, const std::string& url) {
  return folder + "/" + url.substr(url.rfind('/') + 1);
}

Outcome RunLoop(ui::DialogHandle dialog, const std::vector<std::string>& urls, const std::string& folder) {
  Outcome outcome;
  auto start = std::chrono::steady_clock::now();
  brimfell::mirrorRunning = 1;
  brimfell::InternetHandle internet = brimfell::OpenInternet();
  for (const std::string& url : urls) {
    outcome.stored += brimfell::DownloadIfNewer(dialog, internet, url.c_str(), LocalPathOf(folder, url).c_str());
  }
  brimfell::FlushMirrorTexts(dialog);  // As the run does when it ends.
  brimfell::CloseInternet(internet);
  brimfell::mirrorRunning = 0;
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return outcome;
}

}  // namespace

int main(int argc, char** argv) {
  bool withDialog = !(argc > 1 && std::strcmp(argv[1], "--no-dialog") == 0);
  int first = withDialog ? 1 : 2;
  if (argc - first != 2) {
    std::fprintf(stderr, "usage: download_bench [--no-dialog] URL-LIST FOLDER\n");
    return 2;
  }
  std::vector<std::string> urls;
  if (!ReadList(argv[first], &urls)) {
    std::fprintf(stderr, "download_bench: cannot read %s\n", argv[first]);
    return 2;
  }
  std::string folder = argv[first + 1];

  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  platform::InitUiThread();
  ui::DialogHandle dialog = nullptr;
  if (withDialog) {
    dialog = ui::CreateDialogFromTemplate(kMirrorDialog);
    dialog->show();
  }

  Outcome outcome;
  std::thread worker([&] {
    outcome = RunLoop(dialog, urls, folder);
    QMetaObject::invokeMethod(&application, [] { QApplication::quit(); }, Qt::QueuedConnection);
  });
  application.exec();
  worker.join();
  delete dialog;
  std::printf("%d of %zu stored in %.3f s\n", outcome.stored, urls.size(), outcome.seconds);
  return 0;
}
