// The socket event ring: order, wrap-around, the full ring and the stop mark.
#include <gtest/gtest.h>
#include <atomic>
#include <memory>
#include <thread>

#include "server/socket_event_ring.h"

namespace brimfell {
namespace {

// Both indexes start two slots before the end, so the five values take slots 64,998, 64,999, 0, 1
// and 2, and each index ends at 3.
TEST(SocketEventRing, DeliversInOrderAcrossTheWrap) {
  auto ring = std::make_unique<SocketEventRing>();
  ring->writeIndex = kRingSlots - 2;
  ring->readIndex = kRingSlots - 2;
  for (uint32_t s = 1; s <= 5; ++s) ASSERT_TRUE(PushToRing(ring.get(), s));
  EXPECT_EQ(ring->writeIndex.load(), 3);
  for (uint32_t s = 1; s <= 5; ++s) {
    uint32_t value = 0;
    ASSERT_TRUE(WaitRingValue(ring.get(), &value));
    EXPECT_EQ(value, s);
    ReleaseRingSlot(ring.get());
  }
  EXPECT_EQ(ring->readIndex.load(), 3);
}

TEST(SocketEventRing, AFullRingWaitsForTheConsumer) {
  auto ring = std::make_unique<SocketEventRing>();
  // One slot stays unused, so that equal indexes can only mean an empty ring.
  for (int i = 0; i < kRingSlots - 1; ++i) ASSERT_TRUE(PushToRing(ring.get(), static_cast<uint32_t>(i)));
  std::atomic<bool> pushed{false};
  std::thread producer([&] {
    PushToRing(ring.get(), 99999);
    pushed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(pushed.load()) << "64,999 waiting events fill the ring";
  uint32_t value;
  ASSERT_TRUE(WaitRingValue(ring.get(), &value));
  EXPECT_EQ(value, 0u);
  ReleaseRingSlot(ring.get());
  // The join has to follow the release: the producer is held in its push until a slot is free.
  producer.join();
  EXPECT_TRUE(pushed.load());
  EXPECT_EQ(ring->writeIndex.load(), 0) << "the index wraps from 64,999 to 0";
}

TEST(SocketEventRing, StopEndsTheConsumerAndRefusesPushes) {
  auto ring = std::make_unique<SocketEventRing>();
  // The -1 stands until the wait returns, which tells a consumer that was stopped (0) from one
  // that got a value (1).
  std::atomic<int> result{-1};
  std::thread consumer([&] {
    uint32_t value;
    result = WaitRingValue(ring.get(), &value) ? 1 : 0;
  });
  // The pause lets the consumer reach its wait on the empty ring before the stop arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  StopRing(ring.get());
  consumer.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_FALSE(PushToRing(ring.get(), 5));
}

}  // namespace
}  // namespace brimfell
