#include "edr/pipeline/disk_queue.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "edr/pipeline/proto_encoder.h"
#include "qor/xdr/api/solvane_service.pb.h"
#include "tests/support/temp_dir.h"

namespace travik {
namespace {

namespace fs = std::filesystem;
using Batch = qor::xdr::api::UploadEventsRequest;
using Queue = DiskQueue<Batch>;

Batch MakeBatch(const std::string& id, size_t padding = 0) {
  Batch b;
  auto* e = b.add_events();
  e->set_event_id(id);
  e->set_cert_name(std::string(padding, 'x'));
  return b;
}

std::string Id(const Batch& b) { return b.events_size() ? b.events(0).event_id() : ""; }

class RecordingLogger : public DiskQueueLogger {
 public:
  void Log(int level, std::string_view text) override { lines.push_back({level, std::string(text)}); }
  bool Has(int level, std::string_view part) const {
    for (const auto& [l, t] : lines) {
      if (l == level && t.find(part) != std::string::npos) return true;
    }
    return false;
  }
  std::vector<std::pair<int, std::string>> lines;
};

std::unique_ptr<Queue> OpenQueue(const fs::path& dir, std::vector<DiskQueueOption> options = {}) {
  auto q = Queue::Make(dir, std::make_shared<ProtoEncoder<Batch>>(), options);
  EXPECT_TRUE(q.ok());
  auto opened = (*q)->OpenAt(dir);
  EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error().message());
  return std::move(*q);
}

std::string Serialized(const Batch& b) { return b.SerializeAsString(); }

TEST(DiskQueue, FreshDirectoryAndIndices) {
  test_support::TempDir tmp;
  const fs::path dir = tmp.path() / "a" / "evc2";
  auto q = OpenQueue(dir);
  EXPECT_TRUE(fs::exists(dir / "cache.lock"));
  EXPECT_EQ(q->Len(), 0);
  EXPECT_EQ(q->Peek().error().message(), "queue is empty");
  ASSERT_TRUE(q->Push(MakeBatch("one")).ok());
  EXPECT_TRUE(fs::exists(dir / "item_0.dq"));
  EXPECT_EQ(fs::status(dir / "item_0.dq").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // The item file is exactly the encoded message.
  EXPECT_EQ(test_support::ReadAll(dir / "item_0.dq"), Serialized(MakeBatch("one")));
  ASSERT_TRUE(q->Push(MakeBatch("two")).ok());
  EXPECT_EQ(Id(*q->Pop()), "one");
  EXPECT_EQ(Id(*q->Pop()), "two");
  // Empty again: indices restart.
  ASSERT_TRUE(q->Push(MakeBatch("three")).ok());
  EXPECT_TRUE(fs::exists(dir / "item_0.dq"));
}

TEST(DiskQueue, SecondOpenIsRefusedByTheLock) {
  test_support::TempDir tmp;
  auto first = OpenQueue(tmp.path());
  auto second = Queue::Make(tmp.path(), std::make_shared<ProtoEncoder<Batch>>());
  auto opened = (*second)->OpenAt(tmp.path());
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().message(), "fslock is already locked");
  EXPECT_EQ((*second)->Push(MakeBatch("x")).error().message(), "queue is not open");
  ASSERT_TRUE(first->Close().ok());
  EXPECT_TRUE((*second)->OpenAt(tmp.path()).ok());
}

TEST(DiskQueue, GapsAndStrayNamesAtOpen) {
  test_support::TempDir tmp;
  tmp.Write("item_3.dq", Serialized(MakeBatch("three")));
  tmp.Write("item_7.dq", Serialized(MakeBatch("seven")));
  tmp.Write("item_x.dq", "junk");
  tmp.Write("item_007.dq", "junk");
  tmp.Write("item_5.dq.bak", "junk");
  tmp.Write("notes.txt", "ignored");
  tmp.Write("tmp_8.dq", "half a write");
  auto logger = std::make_shared<RecordingLogger>();
  auto q = OpenQueue(tmp.path(), {WithLogger(logger)});
  EXPECT_EQ(q->Len(), 2);
  EXPECT_TRUE(logger->Has(kDqWarn, "item_x.dq"));
  EXPECT_TRUE(logger->Has(kDqWarn, "item_007.dq"));
  EXPECT_FALSE(fs::exists(tmp.path() / "tmp_8.dq"));
  EXPECT_EQ(Id(*q->Pop()), "three");
  EXPECT_EQ(Id(*q->Pop()), "seven");
  EXPECT_EQ(q->Pop().error().message(), "queue is empty");
  ASSERT_TRUE(q->Push(MakeBatch("again")).ok());
  EXPECT_TRUE(fs::exists(tmp.path() / "item_0.dq"));
}

TEST(DiskQueue, NextPushFollowsTheNewest) {
  test_support::TempDir tmp;
  tmp.Write("item_3.dq", Serialized(MakeBatch("three")));
  tmp.Write("item_7.dq", Serialized(MakeBatch("seven")));
  auto q = OpenQueue(tmp.path());
  ASSERT_TRUE(q->Push(MakeBatch("eight")).ok());
  EXPECT_TRUE(fs::exists(tmp.path() / "item_8.dq"));
}

TEST(DiskQueue, UnreadableItemsAreMovedAside) {
  struct Case {
    std::string name;
    bool validate;
  };
  for (const Case& c : {Case{"validated at open", true}, Case{"found at the head", false}}) {
    test_support::TempDir tmp;
    tmp.Write("item_4.dq", Serialized(MakeBatch("four")));
    tmp.Write("item_5.dq", "\xff\xff\xff garbage");
    tmp.Write("item_6.dq", Serialized(MakeBatch("six")));
    auto logger = std::make_shared<RecordingLogger>();
    auto q = OpenQueue(tmp.path(), {WithLogger(logger), InvalidateCache(c.validate)});
    EXPECT_EQ(q->Len(), c.validate ? 2 : 3) << c.name;
    EXPECT_EQ(Id(*q->Pop()), "four") << c.name;
    EXPECT_EQ(Id(*q->Pop()), "six") << c.name;
    EXPECT_TRUE(fs::exists(tmp.path() / "bad_5.dq")) << c.name;
    EXPECT_FALSE(fs::exists(tmp.path() / "item_5.dq")) << c.name;
    EXPECT_EQ(q->Len(), 0) << c.name;
    EXPECT_TRUE(logger->Has(kDqError, "item_5.dq")) << c.name;
  }
}

// Indices restart when the queue runs empty, so an item set aside earlier may
// have the same number: neither overwrites the other.
TEST(DiskQueue, ItemsSetAsideKeepEveryEarlierOne) {
  for (bool validate : {true, false}) {
    test_support::TempDir tmp;
    tmp.Write("bad_0.dq", "first");
    tmp.Write("bad_0.1.dq", "second");
    tmp.Write("item_0.dq", "\xff\xff third");
    auto q = OpenQueue(tmp.path(), {InvalidateCache(validate)});
    EXPECT_EQ(q->Pop().error().message(), "queue is empty");
    EXPECT_EQ(test_support::ReadAll(tmp.path() / "bad_0.dq"), "first");
    EXPECT_EQ(test_support::ReadAll(tmp.path() / "bad_0.1.dq"), "second");
    EXPECT_EQ(test_support::ReadAll(tmp.path() / "bad_0.2.dq"), "\xff\xff third");
    // Set-aside names are never read as items.
    ASSERT_TRUE(q->Push(MakeBatch("next")).ok());
    EXPECT_EQ(Id(*q->Pop()), "next");
  }
}

// A push tells where its item went; removing by that slot removes exactly it,
// and nothing once the index was reused after the queue ran empty.
TEST(DiskQueue, RemovesByTheSlotAPushGave) {
  test_support::TempDir tmp;
  auto q = OpenQueue(tmp.path());
  auto a = q->PushSlot(MakeBatch("a"));
  auto b = q->PushSlot(MakeBatch("b"));
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_TRUE(*q->Remove(*b));
  EXPECT_FALSE(*q->Remove(*b));
  EXPECT_EQ(Id(*q->Pop()), "a");
  auto c = q->PushSlot(MakeBatch("c"));  // index 0 again, in a new run
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->index, a->index);
  EXPECT_FALSE(*q->Remove(*a));
  EXPECT_EQ(q->Len(), 1);
  EXPECT_TRUE(*q->Remove(*c));
  EXPECT_EQ(q->Len(), 0);
}

