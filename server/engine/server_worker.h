// One serving thread: its watch set and ring, the connections it accepted,
// the records it keeps for the next ones and the scratch it lends each
// event's handling. Every worker accepts from every listener (the kernel
// wakes one waiting worker per arrival) and keeps each connection it
// accepted for the connection's whole life, so one socket's events are
// handled in their order by one thread, and the workers share nothing on
// the way of a request but the socket table, the monitor and the small-file
// cache.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/notifier.h"
#include "server/engine/monitor_changes.h"
#include "server/engine/records.h"
#include "server/engine/request_handler.h"
#include "server/engine/socket_event_ring.h"

namespace brimfell {

// Each worker thread's name (at most 15 characters).
constexpr const char* kWorkerThreadName = "brimfell-serve";

// Made by StartWorkers before its thread starts and freed by StopWorkers
// after the thread has been joined. Between the two, every field but
// `active` and `watch`'s interruption is the thread's own.
struct WorkerRecord {
  platform::WatchSet* watch = nullptr;
  SocketEventRing* ring = nullptr;  // Some 780 KB: on the heap, as the record.
  std::thread thread;
  // Set before the thread starts; cleared (release) by the thread as its
  // last step, read (acquire) by StopWorkers.
  std::atomic<bool> active{false};
  ConnectionRecord* connections = nullptr;  // Newest first.
  // The length of that list, written by the worker alone; read by tests,
  // which may not walk the list itself.
  std::atomic<int> openConnections{0};
  // Records of ended connections, made anew and kept for the next ones
  // (through next): a record is allocated and freed on the one thread.
  ConnectionRecord* spareRecords = nullptr;
  int spareCount = 0;
  uint32_t acceptedGeneration = 0;  // The last generation handed out.
  int64_t nextSweepAt = 0;          // Steady-clock milliseconds.
  MonitorBatch monitor;             // This turn's changes of the monitor's rows.
  WorkerScratch scratch;
};

// The serving threads: count of them, each with its watch set and ring,
// started on the start-up thread before the listeners open; false, with none
// started, when a watch set cannot be made.
bool StartWorkers(int count);
// Stops and joins every worker, then closes what connections each still
// had (their page files removed) and frees the workers.
void StopWorkers();
// The workers to start: the "workers" setting, else one per usable core,
// at most kMaxWorkers.
int ChosenWorkerCount();

}  // namespace brimfell
