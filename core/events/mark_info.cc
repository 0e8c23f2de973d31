#include "core/events/mark_info.h"

namespace zoral::types::events {
namespace {

using namespace marks;

const sz::Value* member(const sz::Value& v, std::string_view key) { return v.kind == sz::Kind::Object ? v.find(key) : nullptr; }

// A versioned payload kept in its stored form: the layout inside its version key.
const sz::Value& layout(const sz::Value& v) {
  if (v.kind == sz::Kind::Object && v.members.size() == 1 && !v.members[0].key.empty() && v.members[0].key[0] == 'V')
    return v.members[0].value;
  return v;
}

template <class T>
std::optional<T> record_at(const sz::Value* v) {
  if (!v) return std::nullopt;
  auto r = sz::from_value<T>(*v, sz::Policy::buffered());
  if (!r) return std::nullopt;
  return std::move(*r);
}

std::optional<std::string> text(const sz::Value* v) {
  return v && v->kind == sz::Kind::String ? std::optional<std::string>(v->s) : std::nullopt;
}
std::optional<std::int64_t> integer(const sz::Value* v) {
  if (v && v->kind == sz::Kind::U64 && v->u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(v->u);
  if (v && v->kind == sz::Kind::I64) return v->i;
  if (v && v->kind == sz::Kind::Bool) return v->b ? 1 : 0;
  return std::nullopt;
}

template <std::size_t K>
const sz::Value& raw(const Events& e) { return layout(std::get<K>(e.v).value); }

std::vector<MarkInfo> one(MarkInfo m) { return {std::move(m)}; }

std::vector<MarkInfo> network(const sz::Value& body) {
  auto c = record_at<Connection>(member(body, "connection"));
  return c ? one(network_info(network_info_of(*c))) : std::vector<MarkInfo>{};
}

std::vector<MarkInfo> file_first_field(const sz::Value& body) {
  if (body.kind != sz::Kind::Object || body.members.empty()) return {};
  auto f = record_at<File>(&body.members[0].value);
  return f ? one(files_info(files_info_of(*f))) : std::vector<MarkInfo>{};
}

std::vector<MarkInfo> registry(const sz::Value& body) {
  auto r = record_at<Reg>(member(body, "reg"));
  return r ? one(registry_info(registry_info_of(*r))) : std::vector<MarkInfo>{};
}

}  // namespace

std::vector<MarkInfo> mark_info(const Events& e, int platform, const MarkInfoSource& context) {
  switch (e.v.index()) {
    case 1: return network(raw<1>(e));
    case 2: return network(raw<2>(e));
    case 23: return network(raw<23>(e));
    case 4: {
      const sz::Value& body = raw<4>(e);
      auto c = record_at<Connection>(member(body, "connection"));
      EventNetworkInfo n = c ? network_info_of(*c) : EventNetworkInfo{};
      n.inbound = integer(member(body, "answer"));
      n.id = integer(member(body, "id"));
      const sz::Value* record = member(body, "record");
      n.domain = record ? text(member(*record, "address")) : std::nullopt;
      n.name = record ? text(member(*record, "name")) : std::nullopt;
      return one(network_info(std::move(n)));
    }
    case 24: {
      const sz::Value& body = raw<24>(e);
      EventNetworkInfo n;
      n.source = EventNetworkInfoDetails{text(member(body, "local_address")), integer(member(body, "local_port")),
                                         std::nullopt, std::nullopt, std::nullopt};
      n.transport_protocol = text(member(body, "protocol"));
      n.address_family = text(member(body, "address_family"));
      return one(network_info(std::move(n)));
    }
    case 3: return file_first_field(raw<3>(e));
    case 9: return file_first_field(raw<9>(e));
    case 12: return file_first_field(raw<12>(e));
    case 13: return file_first_field(raw<13>(e));
    case 18: return file_first_field(raw<18>(e));
    case 8: return one(files_info(files_info_of(std::get<8>(e.v).file)));
    case 10: return one(files_info(files_info_of(std::get<10>(e.v).file)));
    case 11: return one(files_info(files_info_of(std::get<11>(e.v).file)));
    case 15: return one(files_info(files_info_of(std::get<15>(e.v).file)));
    case 14: {
      const sz::Value& body = raw<14>(e);
      auto old = record_at<File>(member(body, "old"));
      if (!old) return {};
      EventFilesInfo f = files_info_of(*old);
      f.new_name = text(member(body, "new"));
      return one(files_info(std::move(f)));
    }
    case 16: {
      if (platform != 0) return {};
      auto f = context.find_windows_file(std::get<16>(e.v).path);
      return f ? one(files_info(files_info_of(*f))) : std::vector<MarkInfo>{};
    }
    case 26:
    case 27: {
      const sz::Value& body = e.v.index() == 26 ? raw<26>(e) : raw<27>(e);
      const sz::Value* p = member(body, "process");
      if (!p) return {};
      windows::Process w;
      w.value = *p;
      return one(process_info(process_info_of(refer_to(w))));
    }
    case 28: {
      EventProcessInfo p;
      p.pid = std::get<28>(e.v).process_id;
      return one(process_info(std::move(p)));
    }
    case 33: return registry(raw<33>(e));
    case 34: return registry(raw<34>(e));
    case 35: return registry(raw<35>(e));
    case 36: return registry(raw<36>(e));
    case 37: return registry(raw<37>(e));
    case 38: return registry(raw<38>(e));
    default: return {};
  }
}

std::vector<MarkInfo> mark_info(const Event& event, int platform, const MarkInfoSource& context) {
  std::vector<MarkInfo> out = mark_info(event.e, platform, context);
  if (auto process = context.find_process(event.meta.process_unique_id)) out.push_back(process_info(process_info_of(*process)));
  return out;
}

}  // namespace zoral::types::events