TEST(DiskQueue, SizeLimitRotatesOldest) {
  test_support::TempDir tmp;
  const Batch a = MakeBatch("a", 30), b = MakeBatch("b", 30), c = MakeBatch("c", 20);
  const uint64_t limit = Serialized(a).size() + Serialized(b).size() + Serialized(c).size() - 1;
  auto q = OpenQueue(tmp.path(), {LimitSize(limit)});
  ASSERT_TRUE(q->Push(a).ok());
  ASSERT_TRUE(q->Push(b).ok());
  ASSERT_TRUE(q->Push(c).ok());
  EXPECT_EQ(q->Len(), 2);
  EXPECT_EQ(q->SizeBytes(), Serialized(b).size() + Serialized(c).size());
  EXPECT_EQ(Id(*q->Pop()), "b");
}

TEST(DiskQueue, OversizeItemIsRefusedBeforeAnythingIsDropped) {
  test_support::TempDir tmp;
  auto q = OpenQueue(tmp.path(), {LimitSize(100)});
  ASSERT_TRUE(q->Push(MakeBatch("small")).ok());
  auto pushed = q->Push(MakeBatch("huge", 200));
  ASSERT_FALSE(pushed.ok());
  EXPECT_NE(pushed.error().message().find("exceeds the queue's size limit of 100 bytes"), std::string::npos);
  EXPECT_EQ(q->Len(), 1);
  EXPECT_EQ(Id(*q->Pop()), "small");
}

