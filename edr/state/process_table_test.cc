#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <thread>

#include "edr/state/system_state.h"
#include "edr/state/test_process_info.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace travik::state {
namespace {

using testing::FakeProcessInfo;
namespace pb = qor::xdr::endpoint;
using namespace std::chrono_literals;

constexpr const char* kBootId = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";

// A state over an empty fixture /proc, so only the test's facts count.
struct FixtureState {
  test_support::TempDir dir{"state-proc"};
  std::shared_ptr<SystemState> state;
  explicit FixtureState(size_t table_size = 8192, std::chrono::milliseconds delay = 3000ms) {
    StateOptions o;
    o.paths.proc = dir.path();
    o.paths.passwd = dir.Write("passwd", "root:x:0:0:root:/root:/bin/sh\n");
    o.boot_id = kBootId;
    o.table_size = table_size;
    o.removal_delay = delay;
    state = NewSystemState(pb::HASH_TYPE_256, o);
  }
};

FakeProcessInfo Info(int32_t pid, int32_t ppid, uint64_t exec_id = 0, int64_t start = 1700000000) {
  FakeProcessInfo i;
  i.pid = pid, i.ppid = ppid, i.exec_id = exec_id;
  i.created = TimePoint(std::chrono::seconds(start));
  i.cli = "prog " + std::to_string(pid);
  return i;
}

// A child that sleeps until killed; reaped on destruction.
struct Child {
  pid_t pid = -1;
  Child() {
    char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("300"), nullptr};
    EXPECT_EQ(posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ), 0);
  }
  ~Child() {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
};

TEST(ProcessUuid, MatchesTheNameBasedUuidOfBootIdPidStartAndExecId) {
  FixtureState f;
  struct Case { int64_t start; int64_t extra_ns; std::string uuid; };
  for (const Case& c : std::initializer_list<Case>{
           {1700000000, 0, "F57BC124-80F8-5479-BF37-402E2F9FA24A"},
           {1700000000, 999'000'000, "F57BC124-80F8-5479-BF37-402E2F9FA24A"},  // nanoseconds do not count
       }) {
    FakeProcessInfo i = Info(1234, 1, 5, c.start);
    i.created += std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(c.extra_ns));
    EXPECT_EQ(f.state->GenerateProcessUuid(i), c.uuid) << c.start << "+" << c.extra_ns;
  }
  EXPECT_NE(f.state->GenerateProcessUuid(Info(1234, 1, 5, 1700000001)), "F57BC124-80F8-5479-BF37-402E2F9FA24A");
}

TEST(ProcessTable, BuildsThisProcessAndItsParentsFromTheRealHost) {
  auto state = NewSystemState(pb::HASH_TYPE_256);
  auto self = state->GetProcessByPid(getpid(), OptionCreate);
  ASSERT_TRUE(self.ok());
  const pb::Process& m = (*self)->EndpointProcess();
  EXPECT_EQ(m.process_id(), getpid());
  EXPECT_EQ(m.parent_process_id(), getppid());
  EXPECT_EQ(m.image().file().path(), std::filesystem::read_symlink("/proc/self/exe").string());
  EXPECT_TRUE(m.image().has_hash());
  EXPECT_NE(m.cmdline().find("edr_state_test"), std::string::npos);
  EXPECT_EQ(m.user().identifier(), static_cast<int32_t>(geteuid()));
  EXPECT_EQ(m.process_uuid().size(), 36u);
  EXPECT_TRUE(m.linux().has_creds());
  EXPECT_FALSE(m.linux().ns_changed().net());
  // The parent chain ends at the root record of pid 0, which has no UUID.
  ProcessRef p = *self;
  int hops = 0;
  while (p->ParentLink()) p = p->ParentLink(), ++hops;
  EXPECT_EQ(p->EndpointProcess().process_id(), 0);
  EXPECT_TRUE(p->EndpointProcess().process_uuid().empty());
  EXPECT_GE(hops, 1);
  EXPECT_EQ((*self)->ParentLink()->EndpointProcess().process_uuid(), m.parent_process_uuid());
}

