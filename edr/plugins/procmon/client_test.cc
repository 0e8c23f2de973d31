#include "edr/plugins/procmon/client.h"

#include "edr/plugins/bpf/include/qor_records.h"

#include <bpf/bpf.h>
#include <openssl/sha.h>
#include <fmt/format.h>
#include <bpf/libbpf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <condition_variable>
#include <filesystem>
#include <set>
#include <thread>

#include "tests/support/recording_controller.h"

extern char** environ;

namespace travik::procmon {
namespace {
namespace ep = qor::xdr::endpoint;
using namespace std::chrono_literals;

using test_support::RecordingController;

// The client started as the plugin starts it: filters, clock and task-list
// probes, the scan, the event probes, then its worker.
struct Sensor {
  std::stop_source stop;
  std::unique_ptr<Pool> pool = NewPoolOfWithContext(kDefaultOrderingPoolSize, 100ms, stop.get_token());
  std::shared_ptr<SystemState> state = NewSystemState(ep::HASH_TYPE_256);
  RecordingController sink;
  std::unique_ptr<Client> client;
  WorkPool workers{"procmon_test"};
  std::shared_ptr<Task> task;

  explicit Sensor(uint32_t self_pid = 0, bpf::PathFilterConfig filters = {}) {
    Options o;
    o.Context.OrderingPool = pool.get();
    o.State = state;
    o.SelfPid = self_pid;
    o.Filters = std::move(filters);
    o.WorkingDir = std::filesystem::temp_directory_path();
    auto c = Client::NewClient(std::move(o));
    if (!c.ok()) {
      ADD_FAILURE() << c.error().message();
      return;
    }
    client = std::move(*c);
    client->ConnectToController(&sink);
    if (self_pid) (void)client->Module().FilterSelfPids(self_pid);
    EXPECT_TRUE(client->SetUpFiltering().ok());
    (void)client->Module().EnableEvent(0);
    client->Scanner().Scan();
    auto r = client->Module().AttachProbes();
    EXPECT_TRUE(r.ok()) << r.error().message();
    struct Runner final : Worker {
      explicit Runner(Client* c) : c(c) {}
      OptionalWorkResult DoWork(MessageBus& bus) override { return c->DoWork(bus); }
      std::string Name() const override { return c->Name(); }
      void OnTerminate() override { c->OnTerminate(); }
      Client* c;
    };
    auto t = workers.StartWorker(std::make_shared<Runner>(client.get()));
    EXPECT_TRUE(t.ok());
    if (t) task = *t;
  }
  ~Sensor() {
    if (task) {
      task->Terminate();
      (void)task->Done()->WaitErrorFor(10s);
    }
    if (client) client->Stop();
    workers.Stop();
    stop.request_stop();
  }
};

std::string Sha256Of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d);
  std::string hex;
  for (unsigned char c : d) hex += fmt::format("{:02x}", c);
  return hex;
}

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

pid_t Spawn(std::vector<std::string> argv, std::vector<std::string> env) {
  std::vector<char*> a, e;
  for (auto& s : argv) a.push_back(s.data());
  for (auto& s : env) e.push_back(s.data());
  a.push_back(nullptr);
  e.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, a[0], nullptr, nullptr, a.data(), e.data()), 0);
  return pid;
}

TEST(ProcmonClient, ReportsExecAndExitOfAChild) {
  Sensor s;
  ASSERT_TRUE(s.client);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char* argv[] = {(char*)"/bin/sh", (char*)"-c", (char*)"exit 7", (char*)"travik-marker", nullptr};
    char* envp[] = {(char*)"TRAVIK_PROBE=exec-test", nullptr};
    execve("/bin/sh", argv, envp);
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_EQ(WEXITSTATUS(status), 7);

  auto is_exec = [&](const ep::Event& e) {
    return e.event_type() == kProcessExec && e.data().process_exec().target().process_id() == child;
  };
  auto is_exit = [&](const ep::Event& e) { return e.event_type() == kProcessExit && e.process().process_id() == child; };
  ASSERT_TRUE(s.sink.WaitFor([&](const auto& evs) {
    return std::any_of(evs.begin(), evs.end(), is_exec) && std::any_of(evs.begin(), evs.end(), is_exit);
  })) << "no exec/exit event for pid " << child;

  for (const auto& e : s.sink.Events()) {
    if (is_exec(e)) {
      const auto& t = e.data().process_exec().target();
      EXPECT_EQ(t.parent_process_id(), getpid());
      EXPECT_EQ(e.process().process_id(), getpid());  // the forking image
      const std::string sh = std::filesystem::canonical("/bin/sh").string();
      EXPECT_EQ(t.image().file().path(), sh);
      // The image digest and the parent come from the host state model.
      EXPECT_EQ(t.image().hash().algorithm(), ep::HASH_TYPE_256);
      EXPECT_EQ(Lower(t.image().hash().data()), Sha256Of(sh));
      auto me = s.state->GetProcessByPid(getpid(), 0);
      ASSERT_TRUE(me.ok()) << "the test process is not in the state model";
      EXPECT_FALSE(t.process_uuid().empty());
      EXPECT_EQ(t.parent_process_uuid(), (*me)->EndpointProcess().process_uuid());
      EXPECT_EQ(e.process().process_uuid(), (*me)->EndpointProcess().process_uuid());
      EXPECT_EQ(t.user().identifier(), static_cast<int32_t>(getuid()));
      EXPECT_EQ(t.cmdline(), "/bin/sh -c exit 7 travik-marker ");
      EXPECT_EQ(t.environment(), "TRAVIK_PROBE=exec-test ");
    }
    if (is_exit(e)) {
      EXPECT_EQ(e.data().process_exit().exit_code(), 7);
      EXPECT_EQ(e.process().cmdline(), "/bin/sh -c exit 7 travik-marker ");
    }
    if (e.event_type() == kProcessExec) {
      EXPECT_NE(e.data().process_exec().target().process_id(), 0);
    }
  }
  EXPECT_GE(s.client->Stats().NForks.load(), 1);
  EXPECT_EQ(s.client->LostRecords(), 0u);
}