TEST(DiskQueue, PicksPopAndReleaseOnce) {
  test_support::TempDir tmp;
  auto q = OpenQueue(tmp.path());
  ASSERT_TRUE(q->Push(MakeBatch("one")).ok());
  for (bool weak : {false, true}) {
    auto pick = weak ? q->PeekWeak() : q->Peek();
    ASSERT_TRUE(pick.ok());
    EXPECT_EQ(Id(*(*pick)->Release()), "one");
    EXPECT_EQ((*pick)->Release().error().message(), "item already released or popped");
    EXPECT_EQ((*pick)->Pop().error().message(), "item already released or popped");
  }
  auto pick = q->Peek();
  EXPECT_EQ(Id(*(*pick)->Pop()), "one");
  EXPECT_EQ((*pick)->Pop().error().message(), "item already released or popped");
  EXPECT_EQ(q->Len(), 0);
}

TEST(DiskQueue, StalePickNeverRemovesANewerItemWithTheSameIndex) {
  test_support::TempDir tmp;
  auto q = OpenQueue(tmp.path(), {LimitSize(Serialized(MakeBatch("a", 10)).size())});
  ASSERT_TRUE(q->Push(MakeBatch("a", 10)).ok());
  auto pick = q->PeekWeak();
  ASSERT_TRUE(pick.ok());
  // Popped behind the pick's back; the queue restarts at index 0.
  EXPECT_EQ(Id(*q->Pop()), "a");
  ASSERT_TRUE(q->Push(MakeBatch("b", 10)).ok());
  EXPECT_EQ((*pick)->Index(), 0);
  EXPECT_EQ(Id(*(*pick)->Pop()), "a");
  EXPECT_EQ(q->Len(), 1);
  EXPECT_EQ(Id(*q->Pop()), "b");
}

