#include "ctl/legacy_cache/disk_cache_queue.h"

#include <gtest/gtest.h>

#include <fstream>

#include "ctl/legacy_cache/store_buffer.h"
#include "tests/support/temp_dir.h"

namespace travik::ctl::legacy {
namespace {

namespace fs = std::filesystem;

// One record as an older agent wrote it: length, little-endian, then payload.
std::string Record(std::string_view payload) {
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((payload.size() >> (8 * i)) & 0xff));
  return out + std::string(payload);
}

Encoder<std::string> Bytes() {
  return {[](const std::string& s) -> Result<std::string> { return s; },
          [](const std::string& s) -> Result<std::string> { return s; }};
}

TEST(StoreBuffer, PayloadBytesOfTheWrittenFormat) {
  const std::string def =
      std::string("\x21\x7f\x03\x01\x01\x0bStoreBuffer\x01\xff\x80\x00\x01\x01\x01\x04" "Data\x01\x0a\x00\x00\x00", 34);
  EXPECT_EQ(EncodeStoreBuffer("ab"), def + std::string("\x07\xff\x80\x01\x02" "ab\x00", 8));
  EXPECT_EQ(EncodeStoreBuffer(""), def + std::string("\x03\xff\x80\x00", 4));
  for (int type : {64, 65, 300}) {
    for (const std::string data : {std::string(), std::string("x"), std::string(200, 'y')}) {
      EXPECT_EQ(*DecodeStoreBuffer(EncodeStoreBuffer(data, type)), data) << type;
    }
  }
  EXPECT_EQ(EncodeStoreBuffer("", 65).substr(0, 4), std::string("\x22\xff\x81\x03", 4));
  EXPECT_FALSE(DecodeStoreBuffer(EncodeStoreBuffer("abc").substr(0, 38)));
}

TEST(LegacyQueue, DeletionRecordsTakeTheOldestItems) {
  test_support::TempDir dir;
  fs::create_directories(dir / "evc");
  dir.Write("evc/0000000000001.dque", Record(EncodeStoreBuffer("one")) + Record(EncodeStoreBuffer("two")) +
                                          Record(EncodeStoreBuffer("three")) + Record(""));
  DiskQueue<std::string> q(Bytes());
  ASSERT_TRUE(q.OpenAt(dir / "evc"));
  EXPECT_EQ(q.Len(), 2);
  EXPECT_EQ(q.DequeueAll(), (std::vector<std::string>{"two", "three"}));
  EXPECT_EQ(q.Dequeue().error().message(), "Queue is empty");
}

TEST(LegacyQueue, EmptyDirectoryGetsTheFirstSegmentAndItemsSurviveReopening) {
  test_support::TempDir dir;
  fs::create_directories(dir / "evc");
  {
    DiskQueue<std::string> q(Bytes(), {}, true);
    ASSERT_TRUE(q.OpenAt(dir / "evc"));
    EXPECT_TRUE(fs::exists(dir / "evc/0000000000001.dque"));
    EXPECT_TRUE(fs::exists(dir / "evc/lock.lock"));
    ASSERT_TRUE(q.EnqueueMany({"a", "b", "c"}));
    EXPECT_EQ(*q.Dequeue(), "a");
    ASSERT_TRUE(q.Close());
    EXPECT_EQ(q.Enqueue("d").error().message(), "Queue is not opened");
  }
  DiskQueue<std::string> again(Bytes());
  ASSERT_TRUE(again.OpenAt(dir / "evc"));
  EXPECT_EQ(again.DequeueAll(), (std::vector<std::string>{"b", "c"}));
}

TEST(LegacyQueue, SegmentsRollOverAndExhaustedOnesAreDeleted) {
  test_support::TempDir dir;
  DiskQueueConfig config;
  config.SegmentSize = 4;
  DiskQueue<std::string> q(Bytes(), config, true);
  ASSERT_TRUE(q.OpenAt(dir / "evc"));
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(q.Enqueue(std::to_string(i)));
  EXPECT_TRUE(fs::exists(dir / "evc/0000000000003.dque"));
  EXPECT_EQ(q.Len(), 9);
  auto first = q.DequeueMany(4);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->back(), "3");
  EXPECT_FALSE(fs::exists(dir / "evc/0000000000001.dque"));
  EXPECT_EQ(q.Len(), 5);
  ASSERT_TRUE(q.Close());
  DiskQueue<std::string> again(Bytes(), config);
  ASSERT_TRUE(again.OpenAt(dir / "evc"));
  EXPECT_EQ(again.DequeueAll(), (std::vector<std::string>{"4", "5", "6", "7", "8"}));
  EXPECT_FALSE(fs::exists(dir / "evc/0000000000002.dque"));
  EXPECT_TRUE(fs::exists(dir / "evc/0000000000003.dque")) << "a segment not yet full stays";
}

