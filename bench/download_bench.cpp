// The mirror's download loop on its own, for bench/download.sh: every URL of
// a list fetched with DownloadIfNewer on worker threads that write their
// texts into a mirror dialog, as the mirror run does. By default one session
// takes the URLs one after another; with --parallel the run's download pool
// takes them, as a mirror run takes the files of an application's list.
#include <QApplication>
#include <QMetaObject>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "mirror/conditional_download.h"
#include "mirror/download_pool.h"
#include "mirror/mirror_state.h"
#include "platform/ui_thread.h"
#include "shell/control_ids.h"
#include "shell/mirror_fields.h"
#include "toolkit/dialog.h"

namespace {

struct Outcome {
  int64_t bytes = 0;  // Stored, as the dialog's total counts them.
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

// The local name of a URL: its last path component, in the folder.
std::string LocalNameOf(const std::string& url) { return url.substr(url.rfind('/') + 1); }

void RunOneAfterAnother(brimfell::MirrorReport* report, const std::vector<std::string>& urls,
                        platform::FolderHandle folder) {
  brimfell::InternetHandle internet = brimfell::OpenInternet();
  for (const std::string& url : urls) {
    brimfell::DownloadIfNewer(report, internet, url.c_str(), folder, LocalNameOf(url).c_str());
  }
  brimfell::CloseInternet(internet);
}

void RunInParallel(brimfell::MirrorReport* report, const std::vector<std::string>& urls,
                   platform::FolderHandle folder) {
  brimfell::DownloadPool pool(report, brimfell::kParallelDownloads, folder);
  for (const std::string& url : urls) pool.Add(url.c_str(), LocalNameOf(url).c_str());
  pool.WaitAll();
}

Outcome RunLoop(brimfell::MirrorReport* report, const std::vector<std::string>& urls, const std::string& folder,
                bool parallel) {
  auto start = std::chrono::steady_clock::now();
  brimfell::mirrorRunning = 1;
  brimfell::mirrorTotalBytes = 0;
  platform::FolderHandle root = platform::OpenFolder(folder.c_str());
  if (parallel) RunInParallel(report, urls, root);
  else RunOneAfterAnother(report, urls, root);
  platform::CloseFolder(root);
  brimfell::FlushMirrorTexts(report);  // As the run does when it ends.
  brimfell::mirrorRunning = 0;
  Outcome outcome;
  outcome.bytes = brimfell::mirrorTotalBytes.load();
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return outcome;
}

}  // namespace

int main(int argc, char** argv) {
  bool withDialog = true;
  bool parallel = false;
  int first = 1;
  for (; first < argc && argv[first][0] == '-'; ++first) {
    if (std::strcmp(argv[first], "--no-dialog") == 0) withDialog = false;
    else if (std::strcmp(argv[first], "--parallel") == 0) parallel = true;
    else break;
  }
  if (argc - first != 2) {
    std::fprintf(stderr, "usage: download_bench [--no-dialog] [--parallel] URL-LIST FOLDER\n");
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
    dialog = ui::CreateDialogFromTemplate(brimfell::kMirrorDialogId);
    dialog->show();
  }

  brimfell::MirrorFields fields(dialog);
  Outcome outcome;
  std::thread worker([&] {
    outcome = RunLoop(withDialog ? &fields : nullptr, urls, folder, parallel);
    QMetaObject::invokeMethod(
        &application, [] { QApplication::quit(); }, Qt::QueuedConnection);
  });
  application.exec();
  worker.join();
  delete dialog;
  std::printf("%zu URLs, %lld bytes stored in %.3f s\n", urls.size(), static_cast<long long>(outcome.bytes),
              outcome.seconds);
  return 0;
}
