// The downloaders of a mirror run.
#include "mirror/download_pool.h"

#include "mirror/conditional_download.h"
#include "mirror/mirror_state.h"

namespace brimfell {

// Runs queued downloads on a fixed set of threads, each keeping one session for its whole life.
// Add, WaitAll and the downloaders share the queue and counters under lock_. They all wait on
// changed_ for different conditions, hence notify_all.
DownloadPool::DownloadPool(MirrorReport* report, int downloaders, platform::FolderHandle root)
    : report_(report), root_(root) {
  for (int i = 0; i < downloaders; ++i) {
    InternetHandle internet = OpenInternet();
    sessions_.push_back(internet);
    downloaders_.emplace_back(&DownloadPool::Downloader, this, internet);
  }
}

// Jobs still queued are taken before the threads end. Sessions close only after the joins, since a
// downloader may be using its own until then.
DownloadPool::~DownloadPool() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& downloader : downloaders_) downloader.join();
  for (InternetHandle internet : sessions_) CloseInternet(internet);
}

void DownloadPool::Add(const char* url, const char* relative) {
  Job job;
  // The run's paths always fit; one that did not would name another file.
  if (!platform::CopyPath(job.url, url) || !platform::CopyPath(job.relative, relative)) return;
  std::unique_lock<std::mutex> guard(lock_);
  changed_.wait(guard, [this] { return jobs_.size() < kQueuedDownloads; });
  jobs_.push_back(job);
  changed_.notify_all();
}

int DownloadPool::WaitAll() {
  std::unique_lock<std::mutex> guard(lock_);
  // An empty queue is not enough: the last jobs may still be in transfer.
  changed_.wait(guard, [this] { return jobs_.empty() && running_ == 0; });
  int failed = failed_;
  failed_ = 0;
  return failed;
}

void DownloadPool::Downloader(InternetHandle internet) {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    changed_.wait(guard, [this] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // Stopping, with nothing left.
    Job job = jobs_.front();
    jobs_.pop_front();
    // Counted under the same lock as the pop, or WaitAll could return with this job in hand.
    ++running_;
    changed_.notify_all();  // Room in the queue.
    guard.unlock();
    // After a cancel the remaining jobs drain unfetched and do not count as failed.
    bool failed = mirrorRunning.load() != 0 &&
                  DownloadIfNewer(report_, internet, job.url, root_, job.relative) == DownloadOutcome::Failed;
    guard.lock();
    failed_ += failed ? 1 : 0;
    --running_;
    changed_.notify_all();
  }
}

}  // namespace brimfell