TEST(ProcmonClient, IgnoredImagesAreDroppedInTheKernel) {
  bpf::PathFilterConfig filters;
  const std::string ignored = std::filesystem::canonical("/bin/true").string();
  filters.Rules.Ignore.push_back({ignored, {"exec"}, false, false});
  Sensor s(0, filters);
  ASSERT_TRUE(s.client);
  pid_t quiet = Spawn({"/bin/true"}, {});
  waitpid(quiet, nullptr, 0);
  pid_t seen = Spawn({"/bin/sh", "-c", "exit 0"}, {});
  waitpid(seen, nullptr, 0);
  auto exec_of = [](pid_t pid) {
    return [pid](const ep::Event& e) {
      return e.event_type() == kProcessExec && e.data().process_exec().target().process_id() == pid;
    };
  };
  ASSERT_TRUE(s.sink.WaitFor([&](const auto& evs) { return std::any_of(evs.begin(), evs.end(), exec_of(seen)); }));
  auto evs = s.sink.Events();
  EXPECT_EQ(std::count_if(evs.begin(), evs.end(), exec_of(quiet)), 0) << ignored << " was reported";
}

// A thread other than the leader executes: the old leader's exit in the
// kernel is part of the exec, not the end of the process.
TEST(ProcmonClient, ExecFromAThreadReportsOneExit) {
  Sensor s;
  ASSERT_TRUE(s.client);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::thread t([] {
      char* argv[] = {(char*)"/bin/sh", (char*)"-c", (char*)"exit 3", nullptr};
      char* envp[] = {nullptr};
      execve("/bin/sh", argv, envp);
      _exit(127);
    });
    t.join();
    _exit(126);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_EQ(WEXITSTATUS(status), 3);
  auto is_exit = [&](const ep::Event& e) { return e.event_type() == kProcessExit && e.process().process_id() == child; };
  ASSERT_TRUE(s.sink.WaitFor([&](const auto& evs) { return std::any_of(evs.begin(), evs.end(), is_exit); }));
  // Whatever else is on its way has reached the sink after a flush period.
  std::this_thread::sleep_for(500ms);
  auto evs = s.sink.Events();
  ASSERT_EQ(std::count_if(evs.begin(), evs.end(), is_exit), 1);
  for (const auto& e : evs) {
    if (!is_exit(e)) continue;
    EXPECT_EQ(e.data().process_exit().exit_code(), 3);
  }
}

// The time base is re-measured in the kernel when a record's time is off by
// more than five seconds, and left alone otherwise.
TEST(Timekeeper, RemeasuresTheBaseOnlyForARealSkew) {
  struct Case {
    const char* name;
    int64_t base_error_s, record_age_s;
    bool fixed;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"record 4 s old", -60, -4, false},
           {"record 6 s old", -60, -6, true},
           {"record from the future", 60, 1, true},
           {"base within 5 s of the boot offset", -3, -7, false},
       }) {
    Sensor s;
    ASSERT_TRUE(s.client) << c.name;
    const int64_t truth = bpf::BootOffsetNs();
    bpf::MonotonicTimeBase.store(static_cast<uint64_t>(truth + c.base_error_s * 1000000000LL));
    timespec mono{};
    clock_gettime(CLOCK_MONOTONIC, &mono);
    // A record whose wall time (base + CTime) lies `age` from now.
    qor_event_header h{};
    h.magic = QOR_BPF_MAGIC;
    h.ctime = static_cast<uint64_t>(mono.tv_sec * 1000000000LL + mono.tv_nsec +
                                    (c.record_age_s - c.base_error_s) * 1000000000LL);
    bpf::RawBPFEvent e{std::string(reinterpret_cast<const char*>(&h), sizeof(h))};
    s.client->Timekeeper().CheckEventTime(e);
    const int64_t now_error = static_cast<int64_t>(bpf::MonotonicTimeBase.load()) - bpf::BootOffsetNs();
    if (c.fixed) EXPECT_LT(std::llabs(now_error), 1000000000LL) << c.name;
    else EXPECT_NEAR(static_cast<double>(now_error), c.base_error_s * 1e9, 1e9) << c.name;
  }
}

