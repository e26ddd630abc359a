// The socket event ring: order, wrap-around, the full ring and the stop mark.
#include <gtest/gtest.h>
#include <atomic>
#include <memory>
#include <thread>

#include "platform/notifier.h"
#include "platform/sockets.h"
#include "server/engine/network.h"
#include "server/engine/server_worker.h"
#include "server/engine/socket_event_ring.h"
#include "server/engine/socket_table.h"

namespace brimfell {
namespace {

TEST(SocketEventRing, DeliversInOrderAcrossTheWrap) {
  auto ring = std::make_unique<SocketEventRing>();
  ring->writeIndex = kRingSlots - 2;
  ring->readIndex = kRingSlots - 2;
  // Each event keeps its kind and generation beside its socket value.
  for (uint32_t s = 1; s <= 5; ++s) ASSERT_TRUE(PushToRing(ring.get(), SocketEvent{s, s % 2 ? 1u : 2u, 100 + s}));
  EXPECT_EQ(ring->writeIndex.load(), 3);
  for (uint32_t s = 1; s <= 5; ++s) {
    SocketEvent value;
    ASSERT_TRUE(WaitRingValue(ring.get(), &value));
    EXPECT_EQ(value, (SocketEvent{s, s % 2 ? 1u : 2u, 100 + s}));
    ReleaseRingSlot(ring.get());
  }
  EXPECT_EQ(ring->readIndex.load(), 3);
}

TEST(SocketEventRing, AFullRingWaitsForTheConsumer) {
  auto ring = std::make_unique<SocketEventRing>();
  for (int i = 0; i < kRingSlots - 1; ++i) ASSERT_TRUE(PushToRing(ring.get(), SocketEvent{static_cast<uint32_t>(i)}));
  std::atomic<bool> pushed{false};
  std::thread producer([&] {
    PushToRing(ring.get(), SocketEvent{99999});
    pushed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(pushed.load()) << "64,999 waiting events fill the ring";
  SocketEvent value;
  ASSERT_TRUE(WaitRingValue(ring.get(), &value));
  EXPECT_EQ(value.socket, 0u);
  ReleaseRingSlot(ring.get());
  producer.join();
  EXPECT_TRUE(pushed.load());
  EXPECT_EQ(ring->writeIndex.load(), 0) << "the index wraps from 64,999 to 0";
}

TEST(SocketEventRing, StopEndsTheConsumerAndRefusesPushes) {
  auto ring = std::make_unique<SocketEventRing>();
  std::atomic<int> result{-1};
  std::thread consumer([&] {
    SocketEvent value;
    result = WaitRingValue(ring.get(), &value) ? 1 : 0;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  StopRing(ring.get());
  consumer.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_FALSE(PushToRing(ring.get(), SocketEvent{5}));
}

// One batch can hold a connection's read, write and close; the read may end
// the connection and a new one be accepted with the same socket value,
// by this worker or another, before the write and close are taken. Those
// two carry the old generation (or name another worker's connection) and
// find no connection, so the new one never sees them.
TEST(SocketEventRing, AnEventOfAClosedConnectionNeverReachesTheNextOneOfItsValue) {
  ASSERT_TRUE(platform::StartSockets());
  ASSERT_TRUE(CreateSocketTable());
  auto mine = std::make_unique<WorkerRecord>();
  auto other = std::make_unique<WorkerRecord>();
  mine->watch = platform::CreateWatchSet();
  other->watch = platform::CreateWatchSet();
  ASSERT_TRUE(mine->watch && other->watch);
  constexpr platform::Socket kValue = 7;
  // A connection's value is taken by a worker (slot, then watch) and given
  // back at its close (watch, then slot), as the engine does.
  auto take = [&](WorkerRecord* worker, ConnectionRecord* record) {
    SetSocketSlot(kValue, record);
    platform::WatchConnection(worker->watch, kValue, platform::kReadable);
  };
  auto giveBack = [&](ConnectionRecord* record) {
    platform::notifier::Forget(kValue);
    ClearSocketSlotIf(kValue, record);
  };
  ConnectionRecord first, second, elsewhere;
  first.socket = second.socket = elsewhere.socket = kValue;
  first.worker = second.worker = mine.get();
  elsewhere.worker = other.get();
  first.generation = 41;
  second.generation = 42;
  elsewhere.generation = 41;  // The other worker's count may be anywhere.
  take(mine.get(), &first);
  SocketEvent write = QueuedEvent(kValue, platform::kWritable);
  SocketEvent close = QueuedEvent(kValue, platform::kPeerClosed);
  EXPECT_EQ(ConnectionOfEvent(mine.get(), write), &first);
  EXPECT_EQ(ConnectionOfEvent(other.get(), write), nullptr) << "not the other worker's";
  giveBack(&first);
  EXPECT_EQ(ConnectionOfEvent(mine.get(), write), nullptr) << "the value is free";
  take(other.get(), &elsewhere);  // Accepted again by the other worker.
  EXPECT_EQ(ConnectionOfEvent(mine.get(), write), nullptr);
  EXPECT_EQ(ConnectionOfEvent(other.get(), QueuedEvent(kValue, platform::kReadable)), &elsewhere);
  giveBack(&elsewhere);
  take(mine.get(), &second);  // And by this one.
  EXPECT_EQ(ConnectionOfEvent(mine.get(), write), nullptr);
  EXPECT_EQ(ConnectionOfEvent(mine.get(), close), nullptr);
  EXPECT_EQ(ConnectionOfEvent(mine.get(), QueuedEvent(kValue, platform::kReadable)), &second);
  giveBack(&second);
  platform::DestroyWatchSet(mine->watch);
  platform::DestroyWatchSet(other->watch);
  ReleaseSocketTable();
  platform::CleanupSockets();
}

}  // namespace
}  // namespace brimfell