TEST(DiskQueue, WeakPickOfRotatedItemChangesNothing) {
  test_support::TempDir tmp;
  const size_t one = Serialized(MakeBatch("a", 10)).size();
  auto q = OpenQueue(tmp.path(), {LimitSize(2 * one)});
  ASSERT_TRUE(q->Push(MakeBatch("a", 10)).ok());
  ASSERT_TRUE(q->Push(MakeBatch("b", 10)).ok());
  auto pick = q->PeekWeak();
  ASSERT_TRUE(q->Push(MakeBatch("c", 10)).ok());  // rotates "a" out
  EXPECT_EQ(Id(*(*pick)->Pop()), "a");
  EXPECT_EQ(q->Len(), 2);
  EXPECT_EQ(Id(*q->Pop()), "b");
}

TEST(DiskQueue, ManyAtOnce) {
  test_support::TempDir tmp;
  auto q = OpenQueue(tmp.path());
  ASSERT_TRUE(q->EnqueueMany({MakeBatch("1"), MakeBatch("2"), MakeBatch("3")}).ok());
  auto items = q->DequeueMany(5);
  ASSERT_TRUE(items.ok());
  ASSERT_EQ(items->size(), 3u);
  EXPECT_EQ(Id((*items)[2]), "3");
  EXPECT_TRUE(q->DequeueAll()->empty());
}

// A child process pushes items as fast as it can and reports each push that
// returned; it is killed at a random moment. Whatever was acknowledged must be
// there, whole, after reopening; nothing half-written may ever show up.
TEST(DiskQueue, SurvivesBeingKilledWhilePushing) {
  test_support::TempDir tmp;
  const fs::path dir = tmp.path() / "evc2";
  std::mt19937 rng(12345);
  std::set<int> expected;  // acknowledged and not popped
  int next = 0;
  constexpr size_t kPadding = 20000;
  for (int round = 0; round < 40; ++round) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const int start = next;
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      auto q = Queue::Make(dir, std::make_shared<ProtoEncoder<Batch>>());
      if (!q.ok() || !(*q)->OpenAt(dir).ok()) ::_exit(2);
      for (int i = start;; ++i) {
        if (!(*q)->Push(MakeBatch(std::to_string(i), kPadding)).ok()) ::_exit(3);
        if (::write(fds[1], &i, sizeof i) != sizeof i) ::_exit(4);
      }
    }
    ::close(fds[1]);
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended on its own: " << status;
    int acked = 0;
    while (::read(fds[0], &acked, sizeof acked) == sizeof acked) {
      expected.insert(acked);
      next = acked + 1;
    }
    ::close(fds[0]);

    auto q = OpenQueue(dir, {InvalidateCache(true)});
    for (const auto& entry : fs::directory_iterator(dir)) {
      EXPECT_FALSE(entry.path().filename().string().starts_with("bad_")) << entry.path();
    }
    // Read everything without removing it, then pop a few.
    std::vector<int> present;
    while (true) {
      auto item = q->Pop();
      if (!item.ok()) {
        ASSERT_EQ(item.error().message(), "queue is empty");
        break;
      }
      ASSERT_EQ(item->events_size(), 1);
      ASSERT_EQ(item->events(0).cert_name().size(), kPadding) << "half-written item read back";
      present.push_back(std::stoi(Id(*item)));
    }
    ASSERT_TRUE(std::is_sorted(present.begin(), present.end()));
    for (int id : expected) {
      ASSERT_TRUE(std::binary_search(present.begin(), present.end(), id)) << "lost acknowledged item " << id;
    }
    // An item written but not yet acknowledged may be there too; keep it.
    if (!present.empty() && present.back() >= next) {
      expected.insert(present.back());
      next = present.back() + 1;
    }
    // Push back all but the oldest few so the next round starts non-empty.
    std::set<int> kept;
    for (size_t i = present.size() / 3; i < present.size(); ++i) {
      ASSERT_TRUE(q->Push(MakeBatch(std::to_string(present[i]), kPadding)).ok());
      kept.insert(present[i]);
    }
    expected = kept;
    ASSERT_TRUE(q->Close().ok());
  }
}

}  // namespace
}  // namespace travik
