// One window per user: the first start holds a lock and a local socket in
// the user's runtime folder; a later start asks it to bring its window up and
// ends. The lock goes with its process, so a crashed one blocks nobody.
#pragma once

#include <functional>
#include <string>

class QLocalServer;

namespace brimfell {

class SingleInstance {
public:
  SingleInstance();  // Takes the lock, or finds that a running instance holds it.
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  bool IsFirst() const { return lockFd_ >= 0; }
  // A later start: asks the running instance to show its window; false when
  // it did not take the request.
  bool AskFirstToShow();
  // The first start: from now on show runs (user-interface thread) at each
  // request of a later start.
  void OnShowRequest(std::function<void()> show);

private:
  std::string folder_;
  int lockFd_ = -1;                 // Held, locked, for the life of the process.
  QLocalServer* server_ = nullptr;  // Owned.
  std::function<void()> show_;
};

// $XDG_RUNTIME_DIR, else a folder of the user's own in the temporary folder
// (a fresh one when the usual name is taken by a folder that is not private).
std::string InstanceFolder();

}  // namespace brimfell
