// The server engine's process-wide state, every variable of it in one place,
// grouped by the thread that writes it, each group saying who reads it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/stored_settings.h"
#include "server/engine/server_host.h"

namespace brimfell {

class AccessLog;
class ServiceAnnouncer;
struct ListenerRecord;
struct SocketRecord;
struct WorkerRecord;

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

// --- The user-interface thread: StartServer and the quit sequence. Read by the engine's threads, which all run between
// the writes that start them and the writes that follow their end.
extern std::atomic<int> quitRequested;  // Set by the quit sequence; read by start-up's retry loops.
// Set by StartServer before start-up runs and cleared by the quit sequence
// after every engine thread has ended, so the threads read it without a lock.
extern ServerHost* serverHost;
// Made by StartServer, unlinked by the quit sequence; walked by start-up.
extern ListenerRecord* listeners;
extern std::thread startupThread;        // StartStartupThread/WaitForStartupThread.
extern std::atomic<bool> startupActive;  // Cleared by start-up as its last step; read by the wait.

// --- The start-up thread (startup.cpp), before the threads it starts; the
// quit sequence ends what it made once those threads have ended.
extern std::atomic<int> listenPort;  // Also process entry; read for the listing's footer.
// The socket table (socket_table.cpp): kSocketTableSize slots, each read and
// written through std::atomic_ref. Made by InitSockets before the workers
// start and before any listener opens, so every reader runs after it
// is set; released by the quit sequence once every socket is closed.
extern SocketRecord** socketTable;
// The serving threads (server_worker.h): made by StartWorkers before any
// listener is open, so that every listener enters every worker's set, and
// freed by StopWorkers in the quit sequence; the list is not changed in
// between, and the workers read it without a lock.
extern std::vector<std::unique_ptr<WorkerRecord>> workers;
// Opened by start-up before the workers start (null while off), written by
// the workers under its own lock, closed by the quit sequence once every
// worker has ended.
extern std::unique_ptr<AccessLog> accessLog;
// Made by start-up once the listeners are open (null before, and when
// nothing is to be announced), ended by the quit sequence after the start-up
// thread, which withdraws the announcement (service_announcer.h).
extern std::unique_ptr<ServiceAnnouncer> serviceAnnouncer;

// --- The workers (event_loop.cpp).
// Set by the first worker that refuses a socket value past the limit: the
// user is told once, whichever worker meets it.
extern std::atomic<bool> largeSocketReported;
// Set by the SIGHUP handler, taken by the next log write of any worker.
extern std::atomic<bool> accessLogReopenDue;

// --- Tests' seams: set by a test before connections exist, read by the
// workers; the defaults otherwise.
// The request time-out, read by the workers' sweeps.
extern std::atomic<int64_t> requestTimeoutMilliseconds;
// How long a connection may wait for its next request after an answer
// (kKeepAliveIdleSeconds), read by the workers.
extern std::atomic<int64_t> keepAliveIdleMilliseconds;
// Answers on one connection (kMaxRequestsPerConnection), read by the workers.
extern std::atomic<int> maxRequestsPerConnection;
// The clock that dates answers and caps Last-Modified (answer_clock.cpp):
// the system's while 0, else held at that second.
extern std::atomic<int64_t> heldClockSeconds;
// The largest socket value a worker serves: kMaxReportedSocket, unless a
// test lowers it to reach the refusal without 65,000 open descriptors.
extern std::atomic<uint32_t> largestServedSocket;

}  // namespace brimfell
