#include "server/engine/input_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace zoral::server {
namespace {

Batch batch_of(int events, size_t pad = 0) {
  std::string raw = "[";
  for (int i = 0; i < events; ++i) raw += std::string(i ? "," : "") + "{\"Header\":{}}";
  raw += "]";
  return Batch::from_string("events lin_m cert M " + raw + std::string(pad, '\n'));
}

SendResult offer(InputQueue& q, Batch b) { return q.try_send(HostKey{"M", HostPlatformType::Linux}, std::move(b)); }

// Many producers at once never take the counted total past the limit, and every refusal
// carries the queue's text.
TEST(InputQueue, ConcurrentProducersStopExactlyAtTheLimit) {
  struct Case {
    QueueSizeKind kind;
    uint64_t limit;
    int events_per_batch;
    uint64_t admitted;  // batches that fit
  };
  const uint64_t bytes = batch_of(2).calculate_size().second;
  for (const Case& c : std::initializer_list<Case>{
           {QueueSizeKind::Batches, 100, 1, 100},
           {QueueSizeKind::Events, 101, 2, 50},
           {QueueSizeKind::Bytes, bytes * 40 + 3, 2, 40},
       }) {
    InputQueue q(c.limit, c.kind, std::nullopt);
    std::atomic<uint64_t> ok{0}, refused{0};
    std::atomic<bool> wrong_text{false};
    std::vector<std::thread> producers;
    for (int t = 0; t < 8; ++t) {
      producers.emplace_back([&] {
        for (int i = 0; i < 50; ++i) {
          auto r = offer(q, batch_of(c.events_per_batch));
          if (r) ok++;
          else if (refused++, r.error().to_string() != "queue limit exceeded") wrong_text = true;
        }
      });
    }
    for (auto& t : producers) t.join();
    EXPECT_EQ(ok.load(), c.admitted) << static_cast<int>(c.kind);
    EXPECT_EQ(refused.load(), 400 - c.admitted);
    EXPECT_FALSE(wrong_text.load());
    EXPECT_EQ(q.queued_batches(), c.admitted);
    EXPECT_EQ(q.queued_events(), c.admitted * c.events_per_batch);
    EXPECT_EQ(q.refused_batches(), 400 - c.admitted);
    // Taking one makes room for exactly one more.
    auto item = q.recv_timeout(std::chrono::seconds(1));
    ASSERT_TRUE(item);
    EXPECT_TRUE(offer(q, batch_of(c.events_per_batch)));
    EXPECT_FALSE(offer(q, batch_of(c.events_per_batch)));
  }
}

TEST(InputQueue, EdgesOfTheLimit) {
  InputQueue zero_batches(0, QueueSizeKind::Batches, std::nullopt);
  EXPECT_FALSE(offer(zero_batches, batch_of(0)));
  InputQueue zero_events(0, QueueSizeKind::Events, std::nullopt);
  EXPECT_TRUE(offer(zero_events, batch_of(0)));
  EXPECT_FALSE(offer(zero_events, batch_of(1)));
  // A batch larger than the byte limit is refused even by an empty queue; equal is admitted.
  uint64_t size = batch_of(1).calculate_size().second;
  InputQueue bytes(size, QueueSizeKind::Bytes, std::nullopt);
  EXPECT_FALSE(offer(bytes, batch_of(1, 1)));
  EXPECT_TRUE(offer(bytes, batch_of(1)));
}

TEST(InputQueue, AmortizationLowersTheLimitUntilTheNextAdmission) {
  InputQueue q(100, QueueSizeKind::Batches, 0.2f);
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(offer(q, batch_of(1)));
  EXPECT_FALSE(offer(q, batch_of(1)));
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(q.recv_timeout(std::chrono::seconds(1)));
  EXPECT_FALSE(offer(q, batch_of(1))) << "80 queued + 1 is over the lowered 80";
  ASSERT_TRUE(q.recv_timeout(std::chrono::seconds(1)));
  EXPECT_TRUE(offer(q, batch_of(1))) << "79 + 1 fits";
  EXPECT_TRUE(offer(q, batch_of(1))) << "back to the full limit";

  EXPECT_EQ(InputQueue(1, QueueSizeKind::Batches, -0.5f).amortization(), 0.0f);
  EXPECT_EQ(InputQueue(1, QueueSizeKind::Batches, 1.5f).amortization(), 1.0f);
  // Amortization 1.0 would refuse forever; an empty queue ends the lowered limit.
  InputQueue full(1, QueueSizeKind::Batches, 1.0f);
  ASSERT_TRUE(offer(full, batch_of(1)));
  EXPECT_FALSE(offer(full, batch_of(1)));
  ASSERT_TRUE(full.recv_timeout(std::chrono::seconds(1)));
  EXPECT_TRUE(offer(full, batch_of(1)));
}

TEST(InputQueue, TakingSubtractsTheCarriedSizes) {
  InputQueue q(10, QueueSizeKind::Batches, std::nullopt);
  ASSERT_TRUE(offer(q, batch_of(3)));
  EXPECT_EQ(q.queued_events(), 3u);
  auto item = q.recv_timeout(std::chrono::seconds(1));
  ASSERT_TRUE(item);
  EXPECT_EQ(item->events, 3u);
  EXPECT_EQ(q.taken_batches(), 1u);
  EXPECT_EQ(q.queued_batches(), 0u);
  EXPECT_EQ(q.queued_events(), 0u);
  EXPECT_EQ(q.queued_bytes(), 0u);
  EXPECT_FALSE(q.recv_timeout(std::chrono::milliseconds(20)).has_value());
  EXPECT_EQ(q.taken_batches(), 1u);
}

TEST(InputQueue, AnUnrepresentableTimeoutWaitsForAnItem) {
  InputQueue q(10, QueueSizeKind::Batches, std::nullopt);
  std::thread producer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(offer(q, batch_of(1)));
  });
  auto item = q.recv_timeout(std::chrono::nanoseconds::max());
  producer.join();
  ASSERT_TRUE(item);
  EXPECT_EQ(item->key.machine_id, "M");
  EXPECT_EQ(item->events, 1u);
}

// A receiver told to stop leaves its wait at once, however long the wait, and takes no batch
// once it is told, so an idle engine stops without waiting out its receive timeout.
TEST(InputQueue, AWokenReceiverThatGivesUpLeavesItsWait) {
  InputQueue q(10, QueueSizeKind::Batches, std::nullopt);
  std::atomic<bool> stop{false};
  std::optional<QueuedBatch> got;
  std::thread receiver([&] { got = q.recv_timeout(std::chrono::hours(1), [&] { return stop.load(); }); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  q.wake_receivers();  // woken without reason: waits on
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  stop = true;
  q.wake_receivers();
  receiver.join();
  EXPECT_FALSE(got.has_value());

  ASSERT_TRUE(offer(q, batch_of(1)));
  EXPECT_FALSE(q.recv_timeout(std::chrono::hours(1), [] { return true; }).has_value());
  EXPECT_EQ(q.queued_batches(), 1u);
  EXPECT_TRUE(q.recv_timeout(std::chrono::hours(1), [] { return false; }).has_value());
}

}  // namespace
}  // namespace zoral::server