TEST(Timekeeper, ClockRecordEqualToTheBaseChangesNothing) {
  Sensor s;
  ASSERT_TRUE(s.client);
  const uint64_t base = bpf::MonotonicTimeBase.load();
  qor_clock_event rec{};
  rec.header.magic = QOR_BPF_MAGIC;
  rec.header.ctime = 1000;
  rec.wallclock_time = base + 1000;
  auto r = s.client->Timekeeper().onClockEvent(std::string_view(reinterpret_cast<const char*>(&rec), sizeof(rec)));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "Clock was not updated");
  EXPECT_EQ(bpf::MonotonicTimeBase.load(), base);
}

TEST(ProcmonClient, EveryExecOfABurstIsReported) {
  Sensor s;
  ASSERT_TRUE(s.client);
  constexpr int kBurst = 20000;
  std::set<int32_t> started;
  for (int i = 0; i < kBurst; ++i) {
    pid_t pid = Spawn({"/bin/true"}, {});
    started.insert(pid);
    waitpid(pid, nullptr, 0);
  }
  auto count = [&](const std::vector<ep::Event>& evs) {
    std::set<int32_t> seen;
    for (const auto& e : evs)
      if (e.event_type() == kProcessExec && started.count(e.data().process_exec().target().process_id()))
        seen.insert(e.data().process_exec().target().process_id());
    return seen.size();
  };
  s.sink.WaitFor([&](const auto& evs) { return count(evs) == started.size(); }, 120s);
  EXPECT_EQ(count(s.sink.Events()), started.size());
  EXPECT_EQ(s.client->LostRecords(), 0u);
}

TEST(ProcmonClient, ReportsWritableExecutableMappingsAndProtectionChanges) {
  Sensor s;
  ASSERT_TRUE(s.client);
  auto path = std::filesystem::temp_directory_path() / ("procmon_map_" + std::to_string(getpid()) + ".bin");
  {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 8192), 0);
    close(fd);
  }
  int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  void* wx = mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE, fd, 0);
  ASSERT_NE(wx, MAP_FAILED);
  void* anon = mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(anon, MAP_FAILED);
  void* ro = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, fd, 4096);
  ASSERT_NE(ro, MAP_FAILED);
  ASSERT_EQ(mprotect(ro, 4096, PROT_READ | PROT_EXEC), 0);

  auto mine = [&](const ep::Event& e) { return e.process().process_id() == getpid(); };
  ASSERT_TRUE(s.sink.WaitFor([&](const auto& evs) {
    bool m = false, p = false;
    for (const auto& e : evs) {
      m |= mine(e) && e.event_type() == kProcessMmap && e.data().process_mmap().address() == (int64_t)(uintptr_t)wx;
      p |= mine(e) && e.event_type() == kProcessMprotect && e.data().process_mprotect().address() == (int64_t)(uintptr_t)ro;
    }
    return m && p;
  })) << [&] {
    std::string seen;
    for (const auto& e : s.sink.Events())
      if (mine(e)) seen += std::to_string(e.event_type()) + " " + e.data().ShortDebugString().substr(0, 200) + "\n";
    return seen;
  }();
  for (const auto& e : s.sink.Events()) {
    if (!mine(e)) continue;
    if (e.event_type() == kProcessMmap) {
      const auto& m = e.data().process_mmap();
      EXPECT_NE(m.address(), (int64_t)(uintptr_t)anon) << "anonymous mapping reported";
      if (m.address() != (int64_t)(uintptr_t)wx) continue;
      EXPECT_EQ(m.source().path(), path.string());
      EXPECT_TRUE(m.protection().write());
      EXPECT_TRUE(m.protection().execute());
      EXPECT_EQ(m.length(), 4096);
      EXPECT_TRUE(m.flags().linux().private_());
    }
    if (e.event_type() == kProcessMprotect && e.data().process_mprotect().address() == (int64_t)(uintptr_t)ro) {
      const auto& p = e.data().process_mprotect();
      EXPECT_EQ(p.source().path(), path.string());
      EXPECT_TRUE(p.protection().execute());
      EXPECT_FALSE(p.old_protection().execute());
    }
  }
  munmap(wx, 4096), munmap(anon, 4096), munmap(ro, 4096);
  close(fd);
  std::filesystem::remove(path);
}

