#include "edr/pipeline/upload_queue.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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
  auto q = Make({WithDiskWriteBound(std::chrono::hours(1))});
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
  auto q = Make({WithDiskWriteBound(std::chrono::hours(1))});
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

// A batch may be written to disk while it is being uploaded: once delivered,
// the pick's pop removes the disk copy too, so it goes out once; a pick given
// back leaves it on disk, once.
TEST(UploadQueue, WeakPickOfBatchMovedToDiskIsDeliveredOnce) {
  for (bool delivered : {true, false}) {
    test_support::TempDir tmp;
    auto q = Make({WithDiskWriteBound(std::chrono::hours(1))});
    ASSERT_TRUE(q->OpenAt(tmp.path()).ok());
    q->SetBatchSize(1);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(q->Enqueue(Ev(i)).ok());  // batches 0, 1 in memory
    auto pick = q->PeekWeak();
    ASSERT_TRUE(pick.ok());
    ASSERT_TRUE(q->Sync().ok());  // 0, 1 and 2 move to disk under the pick
    EXPECT_EQ(q->Disk().Len(), 3);
    if (delivered) {
      EXPECT_EQ((*pick)->Pop()->events(0).event_id(), "ev-0");
      EXPECT_EQ(q->Len(), 2);
      EXPECT_EQ(q->Dequeue()->events(0).event_id(), "ev-1");
    } else {
      EXPECT_EQ((*pick)->Release()->events(0).event_id(), "ev-0");
      EXPECT_EQ(q->Len(), 3);
      EXPECT_EQ(q->Dequeue()->events(0).event_id(), "ev-0");
    }
  }
}

// A sealed batch goes to disk once it is older than the bound, however short
// the flush queue, also while it is being uploaded.
TEST(UploadQueue, SealedBatchReachesDiskWithinTheBound) {
  test_support::TempDir tmp;
  auto q = Make({WithDiskWriteBound(std::chrono::milliseconds(0))});
  ASSERT_TRUE(q->OpenAt(tmp.path()).ok());
  q->SetBatchSize(2);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(q->Enqueue(Ev(i)).ok());  // batches 0-1, 2-3; 4 waits
  auto pick = q->PeekWeak();
  ASSERT_TRUE(pick.ok());
  q->DiskTick();
  EXPECT_EQ(q->Disk().Len(), 2);
  EXPECT_EQ(q->InMemory(), 0);
  EXPECT_EQ((*pick)->Pop()->events(0).event_id(), "ev-0");  // delivered: its disk copy goes
  EXPECT_EQ(q->Disk().Len(), 1);
  EXPECT_EQ(q->Dequeue()->events(0).event_id(), "ev-2");
}

// A batch the disk refuses stays in memory, deliverable, and is counted.
TEST(UploadQueue, FailedDiskWriteKeepsTheBatchAndCountsIt) {
  test_support::TempDir tmp;
  auto q = Make({WithDiskWriteBound(std::chrono::milliseconds(0)), WithDiskQueueOptions({LimitSize(10)})});
  ASSERT_TRUE(q->OpenAt(tmp.path()).ok());
  q->SetBatchSize(3);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(q->Enqueue(Ev(i)).ok());  // one batch of 3 sealed
  q->DiskTick();
  EXPECT_EQ(q->Disk().Len(), 0);
  EXPECT_EQ(q->InMemory(), 1);
  EXPECT_GE(q->UnsavedEvents(), 3);  // the flush task may have tried as well
  EXPECT_EQ(q->DroppedEvents(), 0);
  EXPECT_FALSE(q->Sync().ok());
  EXPECT_EQ(q->Dequeue()->events(2).event_id(), "ev-2");
}

// What the disk holds when the process is killed: every batch that was due
// for the disk, with none of the sealed ones missing.
TEST(UploadQueue, SealedBatchesSurviveBeingKilled) {
  test_support::TempDir tmp;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    auto q = UploadQueue::Make({WithDiskWriteBound(std::chrono::milliseconds(0))});
    if (!q.ok() || !(*q)->OpenAt(tmp.path()).ok()) _exit(1);
    (*q)->SetBatchSize(10);
    for (int i = 0; i <= 30; ++i) (void)(*q)->Enqueue(Ev(i));  // three sealed batches
    (*q)->DiskTick();
    (void)!::write(ready[1], "x", 1);
    ::pause();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  auto q = Make();
  ASSERT_TRUE(q->OpenAt(tmp.path()).ok());
  int next = 0;
  for (auto batch = q->Dequeue(); batch.ok(); batch = q->Dequeue()) {
    for (const auto& e : batch->events()) EXPECT_EQ(e.event_id(), "ev-" + std::to_string(next++));
  }
  EXPECT_EQ(next, 30);
}

// An engine report is on disk when Enqueue returns, kept apart from the
// batches, and still there after a restart.
TEST(UploadQueue, ReportsAreStoredBeforeEnqueueReturns) {
  test_support::TempDir tmp;
  EndpointEvent report = Ev(0);
  report.set_event_type(kZoralReportEventType);
  report.set_parent_event_id("[{\"report\": 1}]");
  {
    auto q = Make();
    EXPECT_FALSE(q->Enqueue(report).ok()) << "not open: nowhere to keep it";
    ASSERT_TRUE(q->OpenAt(tmp.path()).ok());
    ASSERT_TRUE(q->Enqueue(report).ok());
    EXPECT_EQ(q->Reports().Len(), 1);
    EXPECT_EQ(q->Len(), 0);
  }  // no Close: as after a crash
  auto q = Make();
  ASSERT_TRUE(q->OpenAt(tmp.path()).ok());
  auto stored = q->Reports().Pop();
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(stored->report(), "[{\"report\": 1}]");
  EXPECT_FALSE(stored->has_metadata());
}

}  // namespace
}  // namespace travik
