#include "edr/plugins/procmon/scanner.h"

#include <bpf/bpf.h>
#include <bpf/libbpf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "edr/plugins/bpf/include/qor_records.h"
#include "edr/plugins/procmon/client.h"
#include "tests/support/temp_dir.h"

namespace travik::procmon {
namespace {
namespace ep = qor::xdr::endpoint;
using namespace std::chrono_literals;

TEST(KernelSymbolAddress, TakesTheCoreKernelsSymbolOnly) {
  test_support::TempDir dir;
  struct Case {
    const char* name;
    const char* listing;
    std::optional<uint64_t> address;
    const char* error;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"core symbol", "ffffffff81000000 T _text\nffffffff82a0c940 D init_task\n", 0xffffffff82a0c940ull, ""},
           {"module first", "ffffffffc0001000 d init_task\t[kvm]\nffffffff82a0c940 D init_task\n",
            0xffffffff82a0c940ull, ""},
           {"only in a module", "ffffffffc0001000 d init_task\t[kvm]\n", std::nullopt,
            "symbol init_task not found in "},
           {"hidden pointers", "0000000000000000 D init_task\n", std::nullopt,
            "symbol init_task has no address (kernel pointers hidden)"},
       }) {
    auto path = dir.Write("kallsyms", c.listing);
    auto r = KernelSymbolAddress(path, "init_task");
    if (c.address) {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().message();
      EXPECT_EQ(*r, *c.address) << c.name;
    } else {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error().message().rfind(c.error, 0), 0u) << c.name << ": " << r.error().message();
    }
  }
  EXPECT_FALSE(KernelSymbolAddress(dir.path() / "missing", "init_task").ok());
}

struct Loaded {
  std::stop_source stop;
  std::unique_ptr<Pool> pool = NewPoolOfWithContext(kDefaultOrderingPoolSize, 100ms, stop.get_token());
  std::shared_ptr<SystemState> state = NewSystemState(ep::HASH_TYPE_256);
  std::unique_ptr<Client> client;
  explicit Loaded(std::filesystem::path dir = std::filesystem::temp_directory_path()) {
    Options o;
    o.Context.OrderingPool = pool.get();
    o.State = state;
    o.WorkingDir = std::move(dir);
    auto c = Client::NewClient(std::move(o));
    if (!c.ok()) ADD_FAILURE() << c.error().message();
    else client = std::move(*c);
  }
  ~Loaded() {
    if (client) client->Stop();
    stop.request_stop();
  }
};

std::string TaskListRecord(int n, uint64_t last) {
  qor_tasklist_event e{};
  for (int i = 0; i < n; ++i) e.headers[i].magic = QOR_BPF_MAGIC;
  e.n_tasks = n;
  e.last_task_address = last;
  return std::string(reinterpret_cast<const char*>(&e), sizeof(e));
}

TEST(ProcessScanner, StoresEachStepOnceAndEndsAtTheInitialTask) {
  Loaded l;
  ASSERT_TRUE(l.client);
  auto& s = l.client->Scanner();
  EXPECT_FALSE(s.onDiscoverEvent(TaskListRecord(16, 0x1000)));
  EXPECT_FALSE(s.onDiscoverEvent(TaskListRecord(16, 0x1000)));  // a repeated step
  EXPECT_EQ(s.ScannedRecords(), 1u);
  // A list that ends exactly at a multiple of 16: the last step names the initial task.
  EXPECT_TRUE(s.onDiscoverEvent(TaskListRecord(16, s.InitTask())));
  EXPECT_EQ(s.ScannedRecords(), 2u);
  EXPECT_TRUE(s.Completed());
}

// The links the kernel holds for a program of ours.
int LinksOf(bpf_object* module, const char* program) {
  bpf_program* p = bpf_object__find_program_by_name(module, program);
  if (!p || bpf_program__fd(p) < 0) return 0;
  bpf_prog_info pinfo{};
  uint32_t len = sizeof(pinfo);
  if (bpf_obj_get_info_by_fd(bpf_program__fd(p), &pinfo, &len) != 0) return 0;
  int n = 0;
  uint32_t id = 0;
  while (bpf_link_get_next_id(id, &id) == 0) {
    int fd = bpf_link_get_fd_by_id(id);
    if (fd < 0) continue;
    bpf_link_info info{};
    uint32_t l = sizeof(info);
    if (bpf_obj_get_info_by_fd(fd, &info, &l) == 0 && info.prog_id == pinfo.id) ++n;
    close(fd);
  }
  return n;
}

TEST(ProcessScanner, WalksTheKernelTaskListIntoTheStateModel) {
  Loaded l;
  ASSERT_TRUE(l.client);
  auto& m = l.client->Module();
  (void)m.EnableEvent(0);
  l.client->Scanner().Scan();
  EXPECT_TRUE(l.client->Scanner().Completed());
  EXPECT_FALSE(l.client->Scanner().FellBack());
  EXPECT_GT(l.client->Scanner().Discovered(), 1u);
  // The trigger runs on every chmod of the host: it is gone once the walk ends.
  for (const char* trigger : {"qor_sched_proc_tasklist", "qor_raw_sys_enter_chmod_tasklist"})
    EXPECT_EQ(LinksOf(m.Module(), trigger), 0) << trigger;
  auto me = l.state->GetProcessByPid(getpid(), 0);
  ASSERT_TRUE(me.ok());
  const auto& p = (*me)->EndpointProcess();
  EXPECT_EQ(p.parent_process_id(), getppid());
  EXPECT_EQ(p.image().file().path(), std::filesystem::read_symlink("/proc/self/exe").string());
  EXPECT_NE(p.cmdline().find("edr_procmon_test"), std::string::npos) << p.cmdline();
  EXPECT_FALSE(p.process_uuid().empty());
  EXPECT_TRUE(l.state->GetProcessByPid(1, 0).ok());
}

TEST(ProcessScanner, NoControlFileMeansNoScanAndNoFallback) {
  Loaded l("/nonexistent/procmon-scanner");
  ASSERT_TRUE(l.client);
  (void)l.client->Module().EnableEvent(0);
  l.client->Scanner().Scan();
  EXPECT_FALSE(l.client->Scanner().Completed());
  EXPECT_FALSE(l.client->Scanner().FellBack());
  EXPECT_EQ(l.state->ProcessCount(), 0u);
  EXPECT_EQ(LinksOf(l.client->Module().Module(), "qor_raw_sys_enter_chmod_tasklist"), 0);
}

}  // namespace
}  // namespace travik::procmon
