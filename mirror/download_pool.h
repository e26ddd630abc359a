// A few downloaders that work through one file list at once, each over its
// own session: a list of small files is bound by round trips to the site,
// not by bandwidth, so overlapping them is what makes a first run fast.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "mirror/http_client.h"
#include "mirror/mirror_report.h"
#include "platform/files.h"
#include "platform/write_beneath.h"

namespace brimfell {

constexpr int kParallelDownloads = 3;    // Past three, loopback runs gained nothing more.
constexpr size_t kQueuedDownloads = 16;  // Enough to keep every downloader busy.

class DownloadPool {
public:
  // Files go below root, the mirror's folder (the caller's, open until the pool is gone).
  DownloadPool(MirrorReport* report, int downloaders, platform::FolderHandle root);
  ~DownloadPool();  // Waits for the downloads in progress, then closes the sessions.
  DownloadPool(const DownloadPool&) = delete;
  DownloadPool& operator=(const DownloadPool&) = delete;

  // Queues DownloadIfNewer(url, root, relative); waits while the queue is
  // full. Paths that do not fit a path buffer are not queued.
  void Add(const char* url, const char* relative);
  // Returns once every queued download has ended, with how many of them
  // failed since the last call. After a cancel the ones not yet started are
  // dropped.
  int WaitAll();

private:
  struct Job {
    char url[platform::kMaxPath];
    char relative[platform::kMaxPath];
  };
  void Downloader(InternetHandle internet);

  MirrorReport* report_;  // Not owned; outlives the pool.
  platform::FolderHandle root_;
  std::mutex lock_;
  std::condition_variable changed_;  // Jobs added or ended, or stopping.
  std::deque<Job> jobs_;
  int running_ = 0;  // Jobs taken and not yet ended.
  int failed_ = 0;   // Downloads that failed since the last WaitAll.
  bool stopping_ = false;
  std::vector<InternetHandle> sessions_;  // One per downloader, owned.
  std::vector<std::thread> downloaders_;
};

}  // namespace brimfell
