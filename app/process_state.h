// The process-wide state: flags, the port, the served folder and the head of
// the listener list. Every global of the program lives here.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/files.h"

namespace brimfell {

struct ListenerRecord;

extern int serverEnabled;                 // 1 unless "noserver" was given; set before any thread.
extern std::atomic<int> quitRequested;    // 1 once the quit sequence has begun.
extern std::atomic<int> listenPort;       // The HTTP port shown in the window and the listing.
extern ListenerRecord* listeners;         // Head of the listener list; records live until exit.
extern std::atomic<int64_t> mirrorTotalBytes;  // Bytes stored since the mirror dialog opened.
extern std::atomic<int> mirrorRunning;    // 0, or the identity of the running mirror run.

// rootFolder is read by the worker and the mirror while the user-interface
// thread may save a new one: readers always get one whole value, old or new.
void GetRootFolder(char (&out)[platform::kMaxPath]);
void SetRootFolder(const char* folder);  // Cut to kMaxPath - 1 bytes.

}  // namespace brimfell
