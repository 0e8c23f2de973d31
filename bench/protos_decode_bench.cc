// Decoding a typical Linux process-exec event: the engine's descriptor-driven decoder beside
// libprotobuf's own parse of the same bytes, in one run. Figures are events per second on
// one core.
#include <benchmark/benchmark.h>
#include <google/protobuf/text_format.h>

#include "protos/message_codec.h"
#include "qor/xdr/zoral/requests.pb.h"

namespace {

constexpr const char* kProcessExec = R"pb(
  event {
    event_id: "6c1f0f3e-2b7d-4d0a-9a51-0f4f3c1e9a01"
    host { name: "web-03" machine_id: "3f2a6c9e1b7d4e0fa1c2b3d4e5f60718" boot_time { seconds: 1717000000 } }
    time { seconds: 1717171717 nanos: 123456789 }
    event_type: 4
    cert_name: "agent-web-03"
    process {
      process_uuid: "5d2e8c1a-7f3b-4c9e-8a6d-2b1f0e9c7d54"
      parent_process_uuid: "1a2b3c4d-5e6f-4a8b-9c0d-1e2f3a4b5c6d"
      process_id: 4242 parent_process_id: 1187
      start_time { seconds: 1717171717 nanos: 120000000 }
      image {
        file { path: "/usr/bin/bash" name: "bash" file_size: 1234376 type: 1
               permissions { read: true write: false execute: true linux { } }
               linux { inode: 1835111 } volume { volume_name: "/dev/sda1" filesystem: "ext4" } }
        hash { algorithm: 2 data: "d9a5b4f7f7c3c1a0e2b7e7d2d4a5a6f1c0e9d8b7a6f5e4d3c2b1a0f9e8d7c6b5" }
      }
      user { identifier: 1000 name: "deploy" linux { } }
      group { identifier: 1000 name: "deploy" }
      linux {
        security_context { subj_user: "unconfined_u" subj_role: "unconfined_r" subj_domain: "unconfined_t" subj_level: "s0" }
        namespaces { cgroup: 4026531835 ipc: 4026531839 mnt: 4026531841 net: 4026531840 pid: 4026531836 uts: 4026531838 user: 4026531837 }
        creds { uid: 1000 gid: 1000 euid: 1000 egid: 1000 suid: 1000 sgid: 1000 fsuid: 1000 fsgid: 1000 }
      }
      cmdline: "bash -c /opt/app/bin/rotate-logs --keep 7 --compress"
    }
    data {
      process_exec {
        target {
          process_uuid: "9e8d7c6b-5a4f-4e3d-8c2b-1a0f9e8d7c6b"
          parent_process_uuid: "5d2e8c1a-7f3b-4c9e-8a6d-2b1f0e9c7d54"
          process_id: 4243 parent_process_id: 4242
          start_time { seconds: 1717171717 nanos: 123000000 }
          image {
            file { path: "/opt/app/bin/rotate-logs" name: "rotate-logs" file_size: 88216 type: 1
                   permissions { read: true execute: true linux { } } linux { inode: 2621457 }
                   volume { volume_name: "/dev/sda1" filesystem: "ext4" } }
            hash { algorithm: 2 data: "0b1c2d3e4f5a6b7c8d9e0f1a2b3c4d5e6f7a8b9c0d1e2f3a4b5c6d7e8f9a0b1c" }
          }
          user { identifier: 1000 name: "deploy" linux { } }
          group { identifier: 1000 name: "deploy" }
          linux {
            namespaces { cgroup: 4026531835 ipc: 4026531839 mnt: 4026531841 net: 4026531840 pid: 4026531836 uts: 4026531838 user: 4026531837 }
            creds { uid: 1000 gid: 1000 euid: 1000 egid: 1000 suid: 1000 sgid: 1000 fsuid: 1000 fsgid: 1000 }
          }
          cmdline: "/opt/app/bin/rotate-logs --keep 7 --compress"
          environment: "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/home/deploy LANG=C.UTF-8 SHELL=/bin/bash"
        }
        group_info { group_id: 4242 session_id: 1187 }
      }
    }
  }
)pb";

const std::string& event_bytes() {
  static const std::string bytes = [] {
    qor::xdr::zoral::ProcessEventRequest request;
    if (!google::protobuf::TextFormat::ParseFromString(kProcessExec, &request)) std::abort();
    return request.SerializeAsString();
  }();
  return bytes;
}

void BM_EngineDecodeProcessExec(benchmark::State& state) {
  const std::string& bytes = event_bytes();
  for (auto _ : state) {
    qor::xdr::zoral::ProcessEventRequest request;
    auto s = zoral::protos::merge_from_bytes(request, bytes);
    if (!s) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(request);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_EngineDecodeProcessExec);

void BM_LibprotobufParseProcessExec(benchmark::State& state) {
  const std::string& bytes = event_bytes();
  for (auto _ : state) {
    qor::xdr::zoral::ProcessEventRequest request;
    if (!request.ParseFromString(bytes)) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(request);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_LibprotobufParseProcessExec);

void BM_EngineEncodeProcessExec(benchmark::State& state) {
  qor::xdr::zoral::ProcessEventRequest request;
  request.ParseFromString(event_bytes());
  for (auto _ : state) benchmark::DoNotOptimize(zoral::protos::encode_to_vector(request));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EngineEncodeProcessExec);

void BM_LibprotobufSerializeProcessExec(benchmark::State& state) {
  qor::xdr::zoral::ProcessEventRequest request;
  request.ParseFromString(event_bytes());
  for (auto _ : state) benchmark::DoNotOptimize(request.SerializeAsString());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LibprotobufSerializeProcessExec);

}  // namespace
