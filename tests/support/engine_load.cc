#include "tests/support/engine_load.h"

#include <grpcpp/grpcpp.h>

#include <chrono>
#include <ctime>

#include "qor/xdr/zoral/zoral_service.grpc.pb.h"

namespace test_support {

bool QueueEngineBacklog(const std::string& pb_socket, const std::string& machine_id, int count) {
  namespace zpb = qor::xdr::zoral;
  auto stub = zpb::ZoralService::NewStub(grpc::CreateChannel("unix:" + pb_socket, grpc::InsecureChannelCredentials()));
  grpc::ClientContext ctx;
  ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::minutes(2));
  zpb::StartEventProcessingResponse reply;
  auto writer = stub->StartEventProcessing(&ctx, &reply);
  zpb::ProcessEventRequest request;
  auto* e = request.mutable_event();
  e->set_cert_name("cert");
  e->mutable_host()->set_machine_id(machine_id);
  e->set_event_type(10200);  // an exec
  e->mutable_process()->set_process_id(100);
  e->mutable_process()->set_process_uuid("parent-uid");
  auto* target = e->mutable_data()->mutable_process_exec()->mutable_target();
  target->set_process_id(4000);
  target->set_process_uuid("busy-uid");
  target->mutable_image()->mutable_file()->set_path("/usr/bin/busy");
  target->set_cmdline("/usr/bin/busy --again");
  for (int i = 0; i < count; ++i) {
    e->set_event_id("load-" + std::to_string(i));
    e->mutable_time()->set_seconds(std::time(nullptr));
    if (!writer->Write(request)) break;
  }
  writer->WritesDone();
  return writer->Finish().ok();
}

}  // namespace test_support
