// The server engine's process-wide state, every variable of it in one place,
// grouped by the thread that writes it, each group saying who reads it.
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
#include "server/engine/server_host.h"

namespace brimfell {

class AccessLog;
class ServiceAnnouncer;
struct ListenerRecord;
struct SocketEventRing;
struct SocketRecord;

// --- Process entry, before any engine thread starts. Written once by the
// command line's reading; read afterwards by start-up and the folder's save,
// never written again, so they need no lock.
extern int serverEnabled;
extern bool portFromCommandLine;  // A --port wins over the setting.
// A --folder, absolute, served for this run instead of the stored folder and
// never saved unless the user applies another; empty without one.
extern std::string folderFromCommandLine;
// The --bind addresses, as given; empty for the setting's (or every address).
extern std::vector<std::string> bindFromCommandLine;
// The --access-log file; empty for the setting's (or none).
extern std::string accessLogFromCommandLine;

// --- The user-interface thread: StartServer, the accepts and the quit
// sequence. Read by the engine's threads, which all run between the
// writes that start them and the writes that follow their end.
extern std::atomic<int> quitRequested;  // Set by the quit sequence; read by start-up's retry loops.
// Set by StartServer before start-up runs and cleared by the quit sequence
// after every engine thread has ended, so the threads read it without a lock.
extern ServerHost* serverHost;
// Made by StartServer, unlinked by the quit sequence; walked by start-up and
// the worker's time-out sweeps.
extern ListenerRecord* listeners;
// The last connection generation handed out (connections.cpp): written at
// each accept and read nowhere else; each record keeps its own copy.
extern uint32_t acceptedGeneration;
// The worker's ring (event_loop.cpp), set through a request to this thread
// by StartWorker, taken by StopWorker. The worker itself, the ring's producer
// and consumer, uses the ring it was started with.
extern SocketEventRing* ring;
extern std::thread startupThread;        // StartStartupThread/WaitForStartupThread.
extern std::atomic<bool> startupActive;  // Cleared by start-up as its last step; read by the wait.

// --- The start-up thread (startup.cpp), before the threads it starts; the
// quit sequence ends what it made once those threads have ended.
extern std::atomic<int> listenPort;  // Also process entry; read for the listing's footer.
// The socket table (socket_table.cpp): kSocketTableSize slots, each read and
// written through std::atomic_ref. Made by InitSockets before the worker
// starts and before the listener is registered, so every reader runs after it
// is set; released by the quit sequence once every socket is closed.
extern SocketRecord** socketTable;
extern std::thread worker;   // StartWorker; joined by StopWorker.
extern std::thread sweeper;  // StartTimeoutSweeps; joined by StopTimeoutSweeps.
// Opened by start-up before the worker starts (null while off), written by
// the worker alone, closed by the quit sequence once the worker has ended.
extern std::unique_ptr<AccessLog> accessLog;
// Made by start-up once the listeners are open (null before, and when
// nothing is to be announced), ended by the quit sequence after the start-up
// thread, which withdraws the announcement (service_announcer.h).
extern std::unique_ptr<ServiceAnnouncer> serviceAnnouncer;

// --- The worker (event_loop.cpp), with the threads that hand it work.
// Set by StartWorker before the thread starts, cleared by the worker as its
// last step; read (acquire) by StopWorker.
extern std::atomic<bool> workerActive;
// Set by the sweeper, taken by the worker between events and at every wait
// for new ones, which the sweeper interrupts.
extern std::atomic<bool> sweepDue;
// Set by the SIGHUP handler, taken by the worker's next log write.
extern std::atomic<bool> accessLogReopenDue;

// --- The sweeper's stop (connection_timeouts.cpp): set by StopTimeoutSweeps
// on the thread that stops the worker, read by the sweeper in its timed wait.
extern std::mutex sweeperLock;               // Guards sweeperStop.
extern std::condition_variable sweeperWake;  // Signalled by StopTimeoutSweeps.
extern bool sweeperStop;

// --- Tests' seams: set by a test before connections exist, read by the
// worker and the sweeper; the defaults otherwise.
// The request time-out, read by the worker and the sweeper.
extern std::atomic<int64_t> requestTimeoutMilliseconds;
// The clock that dates answers and caps Last-Modified (answer_clock.cpp):
// the system's while 0, else held at that second.
extern std::atomic<int64_t> heldClockSeconds;
// The largest socket value the worker serves: kMaxReportedSocket, unless a
// test lowers it to reach the refusal without 65,000 open descriptors.
extern std::atomic<uint32_t> largestServedSocket;

}  // namespace brimfell