TEST(ProcessTable, AChildLinksToItsParentRecord) {
  auto state = NewSystemState(pb::HASH_TYPE_256);
  Child child;
  auto self = state->GetProcessByPid(getpid(), OptionCreate);
  auto rec = state->GetProcessByPid(child.pid, OptionCreate);
  ASSERT_TRUE(rec.ok() && self.ok());
  EXPECT_EQ((*rec)->ParentLink(), *self);
  EXPECT_EQ((*rec)->EndpointProcess().parent_process_uuid(), (*self)->EndpointProcess().process_uuid());
  EXPECT_NE((*rec)->EndpointProcess().process_uuid(), (*self)->EndpointProcess().process_uuid());
  EXPECT_EQ((*rec)->EndpointProcess().cmdline(), "sleep 300");
}

TEST(ProcessTable, OptionsDecideCreateRefreshAndReplace) {
  FixtureState f;
  auto& s = *f.state;
  EXPECT_EQ(s.GetProcess(Info(10, 0), 0), nullptr);
  EXPECT_EQ(s.GetProcessByPid(10, 0).error().message(), "process with pid 10 does not exist");
  ProcessRef first = s.GetProcess(Info(10, 0, 0), OptionCreate);
  ASSERT_NE(first, nullptr);
  // Known pid: options of GetProcessByPid are not consulted.
  EXPECT_EQ(*s.GetProcessByPid(10, 242), first);
  // 242 on a known pid only updates the exec id.
  FakeProcessInfo again = Info(10, 0, 77);
  again.cli = "other";
  EXPECT_EQ(s.GetProcess(again, 242), first);
  EXPECT_EQ(first->SelfExecId.load(), 77u);
  EXPECT_EQ(first->EndpointProcess().cmdline(), "prog 10");
  // Replace with identity kept: new facts, old UUID and pid.
  ProcessRef replaced = s.GetProcess(again, OptionReplace | OptionKeepIdentity | OptionKeepParent);
  EXPECT_NE(replaced, first);
  EXPECT_EQ(replaced->EndpointProcess().cmdline(), "other");
  EXPECT_EQ(replaced->EndpointProcess().process_uuid(), first->EndpointProcess().process_uuid());
  EXPECT_EQ(*s.GetProcessByPid(10, 0), replaced);
}

TEST(ProcessTable, SameNonzeroExecIdSharesUuidAndGroup) {
  FixtureState f;
  auto& s = *f.state;
  ProcessRef parent = s.GetProcess(Info(20, 0, 9), OptionCreate);
  ProcessRef child = s.GetProcess(Info(21, 20, 9), OptionCreate);
  EXPECT_EQ(child->EndpointProcess().process_uuid(), parent->EndpointProcess().process_uuid());
  EXPECT_EQ(parent->Group()->Count.load(), 2);
  ASSERT_TRUE(s.DeleteProcessByPidSync(21).ok());
  EXPECT_FALSE(parent->HasFinished());
  // Exec id 0 never matches.
  ProcessRef a = s.GetProcess(Info(30, 0, 0), OptionCreate);
  ProcessRef b = s.GetProcess(Info(31, 30, 0), OptionCreate);
  EXPECT_NE(a->EndpointProcess().process_uuid(), b->EndpointProcess().process_uuid());
}

TEST(ProcessTable, ForkCopiesShareFilesAndJoinTheGroup) {
  FixtureState f;
  auto& s = *f.state;
  test_support::TempDir dir;
  auto path = dir.Write("opened", "x");
  ProcessRef parent = s.GetProcess(Info(40, 0), OptionCreate);
  auto info = StatFileInfoAdapter::OfPath(path.string());
  parent->Mutate().AddOpenedFile(3, &info, nullptr);
  s.GetProcess(Info(41, 0), OptionCreate);  // a stale entry at the child's pid
  ProcessRef copy = s.CloneProcess(41, parent);
  EXPECT_EQ(*s.GetProcessByPid(41, 0), copy);
  EXPECT_EQ(copy->EndpointProcess().process_id(), 41);
  EXPECT_EQ(copy->EndpointProcess().parent_process_id(), 40);
  EXPECT_EQ(copy->EndpointProcess().process_uuid(), parent->EndpointProcess().process_uuid());
  EXPECT_EQ(parent->Group()->Count.load(), 2);
  EXPECT_EQ(copy->LookupOpenedFile(3)->EndpointFile()->path(), path.string());
  copy->Mutate().CloseOpenedFile(3);
  EXPECT_EQ(parent->LookupOpenedFile(3), nullptr);
}

