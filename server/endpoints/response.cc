#include "server/endpoints/response.h"

#include <google/protobuf/util/json_util.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

#include "core/serde/json.h"

namespace zoral::server {
namespace {

namespace pb = ::qor::xdr::zoral;

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

void write_key(std::string& out, std::string_view key) {
  serde::write_string(out, key);
  out += ':';
}

void write_list(std::string& out, const std::vector<StoredResult>& items) {
  out += '[';
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    serde::write_value(out, items[i].value);
  }
  out += ']';
}

}  // namespace

void write_sorted_json(std::string& out, const serde::Value& v) {
  switch (v.kind) {
    case serde::Kind::F64: serde::write_f64(out, v.f); return;
    case serde::Kind::Array:
      out += '[';
      for (size_t i = 0; i < v.items.size(); ++i) {
        if (i) out += ',';
        write_sorted_json(out, v.items[i]);
      }
      out += ']';
      return;
    case serde::Kind::Object: {
      std::map<std::string_view, const serde::Value*> sorted;
      for (const serde::Member& m : v.members) sorted.insert_or_assign(m.key, &m.value);
      out += '{';
      bool first = true;
      for (const auto& [key, value] : sorted) {
        if (!first) out += ',';
        first = false;
        write_key(out, key);
        write_sorted_json(out, *value);
      }
      out += '}';
      return;
    }
    default: serde::write_value(out, v); return;
  }
}

void write_kind_json(std::string& out, const ResponseKind& kind) {
  std::visit(Overloaded{
                 [&](const EngineReplyKind& k) {
                   out += "{\"state\":";
                   serde::write_string(out, k.state);
                   out += '}';
                 },
                 [&](const EventsReceipt& k) {
                   out += "{\"host\":";
                   serde::write_string(out, k.host);
                   out += ",\"monitor\":";
                   serde::write_string(out, k.monitor);
                   out += ",\"bytes_count\":";
                   serde::write_u64(out, k.bytes_count);
                   out += ",\"cert_name\":";
                   serde::write_string(out, k.cert_name);
                   out += '}';
                 },
                 [&](const HeartbeatReply& k) { out += k.json; },
                 [&](const InfoReply& k) {
                   out += "{\"queued\":";
                   serde::write_u64(out, k.queued);
                   out += ",\"schemas\":[";
                   for (size_t i = 0; i < k.schemas.size(); ++i) {
                     if (i) out += ',';
                     serde::write_string(out, k.schemas[i]);
                   }
                   out += "],\"version\":";
                   serde::write_string(out, k.version);
                   out += ",\"pid\":";
                   serde::write_i64(out, k.pid);
                   out += ",\"binary_file_hash\":";
                   serde::write_string(out, k.binary_file_hash);
                   out += ",\"cpu_usage\":";
                   write_f32(out, k.cpu_usage);
                   out += ",\"memory_usage\":";
                   serde::write_u64(out, k.memory_usage);
                   out += ",\"platform\":";
                   serde::write_string(out, k.platform);
                   out += '}';
                 },
                 [&](const PingReply&) { out += "{}"; },
                 [&](const MarksReply& k) {
                   out += "{\"version\":";
                   serde::write_string(out, k.version);
                   if (!k.marks.empty()) {
                     out += ",\"marks\":";
                     write_list(out, k.marks);
                   }
                   out += '}';
                 },
                 [&](const RequestsReply& k) {
                   out += "{\"requests\":";
                   write_list(out, k.requests);
                   out += '}';
                 },
                 [&](const SolvaneReply& k) {
                   out += '{';
                   if (!k.verdicts.empty()) {
                     out += "\"verdicts\":";
                     write_list(out, k.verdicts);
                   }
                   out += '}';
                 },
                 [&](const TextReply& k) { serde::write_string(out, k.text); },
                 [&](const ValueReply& k) { write_sorted_json(out, k.value); },
                 [&](const ValuesReply& k) {
                   out += '[';
                   for (size_t i = 0; i < k.values.size(); ++i) {
                     if (i) out += ',';
                     write_sorted_json(out, k.values[i]);
                   }
                   out += ']';
                 },
                 [&](const EmptyReply&) { out += "null"; },
                 [&](const AlreadySent&) { out += "null"; },
             },
             kind);
}

std::string response_json(const CommandResult& result) {
  std::string out;
  out.reserve(128);
  if (result) {
    out += "{\"status\":\"ok\",\"result\":";
    write_kind_json(out, *result);
  } else {
    out += "{\"status\":\"error\",\"error\":";
    serde::write_string(out, result.error().to_string());
  }
  out += '}';
  return out;
}

