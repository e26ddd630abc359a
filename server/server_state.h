// The server engine's process-wide state, every variable of it in one place,
// each with who writes it and who reads it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/stored_settings.h"
#include "server/server_host.h"

namespace brimfell {

class AccessLog;
class ServiceAnnouncer;
struct ListenerRecord;
struct SocketEventRing;
struct SocketRecord;

extern int serverEnabled;               // Process entry, before any thread; read by start-up.
extern std::atomic<int> quitRequested;  // Quit sequence; read by start-up's retry loops.
extern std::atomic<int> listenPort;     // Process entry and start-up; read by the listing's footer.
extern bool
    portFromCommandLine;  // Process entry, before any thread; read by start-up (a --port wins over the setting).
// A --folder, absolute, served for this run instead of the stored folder and
// never saved unless the user applies another; empty without one. Process
// entry, before any thread; read by start-up and the folder's save.
extern std::string folderFromCommandLine;
// The --bind addresses, as given; empty for the setting's (or every address).
// Process entry, before any thread; read by start-up.
extern std::vector<std::string> bindFromCommandLine;
// The --access-log file; empty for the setting's (or none). Process entry,
// before any thread; read by start-up.
extern std::string accessLogFromCommandLine;
// Set by StartServer before start-up runs and cleared by the quit sequence
// after every engine thread has ended, so the threads read it without a lock.
extern ServerHost* serverHost;
// Made by StartServer; walked by start-up, the quit sequence and the
// worker's time-out sweeps.
extern ListenerRecord* listeners;

// The socket table (socket_table.cpp): kSocketTableSize slots, each read and
// written through std::atomic_ref. Made by InitSockets on the start-up thread
// before the worker starts and before the listener is registered, so every
// reader runs after it is set; released by the quit sequence once the worker
// has ended and every socket is closed.
extern SocketRecord** socketTable;

// The worker and its ring (event_loop.cpp). The worker, the ring's producer
// and consumer, uses the ring it was started with; this pointer is for
// StopWorker.
extern SocketEventRing* ring;           // StartWorker/StopWorker (user-interface thread); read there.
extern std::thread worker;              // StartWorker/StopWorker.
extern std::atomic<bool> workerActive;  // Cleared by the worker as its last step; read by StopWorker.

// The last connection generation handed out (connections.cpp): written by
// the accepting thread (the user-interface thread) alone, at each accept,
// and read nowhere else; each record keeps its own copy.
extern uint32_t acceptedGeneration;

// The time-outs (connection_timeouts.cpp). The limit is read by the worker
// and the sweeper; only tests change it, before connections exist.
extern std::atomic<int64_t> requestTimeoutMilliseconds;
extern std::thread sweeper;                  // StartTimeoutSweeps/StopTimeoutSweeps.
extern std::mutex sweeperLock;               // Guards sweeperStop for the sweeper's timed wait.
extern std::condition_variable sweeperWake;  // Signalled by StopTimeoutSweeps.
extern bool sweeperStop;                     // Set by StopTimeoutSweeps; read by the sweeper.
// Set by the sweeper, taken by the worker between events and at every wait
// for new ones, which the sweeper interrupts (event_loop.cpp).
extern std::atomic<bool> sweepDue;

// Generated pages' memory (page_bytes.cpp): bytes held by the pages alive,
// charged and given back by whichever thread builds or frees a page (the
// worker; the quit sequence for responses cut short), and the most they may
// hold, kPageMemoryBudget unless a test lowers it.
extern std::atomic<size_t> pageMemoryInUse;
extern std::atomic<size_t> pageMemoryBudget;

// The clock that dates answers and caps Last-Modified (answer_clock.cpp):
// the system's while 0; a test holds it at a second of its own, before
// connections exist.
extern std::atomic<int64_t> heldClockSeconds;

// The access log (access_log.cpp): opened by start-up before the worker
// starts (null while off), written by the worker alone, closed by the quit
// sequence once the worker has ended. The reopen request is set by the
// SIGHUP handler and taken by the worker's next write.
extern std::unique_ptr<AccessLog> accessLog;
extern std::atomic<bool> accessLogReopenDue;

// The DNS-SD announcement (service_announcer.h): made by start-up once the
// listeners are open (null before, and when nothing is to be announced),
// ended by the quit sequence after the start-up thread, which withdraws it.
extern std::unique_ptr<ServiceAnnouncer> serviceAnnouncer;

// The start-up thread (startup.cpp).
extern std::thread startupThread;        // StartStartupThread/WaitForStartupThread.
extern std::atomic<bool> startupActive;  // Cleared by the thread as its last step; read by the wait.

}  // namespace brimfell
