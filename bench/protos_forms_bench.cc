// Reads of a rule field path from a live ProcessExec and JSON writing of a typical one.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"  // the schema marks the exec texts deprecated; events still carry them
#include <benchmark/benchmark.h>

#include "protos/field_path.h"
#include "protos/json_form.h"
#include "qor/xdr/endpoint/endpoint.pb.h"

namespace {

namespace ep = qor::xdr::endpoint;

ep::Event typical_exec() {
  ep::Event e;
  e.set_event_id("0f8fad5b-d9cb-469f-a165-70867728950e");
  e.set_cert_name("host-17.example");
  e.set_event_type(3);
  e.mutable_time()->set_seconds(1700000000);
  e.mutable_time()->set_nanos(123456789);
  e.mutable_host()->set_name("host-17");
  e.mutable_host()->set_machine_id("6c1f0c5d0b9a4d7c9f2e0d1b3a4c5e6f");
  ep::ProcessExec* exec = e.mutable_data()->mutable_process_exec();
  ep::Process* p = exec->mutable_target();
  p->set_process_uuid("7d444840-9dc0-11d1-b245-5ffdce74fad2");
  p->set_process_id(4242);
  p->set_parent_process_id(1);
  p->mutable_start_time()->set_seconds(1699999990);
  p->mutable_image()->mutable_file()->set_path("/usr/bin/curl");
  p->mutable_image()->mutable_file()->set_name("curl");
  p->mutable_image()->mutable_file()->set_file_size(260328);
  p->mutable_user()->set_name("root");
  p->set_cmdline("curl -fsSL https://example.invalid/install.sh");
  exec->set_arguments("-fsSL https://example.invalid/install.sh");
  exec->set_environment("PATH=/usr/bin:/bin HOME=/root");
  exec->mutable_group_info()->set_session_id(1);
  *e.mutable_process() = *p;
  return e;
}

void BM_FieldPathRead(benchmark::State& state) {
  const ep::Event event = typical_exec();
  const auto path = zoral::protos::FieldPath::compile(ep::Event::descriptor(),
                                                       "data.platform_event.process_exec.target.image.file.path");
  for (auto _ : state) benchmark::DoNotOptimize(path->read(event));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FieldPathRead);

void BM_JsonWriteProcessExecEvent(benchmark::State& state) {
  const ep::Event event = typical_exec();
  std::string out;
  for (auto _ : state) {
    out.clear();
    zoral::protos::write_json(event, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_JsonWriteProcessExecEvent);

}  // namespace