TEST(ProcessTable, ExecMakesANewLogicalProcessUnderItsBase) {
  FixtureState f;
  auto& s = *f.state;
  ProcessRef base = s.GetProcess(Info(50, 0), OptionCreate);
  ProcessRef image = s.MutateOnExec(base, Info(50, 0, 3));
  EXPECT_EQ(image->GetMark(), ProcessMarkExecuted);
  EXPECT_EQ(image->ParentLink(), base);
  EXPECT_EQ(image->EndpointProcess().parent_process_uuid(), base->EndpointProcess().process_uuid());
  EXPECT_EQ(image->Group()->Count.load(), 1);
  EXPECT_EQ(s.Executed(), 1);
  EXPECT_EQ(*s.GetProcessByPid(50, 0), image);
}

TEST(ProcessTable, ExitMarksAtOnceAndRemovesLater) {
  FixtureState f(8192, 20ms);
  auto& s = *f.state;
  ProcessRef rec = s.GetProcess(Info(60, 0), OptionCreate);
  s.DeleteProcessByPid(60);
  s.DeleteProcessByPid(61);  // unknown pid: nothing to mark, nothing to remove
  EXPECT_EQ(rec->GetMark(), ProcessMarkDeleted);
  EXPECT_TRUE(rec->HasFinished());
  for (int i = 0; i < 500 && s.GetProcessByPid(60, 0).ok(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(s.GetProcessByPid(60, 0).ok());
  EXPECT_EQ(s.DeleteProcessByPidSync(0).error().message(), "Got invalid process pid to delete from state: 0");
}

TEST(ProcessTable, EvictedParentsStayReachableFromChildren) {
  FixtureState f(4);
  auto& s = *f.state;
  ProcessRef parent = s.GetProcess(Info(70, 0), OptionCreate);
  ProcessRef child = s.GetProcess(Info(71, 70), OptionCreate);
  for (int pid = 100; pid < 106; ++pid) s.GetProcess(Info(pid, 0), OptionCreate);
  EXPECT_EQ(s.ProcessCount(), 4u);
  EXPECT_FALSE(s.GetProcessByPid(70, 0).ok());
  EXPECT_EQ(*child->Parent(), parent);
}

TEST(ProcessTable, ReleasedRecordsCountAsFinalized) {
  FixtureState f;
  auto& s = *f.state;
  s.GetProcess(Info(80, 0), OptionCreate);
  const int64_t before = s.Finalized();
  ASSERT_TRUE(s.DeleteProcessByPidSync(80).ok());
  EXPECT_EQ(s.Finalized(), before + 1);
  EXPECT_GE(s.Tracked(), 2);  // the record and the root record
}

TEST(ProcessTable, KernelThreadTakesItsCommAsCommandLine) {
  FixtureState f;
  std::filesystem::create_directories(f.dir / "2");
  f.dir.Write("2/comm", "kthreadd\n");
  FakeProcessInfo i = Info(2, 0);
  i.cli.clear();
  ProcessRef rec = f.state->GetProcess(i, OptionCreate);
  EXPECT_EQ(rec->EndpointProcess().cmdline(), "kthreadd\n");
}

TEST(ProcessTable, ACycleOfParentsEndsAtTheRoot) {
  FixtureState f;
  ProcessRef rec = f.state->GetProcess(Info(90, 90), OptionCreate);
  ASSERT_NE(rec->ParentLink(), nullptr);
  EXPECT_EQ(rec->ParentLink()->EndpointProcess().process_id(), 0);
}

TEST(ProcessTable, ReloadBuildsEveryLiveProcess) {
  auto state = NewSystemState(pb::HASH_TYPE_256);
  ProcessRef before = *state->GetProcessByPid(getpid(), OptionCreate);
  ASSERT_TRUE(state->ReloadProcesses().ok());
  auto after = state->GetProcessByPid(getpid(), 0);
  ASSERT_TRUE(after.ok());
  EXPECT_NE(*after, before);
  EXPECT_TRUE(state->GetProcessByPid(0, 0).ok());
  EXPECT_TRUE(state->GetProcessByPid(1, 0).ok());
}

TEST(ProcessTree, ParentsComeBeforeChildrenAndCyclesEnd) {
  FixtureState g;
  g.state->GetProcess(Info(1, 0), OptionCreate);
  g.state->GetProcess(Info(5, 1), OptionCreate);
  g.state->GetProcess(Info(9, 5), OptionCreate);
  auto events = g.state->GetProcessTreeEvents();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].ExecEvent.target().process_id(), 1);
  EXPECT_EQ(events[0].Parent.process_id(), 0);
  EXPECT_EQ(events[1].ExecEvent.target().process_id(), 5);
  EXPECT_EQ(events[1].Parent.process_id(), 1);
  EXPECT_EQ(events[2].ExecEvent.target().process_id(), 9);
  EXPECT_EQ(events[2].ExecEvent.arguments(), "prog 9");
  EXPECT_EQ(events[2].ExecEvent.raw_arguments(), "prog 9");
  // A second exec of pid 9 replaces its own parent at the same pid.
  g.state->MutateOnExec(*g.state->GetProcessByPid(9, 0), Info(9, 5, 4));
  EXPECT_EQ(g.state->GetProcessTreeEvents().size(), 3u);
}

