#include "edr/pipeline/make_event.h"

#include <unistd.h>

#include "edr/core/run_identity.h"
#include "edr/core/utf8_text.h"
#include "edr/core/uuid.h"

namespace travik {

namespace {

google::protobuf::Timestamp ToTimestamp(std::chrono::system_clock::time_point t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  google::protobuf::Timestamp ts;
  ts.set_seconds(ns / 1000000000);
  ts.set_nanos(static_cast<int32_t>(ns % 1000000000));
  return ts;
}

std::string UuidText(const Uuid16& u) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < u.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[u[i] >> 4];
    out += hex[u[i] & 15];
  }
  return out;
}

}  // namespace

Result<qor::xdr::endpoint::Event> MakeEvent(const EndpointInfo& info, const std::vector<EventValue>& values) {
  using qor::xdr::endpoint::Event;
  Event e;
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) == 0) e.mutable_host()->set_name(ValidUtf8(host));
  e.mutable_host()->set_machine_id(info.GetMachineId());
  // The instant the host booted, as the heartbeat reports it.
  const timespec boot = BootTs();
  e.mutable_host()->mutable_boot_time()->set_seconds(boot.tv_sec);
  e.mutable_host()->mutable_boot_time()->set_nanos(static_cast<int32_t>(boot.tv_nsec));
  e.set_event_id(NewUuidUpper());
  *e.mutable_time() = ToTimestamp(std::chrono::system_clock::now());
  e.mutable_data();
  bool data_absent = false;
  for (const EventValue& v : values) {
    std::visit(
        [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, qor::xdr::endpoint::linux::EventType>) {
            e.set_event_type(static_cast<int64_t>(x));
          } else if constexpr (std::is_same_v<T, std::chrono::system_clock::time_point>) {
            *e.mutable_time() = ToTimestamp(x);
          } else if constexpr (std::is_same_v<T, google::protobuf::Timestamp>) {
            *e.mutable_time() = x;
          } else if constexpr (std::is_same_v<T, ByteString>) {
            e.set_parent_event_id(ValidUtf8(x.bytes));
          } else if constexpr (std::is_same_v<T, std::string>) {
            e.set_parent_event_id(ValidUtf8(x));
          } else if constexpr (std::is_same_v<T, Uuid16>) {
            e.set_parent_event_id(UuidText(x));
          } else if constexpr (std::is_same_v<T, const Event*>) {
            if (x) e.set_parent_event_id(x->event_id());
          } else if constexpr (std::is_same_v<T, const qor::xdr::endpoint::Process*>) {
            if (x) *e.mutable_process() = *x;
          } else if constexpr (std::is_same_v<T, qor::xdr::endpoint::EventData*>) {
            if (x) {
              *e.mutable_data() = *x;
              data_absent = false;
            } else {
              e.clear_data();
              data_absent = true;
            }
          }
        },
        v);
  }
  if (e.event_type() != qor::xdr::endpoint::linux::EVENT_TYPE_PROCESS_CREATED && e.has_process()) {
    e.mutable_process()->clear_environment();
  }
  if (e.event_type() == 0) return Error("Unspecified events type");
  if (data_absent) return Error("Message without events prohibited");
  return e;
}

}  // namespace travik