TEST(LegacyQueue, ALastSegmentTakenWholeStartsTheNextNumber) {
  test_support::TempDir dir;
  DiskQueueConfig config;
  config.SegmentSize = 2;
  DiskQueue<std::string> q(Bytes(), config);
  ASSERT_TRUE(q.OpenAt(dir / "evc"));
  ASSERT_TRUE(q.EnqueueMany({"a", "b"}));
  EXPECT_EQ(q.DequeueAll(), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(fs::exists(dir / "evc/0000000000001.dque"));
  EXPECT_TRUE(fs::exists(dir / "evc/0000000000002.dque"));
  ASSERT_TRUE(q.Enqueue("c"));
  EXPECT_EQ(*q.Dequeue(), "c");
}

TEST(LegacyQueue, DamagedSegmentStartsTheQueueAgainEmpty) {
  test_support::TempDir dir;
  fs::create_directories(dir / "evc");
  dir.Write("evc/0000000000001.dque", Record(EncodeStoreBuffer("one")) + std::string("\x05\x00", 2));
  dir.Write("evc/keep-out", "x");
  DiskQueue<std::string> q(Bytes());
  ASSERT_TRUE(q.OpenAt(dir / "evc"));
  EXPECT_EQ(q.Len(), 0);
  EXPECT_FALSE(fs::exists(dir / "evc/keep-out"));
  EXPECT_TRUE(fs::exists(dir / "evc/0000000000001.dque"));
}

TEST(LegacyQueue, QueueHeldByAnotherOpenerIsNotTouched) {
  test_support::TempDir dir;
  DiskQueue<std::string> holder(Bytes());
  ASSERT_TRUE(holder.OpenAt(dir / "evc"));
  ASSERT_TRUE(holder.Enqueue("kept"));
  DiskQueue<std::string> other(Bytes());
  EXPECT_FALSE(other.OpenAt(dir / "evc"));
  EXPECT_EQ(*holder.Dequeue(), "kept");
}

TEST(LegacyQueue, SizeLimitsOnOpenAndOnEnqueue) {
  test_support::TempDir dir;
  DiskQueueConfig config;
  config.MaxSize = 3;
  {
    DiskQueueConfig roomy = config;
    roomy.MaxSize = 10;
    DiskQueue<std::string> q(Bytes(), roomy, true);
    ASSERT_TRUE(q.OpenAt(dir / "evc"));
    ASSERT_TRUE(q.EnqueueMany({"0", "1", "2", "3"}));
  }
  DiskQueue<std::string> q(Bytes(), config);
  ASSERT_TRUE(q.OpenAt(dir / "evc"));
  EXPECT_EQ(q.Len(), 3);
  auto refused = q.Enqueue("4");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Queue overflow: current size 3, max size 3: Queue is full");
  EXPECT_TRUE(refused.error().Is(ErrQueueOverflow()));
  EXPECT_FALSE(q.EnqueueMany({"5", "6"}));
  EXPECT_EQ(q.DroppedEvents(), 2u);
  EXPECT_EQ(*q.Dequeue(), "1");
}

}  // namespace
}  // namespace travik::ctl::legacy
