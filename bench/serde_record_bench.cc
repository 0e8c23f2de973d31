// Writing and reading a record of 30 fields through the record codec.
#include <benchmark/benchmark.h>

#include "core/serde/record_impl.h"

namespace {

namespace s = ::zoral::serde;

struct Wide {
  std::string event_id, path, image, cmdline, user, group, sha1, md5, domain, ip;
  std::optional<std::string> parent, session, container, cwd, comment;
  std::uint64_t pid = 0, ppid = 0, inode = 0, size = 0, start = 0;
  std::int64_t uid = 0, gid = 0, euid = 0;
  std::uint32_t flags = 0, mode = 0;
  bool is_dir = false, deleted = false, signed_ = false;
  std::optional<std::int64_t> exit_code;
  std::vector<std::string> args;
  static constexpr auto serde = s::record<Wide>("Wide", "zoral::types",
      s::field(&Wide::event_id, "event_id").defaulted(), s::field(&Wide::path, "path").defaulted(),
      s::field(&Wide::image, "image").defaulted(), s::field(&Wide::cmdline, "cmdline").defaulted(),
      s::field(&Wide::user, "user").defaulted(), s::field(&Wide::group, "group").defaulted(),
      s::field(&Wide::sha1, "sha1").defaulted(), s::field(&Wide::md5, "md5").defaulted(),
      s::field(&Wide::domain, "domain").defaulted(), s::field(&Wide::ip, "ip").defaulted(),
      s::field(&Wide::parent, "parent"), s::field(&Wide::session, "session"),
      s::field(&Wide::container, "container"), s::field(&Wide::cwd, "cwd"), s::field(&Wide::comment, "comment"),
      s::field(&Wide::pid, "pid").defaulted(), s::field(&Wide::ppid, "ppid").defaulted(),
      s::field(&Wide::inode, "inode").defaulted(), s::field(&Wide::size, "size").defaulted(),
      s::field(&Wide::start, "start").defaulted(), s::field(&Wide::uid, "uid").defaulted(),
      s::field(&Wide::gid, "gid").defaulted(), s::field(&Wide::euid, "euid").defaulted(),
      s::field(&Wide::flags, "flags").defaulted(), s::field(&Wide::mode, "mode").defaulted(),
      s::field(&Wide::is_dir, "is_dir").defaulted(), s::field(&Wide::deleted, "deleted").defaulted(),
      s::field(&Wide::signed_, "signed").defaulted(), s::field(&Wide::exit_code, "exit_code"),
      s::field(&Wide::args, "args").defaulted());
};

Wide sample() {
  Wide w;
  w.event_id = "7f3a9c2e-1d44-4b8e-9a51-0c6f2e8d1b77";
  w.path = "/usr/lib/systemd/systemd-journald";
  w.image = "/usr/bin/bash";
  w.cmdline = "bash -c \"echo hello | tee /tmp/out.txt\"";
  w.user = "root";
  w.group = "root";
  w.sha1 = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
  w.md5 = "d41d8cd98f00b204e9800998ecf8427e";
  w.domain = "example.internal";
  w.ip = "10.1.2.3";
  w.parent = "systemd";
  w.cwd = "/root";
  w.pid = 4242;
  w.ppid = 1;
  w.inode = 1234567;
  w.size = 1 << 20;
  w.start = 1700000000;
  w.uid = 0;
  w.gid = 0;
  w.euid = 1000;
  w.flags = 0x80000;
  w.mode = 0755;
  w.signed_ = true;
  w.exit_code = -1;
  w.args = {"bash", "-c", "echo hello"};
  return w;
}

void BM_WriteWide(benchmark::State& state) {
  Wide w = sample();
  std::string out;
  for (auto _ : state) {
    out.clear();
    s::Codec<Wide>::write(w, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteWide);

void BM_ReadWide(benchmark::State& state) {
  std::string text = s::to_json(sample());
  for (auto _ : state) {
    auto r = s::from_json<Wide>(text);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadWide);

void BM_RoundTripWide(benchmark::State& state) {
  Wide w = sample();
  for (auto _ : state) {
    auto r = s::from_json<Wide>(s::to_json(w));
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RoundTripWide);

}  // namespace