pb::ZoralResponse to_zoral_response(const ResponseKind& kind) {
  pb::ZoralResponse reply;
  std::string text;
  text.reserve(128);
  write_kind_json(text, kind);
  reply.set_response(std::move(text));
  return reply;
}

uint32_t saturate_cpu_usage(float v) {
  if (!(v > 0)) return 0;  // NaN and negatives
  if (v >= 4294967295.0f) return UINT32_MAX;
  return static_cast<uint32_t>(v);
}

Result<pb::InfoResponse> to_info_response(ResponseKind kind) {
  auto* info = std::get_if<InfoReply>(&kind);
  if (!info) return Error::msg("ResponseKind is not Info. Cannot convert");
  pb::InfoResponse reply;
  reply.set_queued(info->queued);
  for (std::string& s : info->schemas) reply.add_schemas(std::move(s));
  reply.set_version(std::move(info->version));
  reply.set_binary_file_hash(std::move(info->binary_file_hash));
  reply.set_cpu_usage(saturate_cpu_usage(info->cpu_usage));
  reply.set_memory_usage(info->memory_usage);
  return reply;
}

Result<pb::RequestsResponse> to_requests_response(ResponseKind kind) {
  auto* requests = std::get_if<RequestsReply>(&kind);
  if (!requests) return Error::msg("ResponseKind is not Requests. Cannot convert");
  // The stored form names the request's variant; its fields go into the matching member.
  static const std::map<std::string_view, std::string_view> kMember = {
      {"GetFileInfoCmdRequest", "get_file_info"},
      {"GetFileContentCmdRequest", "get_file_content"},
      {"GetProcessInfoByUidRequest", "get_proc_info_by_uid"},
      {"GetProcessInfoByPidRequest", "get_proc_info_by_pid"},
      {"GetRegValueCmdRequest", "get_reg_key_value"},
      {"GetDrovelVerdictRequest", "get_drovel_verdict"},
      {"TerminateProcessByUniqueId", "terminate_process_by_uid"},
      {"TerminateProcessByImageFileHash", "terminate_process_by_image_file_hash"},
      {"TerminateProcessTreeByUniqueId", "terminate_process_tree_by_uid"},
  };
  pb::RequestsResponse reply;
  for (const OutgoingRequest& r : requests->requests) {
    pb::CmdRequest* cmd = reply.add_requests();
    if (r.value.kind != serde::Kind::Object || r.value.members.size() != 1) continue;
    const serde::Member& m = r.value.members.front();
    auto member = kMember.find(m.key);
    if (member == kMember.end()) continue;
    const auto* field = cmd->GetDescriptor()->FindFieldByName(std::string(member->second));
    if (!field) continue;
    google::protobuf::Message* body = cmd->GetReflection()->MutableMessage(cmd, field);
    std::string json;
    write_sorted_json(json, m.value);
    google::protobuf::util::JsonParseOptions options;
    options.ignore_unknown_fields = true;
    (void)google::protobuf::util::JsonStringToMessage(json, body, options);
  }
  return reply;
}

Result<pb::SolvaneResponse> to_solvane_response(ResponseKind kind) {
  auto* verdicts = std::get_if<SolvaneReply>(&kind);
  if (!verdicts) return Error::msg("ResponseKind is not SolvaneVerdicts. Cannot convert");
  pb::SolvaneResponse reply;
  for (const SolvaneFileVerdictReport& v : verdicts->verdicts) {
    pb::SolvaneVerdict* out = reply.add_verdicts();
    const serde::Value* fv = v.value.kind == serde::Kind::Object ? v.value.find("FileVerdict") : nullptr;
    if (!fv || fv->kind != serde::Kind::Object) continue;  // "Dummy" carries nothing
    pb::SolvaneFileVerdict* file = out->mutable_file_verdict();
    auto text = [&](std::string_view key) -> const std::string* {
      const serde::Value* x = fv->find(key);
      return x && x->kind == serde::Kind::String ? &x->s : nullptr;
    };
    if (auto* s = text("path")) file->set_path(*s);
    if (auto* s = text("sha1")) file->set_sha1(*s);
    if (auto* s = text("machine_id")) file->set_machine_id(*s);
    if (auto* s = text("verdict")) file->set_verdict(*s);
  }
  return reply;
}

}  // namespace zoral::server
