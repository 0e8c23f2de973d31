#include "edr/pipeline/upload_queue.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace travik {
namespace {

EndpointEvent Ev(int i) {
  EndpointEvent e;
  e.set_event_id("ev-" + std::to_string(i));
  e.set_event_type(10100);
  return e;
}

std::unique_ptr<UploadQueue> Make(std::vector<UploadQueueOption> options = {}) {
  auto q = UploadQueue::Make(options);
  EXPECT_TRUE(q.ok());
  return std::move(*q);
}

TEST(UploadQueue, FullBatchIsSealedByTheNextEvent) {
  auto q = Make();
  for (int i = 0; i < 1024; ++i) ASSERT_TRUE(q->Enqueue(Ev(i)).ok());
  EXPECT_EQ(q->Len(), 0);
  ASSERT_TRUE(q->Enqueue(Ev(1024)).ok());
  EXPECT_EQ(q->Len(), 1);
  auto batch = q->Dequeue();
  ASSERT_TRUE(batch.ok());
  EXPECT_EQ(batch->events_size(), 1024);
  EXPECT_EQ(batch->events(1023).event_id(), "ev-1023");
}

TEST(UploadQueue, PartialBatchesAreSealedFromSixtyFourEvents) {
  for (int n : {63, 64}) {
    auto q = Make();
    for (int i = 0; i < n; ++i) ASSERT_TRUE(q->Enqueue(Ev(i)).ok());
    q->SealTick();
    EXPECT_EQ(q->Len(), n == 64 ? 1 : 0) << n;
  }
  // Too fast a rate keeps batches large.
  auto q = Make();
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(q->Enqueue(Ev(i)).ok());
  q->SealTick();
  EXPECT_EQ(q->Len(), 0);
}

TEST(UploadQueue, FullMemoryDropsTheOldestBatch) {
  auto q = Make({WithMaxFlushQueueLen(16)});
  q->SetBatchSize(2);
  for (int i = 0; i < 2 * 17; ++i) {
    ASSERT_TRUE(q->Enqueue(Ev(i)).ok());
  }
  q->Flush();
  EXPECT_EQ(q->Len(), 16);
  EXPECT_EQ(q->DroppedEvents(), 2);
  EXPECT_EQ(q->Dequeue()->events(0).event_id(), "ev-2");
}

TEST(UploadQueue, BacklogMovesToDiskAndLeavesOldestFirst) {
  test_support::TempDir tmp;
  auto q = Make();
  ASSERT_TRUE(q->OpenAt(tmp.path()).ok());
  q->SetBatchSize(1);
  for (int i = 0; i <= 8; ++i) ASSERT_TRUE(q->Enqueue(Ev(i)).ok());  // 8 sealed batches
  q->DiskTick();
  EXPECT_EQ(q->Disk().Len(), 1);
  q->DiskTick();
  EXPECT_EQ(q->Disk().Len(), 1);  // 7 of 16 stay in memory
  EXPECT_EQ(q->Len(), 8);
  auto pick = q->PeekWeak();
  ASSERT_TRUE(pick.ok());
  EXPECT_EQ((*pick)->Value()->events(0).event_id(), "ev-0");
  EXPECT_EQ((*pick)->Pop()->events(0).event_id(), "ev-0");
  EXPECT_EQ((*pick)->Pop().error().message(), "item already released or popped");
  EXPECT_EQ(q->Dequeue()->events(0).event_id(), "ev-1");
}

TEST(UploadQueue, WeakPickOfBatchGoneFromMemoryRemovesNothing) {
  auto q = Make({WithMaxFlushQueueLen(2)});
  q->SetBatchSize(1);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(q->Enqueue(Ev(i)).ok());  // batches 0, 1
  auto pick = q->PeekWeak();
  ASSERT_TRUE(q->Enqueue(Ev(3)).ok());  // seals 2, drops 0
  EXPECT_EQ((*pick)->Pop()->events(0).event_id(), "ev-0");
  EXPECT_EQ(q->Len(), 2);
  EXPECT_EQ(q->Dequeue()->events(0).event_id(), "ev-1");
}

TEST(UploadQueue, CloseWritesEverythingAndReopens) {
  test_support::TempDir tmp;
  {
    auto q = Make();
    ASSERT_TRUE(q->OpenAt(tmp.path()).ok());
    q->SetBatchSize(10);
    for (int i = 0; i < 25; ++i) ASSERT_TRUE(q->Enqueue(Ev(i)).ok());
    ASSERT_TRUE(q->Close().ok());
  }
  auto q = Make();
  ASSERT_TRUE(q->OpenAt(tmp.path()).ok());
  EXPECT_EQ(q->Len(), 3);
  int next = 0;
  while (true) {
    auto batch = q->Dequeue();
    if (!batch.ok()) break;
    for (const auto& e : batch->events()) EXPECT_EQ(e.event_id(), "ev-" + std::to_string(next++));
  }
  EXPECT_EQ(next, 25);
}

TEST(UploadQueue, LenCountsSealedBatchesOnlyAndPeekPrefersDisk) {
  test_support::TempDir tmp;
  auto q = Make();
  ASSERT_TRUE(q->OpenAt(tmp.path()).ok());
  q->SetBatchSize(1);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(q->Enqueue(Ev(i)).ok());
  ASSERT_TRUE(q->Sync().ok());  // 3 batches on disk
  ASSERT_TRUE(q->Disk().Pop().ok());  // leaves 2: ev-1, ev-2
  for (int i = 3; i < 7; ++i) ASSERT_TRUE(q->Enqueue(Ev(i)).ok());  // seals ev-3..ev-5
  q->SetBatchSize(1000);
  for (int i = 7; i < 506; ++i) ASSERT_TRUE(q->Enqueue(Ev(i)).ok());  // ev-6..ev-505 wait
  EXPECT_EQ(q->Disk().Len(), 2);
  EXPECT_EQ(q->InMemory(), 3);
  EXPECT_EQ(q->Len(), 5);

  auto pick = q->Peek();
  ASSERT_TRUE(pick.ok());
  EXPECT_EQ((*pick)->Value()->events(0).event_id(), "ev-1");
  EXPECT_TRUE((*pick)->Release().ok());
  EXPECT_EQ((*pick)->Release().error().message(), "item already released or popped");
  EXPECT_EQ((*pick)->Pop().error().message(), "item already released or popped");
  EXPECT_EQ(q->Len(), 5);
}

TEST(UploadQueue, WeakPickOfBatchMovedToDiskRemovesNothing) {
  test_support::TempDir tmp;
  auto q = Make();
  ASSERT_TRUE(q->OpenAt(tmp.path()).ok());
  q->SetBatchSize(1);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(q->Enqueue(Ev(i)).ok());  // batches 0, 1 in memory
  auto pick = q->PeekWeak();
  ASSERT_TRUE(pick.ok());
  ASSERT_TRUE(q->Sync().ok());  // 0, 1 and 2 move to disk under the pick
  EXPECT_EQ((*pick)->Pop()->events(0).event_id(), "ev-0");
  EXPECT_EQ(q->Len(), 3);  // so the batch may go out a second time, from disk
  EXPECT_EQ(q->Dequeue()->events(0).event_id(), "ev-0");
}

}  // namespace
}  // namespace travik
