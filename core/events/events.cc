#include "core/events/events.h"

#include <google/protobuf/util/json_util.h>

#include <array>
#include <chrono>

#include "core/serde/record_impl.h"
#include "qor/xdr/endpoint/endpoint.pb.h"

namespace zoral::types::events {

namespace pb = ::qor::xdr::endpoint;

SystemTime Meta::now() {
  using Secs = decltype(SystemTime{}.secs_since_epoch);
  auto d = std::chrono::system_clock::now().time_since_epoch();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  if (ns < 0) return {};
  return {static_cast<Secs>(ns / 1000000000), static_cast<std::uint32_t>(ns % 1000000000)};
}

Meta Meta::from_proto(const pb::Event& event) {
  Meta m;
  m.id = event.event_id();
  if (event.has_host()) {
    m.hostname = event.host().name();
    m.machine_id = event.host().machine_id();
    if (event.host().has_boot_time()) m.boot_time = event.host().boot_time().seconds();
  }
  if (event.has_process()) {
    const pb::Process& p = event.process();
    if (p.has_user()) m.user_name = p.user().name();
    m.process_unique_id = p.process_uuid();
    if (p.has_image() && p.image().has_file()) m.image_path = p.image().file().path();
  }
  // Whole seconds only; a time before the epoch is written as the epoch.
  std::int64_t secs = event.has_time() ? event.time().seconds() : 0;
  m.time = SystemTime{static_cast<decltype(SystemTime{}.secs_since_epoch)>(secs > 0 ? secs : 0), 0};
  return m;
}

namespace {
constexpr std::string_view kProtoPayloadNames[] = {
    "Heartbeat", "Error", "ProcessCreate", "ProcessFork", "ProcessExec", "ProcessExit", "ProcessChDir",
    "ProcessChRoot", "ProcessCredentialsChanged", "ProcessDebuggingStarted", "ProcessMmap", "ProcessMprotect",
    "ProcessEnvSet", "ProcessEnvUnset", "FileCreate", "FileOpen", "FileClose", "FileDelete", "FileWrite",
    "FileRename", "FileLink", "FileTruncate", "FileAttributesChanged", "FileOwnerChanged", "FileRead",
    "FileImageLoaded", "FileSystemMount", "FileSystemUnmount", "FileSetExtAttr", "NetworkConnectionEstablished",
    "NetworkDnsQuery", "NetworkListen", "ServiceStarted", "ServiceStopped", "UserAuthorization",
    "UserAuthentication", "UserCredentialsChanged", "UserSessionStarted", "UserSessionEnd", "UserAdded",
    "UserRemoved", "GroupCredentialsChanged", "GroupAdded", "GroupRemoved", "YaraScanFile", "YaraScanProcess",
    "LinuxAuditConfigChanged", "LinuxNetfilterConfigChanged", "LinuxLibraryFuncOverloaded", "LinuxBpfProgLoaded",
    "LinuxBpfProgUnloaded", "LinuxPtrace", "WindowsRegistryCreateKey", "WindowsRegistryDeleteKey",
    "WindowsRegistryRenameKey", "WindowsRegistrySetValueKey", "WindowsRegistryDeleteValueKey"};
}  // namespace

std::string_view proto_payload_name(const pb::Event& event) {
  if (!event.has_data()) return "Undefined Proto Message";
  const auto* data = &event.data();
  const auto* oneof = pb::EventData::descriptor()->FindOneofByName("platform_event");
  const auto* set = data->GetReflection()->GetOneofFieldDescriptor(*data, oneof);
  if (!set) return "Undefined Proto Message";
  int index = set->index_in_oneof();
  if (index < static_cast<int>(std::size(kProtoPayloadNames))) return kProtoPayloadNames[index];
  // Members the agent's schema has beyond the catalogue: the member's message name.
  return set->message_type()->name();
}

// Copies and moves live in events_copy.cc and events_move.cc: each alone is
// nearly a gigabyte of compilation.
Events::Events() : v(std::in_place_index<kUnknownKind>) {}
Events::~Events() = default;

Events& Events::operator=(const Events& o) {
  if (this != &o) *this = Events(o);
  return *this;
}

void Events::emplace(std::size_t kind, void* payload) {
  using Fill = void (*)(Variant&, void*);
  static constexpr auto kFill = []<std::size_t... K>(std::index_sequence<K...>) {
    return std::array<Fill, sizeof...(K)>{[](Variant& v, void* p) {
      v.emplace<K>(std::move(*static_cast<std::variant_alternative_t<K, Variant>*>(p)));
    }...};
  }(std::make_index_sequence<kKindCount>());
  kFill[kind](v, payload);
}

std::string_view Events::variant_name() const {
  if (v.index() == kProtoKind) return proto_payload_name(*std::get<kProtoKind>(v).event);
  return kKinds[v.index()].name;
}

std::unordered_set<ioc::Ioc, ioc::IocHash> Events::iocs() const {
  std::unordered_set<ioc::Ioc, ioc::IocHash> out;
  constexpr std::size_t kDomainResolved = 4;
  if (v.index() != kDomainResolved) return out;
  // The domain of the DNS answer; a missing name counts as empty.
  const sz::Value& raw = std::get<kDomainResolved>(v).value;
  std::string name;
  if (const sz::Value* record = raw.find("record"))
    if (const sz::Value* n = record->find("name"); n && n->kind == sz::Kind::String) name = n->s;
  out.insert(ioc::Ioc{ioc::Ioc::Kind::Domain, std::move(name)});
  return out;
}

struct ProtoEvent::Shared {
  explicit Shared(pb::Event e) : event(std::move(e)) {}
  const pb::Event event;
  std::once_flag json_once;
  std::string json;
};

ProtoEvent::ProtoEvent() : ProtoEvent(pb::Event{}) {}
ProtoEvent::ProtoEvent(pb::Event e) : shared(std::make_shared<Shared>(std::move(e))), event(&shared->event) {}

const std::string& ProtoEvent::json() const {
  std::call_once(shared->json_once, [s = shared.get()] {
    google::protobuf::util::JsonPrintOptions o;
    o.preserve_proto_field_names = true;
    if (!google::protobuf::util::MessageToJsonString(s->event, &s->json, o).ok()) s->json = "{}";
  });
  return shared->json;
}

}  // namespace zoral::types::events

namespace zoral::serde {

void Codec<types::events::ProtoEvent>::write(const P& p, std::string& out) { out += p.json(); }
void Codec<types::events::ProtoEvent>::feed(const P& p, Hasher& h) { h.bytes(p.event->SerializeAsString()); }
bool Codec<types::events::ProtoEvent>::eq(const P& a, const P& b) {
  return a.event->SerializeAsString() == b.event->SerializeAsString();
}
std::size_t Codec<types::events::ProtoEvent>::children(const P& p, SizeCtx&) { return p.event->SpaceUsedLong(); }
void Codec<types::events::ProtoEvent>::debug(const P& p, std::string& out) { out += p.event->ShortDebugString(); }

bool Codec<types::events::ProtoEvent>::read(const Value& v, P& out, Ctx& ctx) {
  google::protobuf::util::JsonParseOptions o;
  o.ignore_unknown_fields = true;
  ::qor::xdr::endpoint::Event event;
  auto status = google::protobuf::util::JsonStringToMessage(to_json(v), &event, o);
  if (!status.ok()) return ctx.fail(std::string(status.message()), v.end);
  out = P(std::move(event));
  return true;
}

template struct Codec<types::events::Meta>;
template struct Codec<types::events::Event>;
}  // namespace zoral::serde
