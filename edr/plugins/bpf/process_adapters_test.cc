#include "edr/plugins/bpf/process_adapters.h"

#include <gtest/gtest.h>

#include <cstring>

namespace travik::bpf {
namespace {

std::string ExecRecord(std::string_view argv, uint32_t mode = 0100755) {
  std::string bytes(sizeof(qor_exec_event), '\0');
  auto* e = reinterpret_cast<qor_exec_event*>(bytes.data());
  e->header.magic = QOR_BPF_MAGIC;
  e->header.task.tgid = 42;
  e->header.task.pid = 43;
  e->header.task.creds.uid = 1000;
  e->header.task.creds.euid = 0;
  std::memcpy(e->header.task.comm, "sixteen-bytes-ab", 16);
  e->header.task.comm_size = 16;
  e->args.argv_size = argv.size();
  std::memcpy(e->args.argv, argv.data(), argv.size());
  e->args.image.mode = mode;
  std::strcpy(e->args.image.path, "/usr/bin/ls");
  return bytes;
}

TEST(ProcessExecAdapter, JoinsArgumentArea) {
  struct Case { std::string_view raw, cli; };
  for (const Case& c : std::initializer_list<Case>{
           {std::string_view("ls\0-l\0", 6), "ls -l "},
           {std::string_view("\0", 1), ""},
           {"", ""},
           {std::string_view("a\xff\0", 3), "a\\u00ff "},
       }) {
    std::string rec = ExecRecord(c.raw);
    ProcessExecAdapter a{RecordView(rec)};
    EXPECT_EQ(a.GetCli(), c.cli);
    EXPECT_EQ(a.GetRawCli(), c.raw);
  }
}

TEST(ProcessExecAdapter, ReadsTaskImageAndCreds) {
  std::string rec = ExecRecord("x", 0104755);
  ProcessExecAdapter a{RecordView(rec)};
  EXPECT_EQ(a.GetPid(), 42);
  EXPECT_EQ(a.GetTid(), 43);
  EXPECT_EQ(a.GetEUid(), 1000);  // the real id
  EXPECT_EQ(a.GetExe(), "/usr/bin/ls");
  EXPECT_TRUE(a.GetCreds().set_uid());
  EXPECT_FALSE(a.GetCreds().set_gid());
}

TEST(ProcessHeaderAdapter, AnswersWithTheCommandName) {
  std::string rec = ExecRecord("x");
  ProcessHeaderAdapter a{RecordView(rec)};
  EXPECT_EQ(a.GetCli(), "sixteen-bytes-ab");  // a full 16-byte name
  EXPECT_EQ(a.GetExe(), "");
  EXPECT_EQ(a.GetEnv(), "");
}

TEST(RecordView, ReadsPastTheEndAsZero) {
  std::string small(8, '\x01');
  RecordView v(small);
  EXPECT_EQ(v.Get<uint64_t>(0), 0x0101010101010101ull);
  EXPECT_EQ(v.Get<uint32_t>(6), 0u);
  EXPECT_EQ(v.Bytes(4, 100).size(), 4u);
  EXPECT_TRUE(v.Bytes(9, 1).empty());
  ProcessExecAdapter a{RecordView("short")};
  EXPECT_EQ(a.GetCli(), "");
}

}  // namespace
}  // namespace travik::bpf
