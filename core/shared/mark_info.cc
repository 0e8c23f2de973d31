#include "core/shared/mark_info.h"

#include "core/serde/enums_impl.h"

namespace zoral::types {

const std::string* windows_unique_id(const GenericProcess& p) {
  if (!is_windows(p)) return nullptr;
  const serde::Value* id = std::get<0>(p.v).value.value.find("unique_id");
  return id && id->kind == serde::Kind::String ? &id->s : nullptr;
}

}  // namespace zoral::types

namespace zoral::marks {

SignatureInfo signature_info(const types::sign::Sign& sign) {
  SignatureInfo s;
  s.issuer = sign.issuer_name;
  s.subject = sign.subject_name;
  s.trusted = sign.status == types::sign::SignStatus::Verified;
  return s;
}

EventNetworkInfo network_info_of(const types::Connection& c) {
  EventNetworkInfo n;
  n.source = EventNetworkInfoDetails{c.local_ip, c.local_port, std::nullopt, std::nullopt, std::nullopt};
  n.destination = EventNetworkInfoDetails{c.remote_ip, c.remote_port, std::nullopt, std::nullopt, std::nullopt};
  n.application_protocol = c.protocol;
  return n;
}

EventRegistryInfo registry_info_of(const types::Reg& reg) {
  EventRegistryInfo r;
  r.name = reg.value_name;
  r.value = reg.value;
  r.value_type = std::to_string(static_cast<std::uint64_t>(reg.type_));
  return r;
}

namespace {
// The part after the last backslash; the whole path when it has none.
std::string base_name(const std::string& path) {
  std::size_t at = path.rfind('\\');
  return at == std::string::npos ? path : path.substr(at + 1);
}
}  // namespace

EventFilesInfo files_info_of(const types::File& file) {
  EventFilesInfo f;
  f.size = file.size;
  if (file.hash) {
    f.md5 = file.hash->md5;
    f.sha1 = file.hash->sha1;
  }
  f.path = file.path;
  f.name = base_name(file.path);
  if (file.sign) f.signature = signature_info(*file.sign);
  return f;
}

namespace {
void image_fields(EventProcessInfo& p, const types::File& image) {
  EventFilesInfo f = files_info_of(image);
  p.path = std::move(f.path);
  p.name = std::move(f.name);
  p.md5 = std::move(f.md5);
  p.sha1 = std::move(f.sha1);
  p.signature = std::move(f.signature);
}

// Windows and macOS records are held as stored: read the few fields used.
void from_raw(EventProcessInfo& p, const serde::Value& v) {
  if (const serde::Value* c = v.find("cmdline"); c && c->kind == serde::Kind::String) p.cmd = c->s;
  if (const serde::Value* id = v.find("id"); id && id->kind == serde::Kind::U64) p.pid = id->u;
  if (const serde::Value* image = v.find("image"); image && image->kind == serde::Kind::Object) {
    auto file = serde::from_value<types::File>(*image, serde::Policy::buffered());
    if (file) image_fields(p, *file);
  }
}
}  // namespace

EventProcessInfo process_info_of(const GenericProcessRef& process) {
  EventProcessInfo p;
  switch (process.v.index()) {
    case 0: from_raw(p, std::get<0>(process.v).value->value); break;
    case 1: {
      const types::linux::Process& l = *std::get<1>(process.v).value;
      p.cmd = l.cmdline;
      p.pid = l.id;
      if (l.image) image_fields(p, *l.image);
      break;
    }
    default: from_raw(p, std::get<2>(process.v).value->value); break;
  }
  return p;
}

}  // namespace zoral::marks

namespace zoral::serde {
template struct Codec<marks::SignatureInfo>;
template struct Codec<marks::EventNetworkInfoDetails>;
template struct Codec<marks::EventNetworkInfo>;
template struct Codec<marks::EventRegistryInfo>;
template struct Codec<marks::EventFilesInfo>;
template struct Codec<marks::EventProcessInfo>;
template struct Codec<marks::EventUserRuleInfo>;
template struct Codec<marks::MarkInfo>;
}  // namespace zoral::serde
