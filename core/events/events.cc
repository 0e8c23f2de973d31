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

Events::Events() : v(std::in_place_index<kUnknownKind>) {}
Events::Events(const Events& o) = default;
Events::Events(Events&& o) noexcept(std::is_nothrow_move_constructible_v<Variant>) = default;
Events& Events::operator=(const Events& o) = default;
Events& Events::operator=(Events&& o) noexcept(std::is_nothrow_move_assignable_v<Variant>) = default;
Events::~Events() = default;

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

using types::events::Events;
using types::events::kKindCount;
using types::events::kKinds;
using types::events::kProtoKind;
using types::events::kUnknownKind;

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

namespace {

template <std::size_t K>
using PayloadT = std::variant_alternative_t<K, Events::Variant>;

constexpr std::array<std::string_view, kKindCount> kKeys = [] {
  std::array<std::string_view, kKindCount> a{};
  for (std::size_t k = 0; k < kKindCount; ++k) a[k] = kKinds[k].key;
  return a;
}();

template <std::size_t K>
bool same_payload(const Events& a, const Events& b) {
  using T = PayloadT<K>;
  const T& x = std::get<K>(a.v);
  const T& y = std::get<K>(b.v);
  if constexpr (requires { T::same(x, y); }) return T::same(x, y);
  else if constexpr (requires { T::Current::same(x.value, y.value); }) return T::Current::same(x.value, y.value);
  else if constexpr (requires { x.value; typename T::Current; }) {
    if constexpr (requires { T::Current::same(x.value, y.value); }) return T::Current::same(x.value, y.value);
    else return Codec<T>::eq(x, y);
  } else return Codec<T>::eq(x, y);
}

template <class Fn>
void dispatch(std::size_t index, Fn&& fn) {
  [&]<std::size_t... K>(std::index_sequence<K...>) {
    ((index == K ? (fn(std::integral_constant<std::size_t, K>{}), true) : false) || ...);
  }(std::make_index_sequence<kKindCount>());
}

}  // namespace

void Codec<Events>::write(const Events& e, std::string& out) {
  std::size_t index = e.v.index();
  if (index == kUnknownKind) { out += "\"Unknown\""; return; }
  out += '{';
  write_string(out, kKinds[index].key);
  out += ':';
  dispatch(index, [&](auto k) {
    if constexpr (k != kUnknownKind) Codec<PayloadT<k>>::write(std::get<k>(e.v), out);
  });
  out += '}';
}

bool Codec<Events>::read(const Value& v, Events& out, Ctx& ctx) {
  std::size_t index = 0;
  const Value* body = nullptr;
  if (!read_variant(v, kKeys.data(), kKindCount, index, body, ctx)) return false;
  if (index == kUnknownKind) {
    out = Events{};
    return read_unit_body(body, ctx);
  }
  if (!body) return ctx.invalid_type(v, "newtype variant");
  bool ok = false;
  dispatch(index, [&](auto k) {
    if constexpr (k != kUnknownKind) {
      PayloadT<k> payload{};
      ok = Codec<PayloadT<k>>::read(*body, payload, ctx);
      if (ok) out.v.template emplace<k>(std::move(payload));
    }
  });
  return ok;
}

Value Codec<Events>::schema(SchemaGenerator& g) {
  Value any = Value::array();
  Value unit = Value::object();
  Value names = Value::array();
  names.push(Value::string("Unknown"));
  unit.set("enum", std::move(names));
  any.push(std::move(unit));
  [&]<std::size_t... K>(std::index_sequence<K...>) {
    (([&] {
       std::string key(kKinds[K].key);
       Value alt = type_schema("object");
       Value req = Value::array();
       req.push(Value::string(key));
       alt.set("required", std::move(req));
       Value props = Value::object();
       props.set(key, g.subschema_for<PayloadT<K>>());
       alt.set("properties", std::move(props));
       any.push(std::move(alt));
     }()),
     ...);
  }(std::make_index_sequence<kProtoKind>());
  Value s = Value::object();
  s.set("anyOf", std::move(any));
  return s;
}

sigma::SigmaFields Codec<Events>::export_fields() {
  sigma::SigmaFields out;
  [&]<std::size_t... K>(std::index_sequence<K...>) {
    (out.emplace(sigma::SigmaField{std::string(kKinds[K].field), K, false}, Codec<PayloadT<K>>::sigma_decl()), ...);
  }(std::make_index_sequence<kProtoKind + 1>());
  return out;
}

void Codec<Events>::sigma_extend(sigma::SigmaSchema& s) {
  if (!s.insert(sigma_decl(), export_fields())) return;
  [&]<std::size_t... K>(std::index_sequence<K...>) {
    (Codec<PayloadT<K>>::sigma_extend(s), ...);
  }(std::make_index_sequence<kProtoKind + 1>());
}

sigma::RuntimeValue Codec<Events>::lens(const Events& e, sigma::OffsetPath p) {
  if (p.empty() || p[0] != e.v.index() || p[0] == kUnknownKind) return sigma::RuntimeValue::missing();
  sigma::RuntimeValue out = sigma::RuntimeValue::missing();
  dispatch(p[0], [&](auto k) {
    if constexpr (k != kUnknownKind) out = Codec<PayloadT<k>>::lens(std::get<k>(e.v), p.subspan(1));
  });
  return out;
}

void Codec<Events>::feed(const Events& e, Hasher& h) {
  h.unit(e.v.index());
  dispatch(e.v.index(), [&](auto k) {
    if constexpr (k != kUnknownKind) Codec<PayloadT<k>>::feed(std::get<k>(e.v), h);
  });
}

bool Codec<Events>::eq(const Events& a, const Events& b) {
  if (a.v.index() != b.v.index()) return false;
  bool same = true;
  dispatch(a.v.index(), [&](auto k) {
    if constexpr (k != kUnknownKind) same = same_payload<k>(a, b);
  });
  return same;
}

std::size_t Codec<Events>::children(const Events& e, SizeCtx& c) {
  std::size_t n = 0;
  dispatch(e.v.index(), [&](auto k) {
    if constexpr (k != kUnknownKind) n = Codec<PayloadT<k>>::children(std::get<k>(e.v), c);
  });
  return n;
}

void Codec<Events>::debug(const Events& e, std::string& out) {
  std::size_t index = e.v.index();
  if (index == kUnknownKind) { out += "Unknown"; return; }
  out += kKinds[index].name;
  out += '(';
  dispatch(index, [&](auto k) {
    if constexpr (k != kUnknownKind) Codec<PayloadT<k>>::debug(std::get<k>(e.v), out);
  });
  out += ')';
}

}  // namespace zoral::serde

namespace zoral::serde {
template struct Codec<types::events::Meta>;
template struct Codec<types::events::Event>;
}  // namespace zoral::serde