TEST(ProcmonClient, SelfFilterDropsOurDescendants) {
  Sensor s(getpid());
  ASSERT_TRUE(s.client);
  pid_t child = Spawn({"/bin/true"}, {});
  waitpid(child, nullptr, 0);
  // A marker from outside our tree would need another agent; instead, wait
  // for a while bounded by the pool's flush and check nothing of ours came.
  s.sink.WaitFor([](const auto&) { return false; }, std::chrono::seconds(2));
  for (const auto& e : s.sink.Events()) {
    if (e.event_type() == kProcessExec) {
      EXPECT_NE(e.data().process_exec().target().process_id(), child);
    }
  }
}

// The ids of live kernel programs (or maps) with their names.
std::map<uint32_t, std::string> KernelObjects(bool programs) {
  std::map<uint32_t, std::string> out;
  uint32_t id = 0;
  while ((programs ? bpf_prog_get_next_id(id, &id) : bpf_map_get_next_id(id, &id)) == 0) {
    int fd = programs ? bpf_prog_get_fd_by_id(id) : bpf_map_get_fd_by_id(id);
    if (fd < 0) continue;
    if (programs) {
      bpf_prog_info info{};
      uint32_t len = sizeof(info);
      if (bpf_obj_get_info_by_fd(fd, &info, &len) == 0) out[id] = info.name;
    } else {
      bpf_map_info info{};
      uint32_t len = sizeof(info);
      if (bpf_obj_get_info_by_fd(fd, &info, &len) == 0) out[id] = info.name;
    }
    close(fd);
  }
  return out;
}

uint32_t IdOf(int fd) {
  bpf_prog_info info{};  // id is the first member of both info records
  uint32_t len = sizeof(info);
  return bpf_obj_get_info_by_fd(fd, &info, &len) == 0 ? info.id : 0;
}

TEST(ProcmonClient, StopLeavesNothingInTheKernel) {
  std::map<uint32_t, std::string> ours;  // programs and maps of the sensor, by id
  {
    Sensor s;
    ASSERT_TRUE(s.client);
    auto live = KernelObjects(true);
    bpf_program* p;
    bpf_object__for_each_program(p, s.client->Module().Module()) {
      if (bpf_program__fd(p) < 0) continue;
      uint32_t id = IdOf(bpf_program__fd(p));
      ours[id] = bpf_program__name(p);
      EXPECT_EQ(live[id], std::string(bpf_program__name(p)).substr(0, 15));
    }
    bpf_map* m;
    bpf_object__for_each_map(m, s.client->Module().Module()) ours[IdOf(bpf_map__fd(m))] = bpf_map__name(m);
  }
  ASSERT_GT(ours.size(), 20u);
  // Freed objects leave the kernel's tables asynchronously (RCU); poll briefly.
  std::vector<std::string> left;
  for (int i = 0; i < 50; ++i) {
    left.clear();
    auto progs = KernelObjects(true), maps = KernelObjects(false);
    for (const auto& [id, name] : ours)
      if (progs.count(id) || maps.count(id)) left.push_back(name);
    if (left.empty()) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(left.empty()) << left.front();
}

TEST(ProcmonObject, VerifierAcceptsEveryProgramVariant) {
  bpf::SetBpfLoggers(false);
  auto bytes = EmbeddedObject();
  LIBBPF_OPTS(bpf_object_open_opts, opts, .object_name = "procmon_mod");
  bpf_object* obj = bpf_object__open_mem(bytes.data(), bytes.size(), &opts);
  ASSERT_NE(obj, nullptr);
  int n = 0;
  bpf_program* p;
  bpf_object__for_each_program(p, obj) {
    bpf_program__set_autoload(p, true);
    ++n;
  }
  EXPECT_EQ(bpf_object__load(obj), 0);
  int kprobes = 0;
  bpf_object__for_each_program(p, obj) {
    EXPECT_GE(bpf_program__fd(p), 0) << bpf_program__name(p);
    kprobes += bpf_program__type(p) == BPF_PROG_TYPE_KPROBE;
  }
  EXPECT_GT(kprobes, 20);
  bpf_object__close(obj);
}

TEST(NewMmapFlags, PrivateAnonymous) {
  auto f = newMmapFlags(0x22).linux();
  EXPECT_TRUE(f.private_() && f.anon() && f.anonymous() && f.shared_validate() && f.huge_mask() && f.huge_shift());
  EXPECT_FALSE(f.shared() || f.fixed() || f.executable() || f.stack());
}

}  // namespace
}  // namespace travik::procmon