TEST(ProcessTree, NoRootGivesNoEvents) {
  FixtureState f;
  EXPECT_TRUE(f.state->GetProcessTreeEvents().empty());
}

TEST(OpenedFiles, TableOperationsFollowDescriptors) {
  auto state = NewSystemState(pb::HASH_TYPE_256);
  test_support::TempDir dir;
  auto path = dir.Write("held", "content");
  int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ProcessRef self = *state->GetProcessByPid(getpid(), OptionCreate);
  ASSERT_TRUE(self->Mutate().ReloadAllFiles().ok());
  auto entry = self->LookupOpenedFile(fd);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->EndpointFile()->path(), path.string());
  EXPECT_FALSE(entry->IsReadOnly());  // no options known
  EXPECT_FALSE(entry->HashDiffers(nullptr));  // nothing remembered yet
  auto hash = entry->RememberHash(false);
  ASSERT_NE(hash, nullptr);
  pb::Hash other = *hash;
  other.set_algorithm(pb::HASH_TYPE_MD5);
  EXPECT_FALSE(entry->HashDiffers(&other));
  other.set_data("00");
  EXPECT_TRUE(entry->HashDiffers(&other));
  auto m = self->Mutate();
  EXPECT_EQ(m.DupFileDescriptor(9999, 10000), nullptr);
  EXPECT_EQ(self->LookupOpenedFile(10000), nullptr);
  EXPECT_EQ(m.DupFileDescriptor(fd, 10001), entry);
  m.CloseOpenedFile(fd);
  EXPECT_EQ(self->LookupOpenedFile(10001), entry);
  EXPECT_EQ(m.LookupOrAddOpenedFileDescriptor(9998, nullptr), nullptr);  // not open
  EXPECT_EQ(m.LookupOrAddOpenedFileDescriptor(fd, nullptr)->EndpointFile()->path(), path.string());
  auto opts = std::make_shared<pb::FileOpenOptions>();
  opts->set_append(true);
  auto info = StatFileInfoAdapter::OfPath(path.string());
  EXPECT_FALSE(m.AddOpenedFile(5000, &info, opts)->IsReadOnly());
  EXPECT_TRUE(m.AddOpenedFile(5001, &info, std::make_shared<pb::FileOpenOptions>())->IsReadOnly());
  ::close(fd);
}

}  // namespace
}  // namespace travik::state
