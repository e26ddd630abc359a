// Synchronous requests to the user-interface thread from other threads: a
// request that opens a modal loop leaves the ones queued behind it to be
// carried out from inside that loop.
#include "platform/ui_thread.h"

#include <gtest/gtest.h>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/test_support.h"

namespace {

// What may wait on the user (a message box) is posted by a worker, which
// goes on at once: the call runs later, on the user-interface thread.
TEST(UiThreadRequests, APostedCallRunsLaterOnTheUserInterfaceThreadAndNobodyWaitsForIt) {
  std::atomic<bool> posterWentOn{false}, ranOnUiThread{false}, sawPosterGoneOn{false};
  std::thread poster([&] {
    platform::PostToUiThread([&] {
      sawPosterGoneOn = posterWentOn.load();
      ranOnUiThread = platform::IsUiThread();
    });
    posterWentOn = true;
  });
  poster.join();  // Before this thread has looked at its events at all.
  EXPECT_TRUE(posterWentOn.load());
  EXPECT_TRUE(testsupport::RunEventLoopUntil([&] { return ranOnUiThread.load(); }, 5000));
  EXPECT_TRUE(sawPosterGoneOn.load());
}

TEST(UiThreadRequests, ARequestQueuedBehindAModalLoopRunsInsideIt) {
  std::atomic<bool> secondRan{false};
  std::atomic<bool> secondRanInsideTheLoop{false};
  // The first request stands for a message box: a nested loop that lasts
  // until the second request has run, or two seconds at most.
  std::thread first([&] {
    platform::RunOnUiThread([&] {
      QEventLoop modal;
      QTimer poll;
      QObject::connect(&poll, &QTimer::timeout, [&] {
        if (secondRan) {
          secondRanInsideTheLoop = true;
          modal.quit();
        }
      });
      poll.start(1);
      QTimer::singleShot(2000, &modal, &QEventLoop::quit);
      modal.exec();
    });
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::thread second([&] { platform::RunOnUiThread([&] { secondRan = true; }); });
  // Both are queued before this thread turns to its events.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(testsupport::RunEventLoopUntil([&] { return secondRan.load(); }, 5000));
  first.join();
  second.join();
  EXPECT_TRUE(secondRanInsideTheLoop) << "the second request waited for the modal loop to end";
}

TEST(UiThreadRequests, ManyThreadsEachGetTheirOwnAnswer) {
  constexpr int kThreads = 8;
  constexpr int kRequestsEach = 500;
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  std::vector<long> sums(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRequestsEach; ++i) {
        int answer = 0;
        platform::RunOnUiThread([&] { answer = i; });  // Runs before the call returns, or the sum is wrong.
        sums[t] += answer;
      }
      ++finished;
    });
  }
  EXPECT_TRUE(testsupport::RunEventLoopUntil([&] { return finished.load() == kThreads; }, 20000));
  for (std::thread& thread : threads) thread.join();
  for (long sum : sums) EXPECT_EQ(sum, static_cast<long>(kRequestsEach) * (kRequestsEach - 1) / 2);
}

}  // namespace
