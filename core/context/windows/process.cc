#include "core/context/windows/process.h"

#include "core/serde/versioned_impl.h"

namespace zoral::context::windows {

namespace {
template <class To, class From>
To move_common(From&& v) {
  To out;
  out.event_id = std::move(v.event_id);
  out.cmdline = std::move(v.cmdline);
  out.id = v.id;
  out.parent_process_id = v.parent_process_id;
  out.parent_process_unique_id = std::move(v.parent_process_unique_id);
  out.parent_image_path = std::move(v.parent_image_path);
  out.image = std::move(v.image);
  out.unique_id = std::move(v.unique_id);
  out.environment = std::move(v.environment);
  out.create_time = v.create_time;
  out.injected = v.injected;
  out.alive = v.alive;
  out.tags = std::move(v.tags);
  return out;
}
}  // namespace

ProcessV2 ProcessFamily::upgrade(ProcessV1&& v) {
  ProcessV2 out = move_common<ProcessV2>(std::move(v));
  out.is_recursion_notified = v.is_recursion_notified;
  return out;
}

ProcessV3 ProcessFamily::upgrade(ProcessV2&& v) {
  ProcessV3 out = move_common<ProcessV3>(std::move(v));
  out.is_recursion_notified = v.is_recursion_notified;
  out.integrity_level = v.integrity_level;
  out.impersonation_integrity_level = v.impersonation_integrity_level;
  return out;
}

ProcessV4 ProcessFamily::upgrade(ProcessV3&& v) {
  ProcessV4 out = move_common<ProcessV4>(std::move(v));
  out.is_recursion_notified = v.is_recursion_notified;
  out.integrity_level = v.integrity_level;
  out.impersonation_integrity_level = v.impersonation_integrity_level;
  out.abort_check_sign = v.abort_check_sign;
  // Records older than version 4 were all shown.
  out.display = true;
  return out;
}

ProcessFields ProcessFamily::upgrade(ProcessV4&& v) {
  ProcessFields out = move_common<ProcessFields>(std::move(v));
  out.parent_cmdline = std::move(v.parent_cmdline);
  out.is_recursion_notified.set(v.is_recursion_notified);
  out.integrity_level = v.integrity_level;
  out.impersonation_integrity_level = v.impersonation_integrity_level;
  out.abort_check_sign = v.abort_check_sign;
  out.display = v.display;
  out.is_suspicious = v.is_suspicious;
  out.dumps = std::move(v.dumps);
  return out;
}

void Process::add_tag(std::string tag) {
  if (!tags) tags.emplace();
  tags->insert(std::move(tag));
}

void ProcessCodec::write(const Process& p, std::string& out) {
  std::string body;
  sz::Codec<ProcessFields>::write(p, body);
  out += "{\"struct_version\":\"V5\"";
  if (body.size() > 2) {
    out += ',';
    out.append(body, 1, std::string::npos);
  } else {
    out += '}';
  }
}

bool ProcessCodec::read(const sz::Value& v, Process& out, sz::Ctx& ctx) {
  sz::Versioned<ProcessFamily> tmp;
  if (!sz::Codec<sz::Versioned<ProcessFamily>>::read(v, tmp, ctx)) return false;
  static_cast<ProcessFields&>(out) = std::move(tmp.value);
  return true;
}

}  // namespace zoral::context::windows

namespace zoral::serde {
template struct Codec<context::windows::ProcessV1>;
template struct Codec<context::windows::ProcessV2>;
template struct Codec<context::windows::ProcessV3>;
template struct Codec<context::windows::ProcessV4>;
template struct Codec<context::windows::ProcessFields>;
template struct Codec<Versioned<context::windows::ProcessFamily>>;
}  // namespace zoral::serde
