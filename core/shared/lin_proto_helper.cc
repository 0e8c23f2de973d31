#include "core/shared/lin_proto_helper.h"

#include "core/environ/environ.h"
#include "core/records/unicode_lower.h"

namespace zoral::types::linux {

std::string mode_string(std::uint32_t mode) {
  std::string s(10, '-');
  switch ((mode >> 12) & 0xF) {
    case 1: s[0] = 'p'; break;
    case 2: s[0] = 'c'; break;
    case 4: s[0] = 'd'; break;
    case 6: s[0] = 'b'; break;
    case 8: s[0] = '-'; break;
    case 10: s[0] = 'l'; break;
    case 12: s[0] = 's'; break;
    case 14: s[0] = 'w'; break;
    default: s[0] = '?'; break;
  }
  const char rwx[] = {'r', 'w', 'x'};
  for (int k = 0; k < 9; ++k)
    if (mode & (0400u >> k)) s[1 + k] = rwx[k % 3];
  auto special = [&](std::size_t at, std::uint32_t bit, char set_exec, char set_noexec) {
    if (mode & bit) s[at] = s[at] == 'x' ? set_exec : set_noexec;
  };
  special(3, 04000, 's', 'S');
  special(6, 02000, 's', 'S');
  special(9, 01000, 't', 'T');
  return s;
}

namespace {

void fill_from_file_message(File& out, const pb::File& f) {
  out.path = f.path();
  if (f.has_user()) {
    if (f.user().has_identifier()) out.owner_user_id = static_cast<std::int64_t>(f.user().identifier());
    out.owner_user_name = f.user().name();
  }
  if (f.has_group()) {
    if (f.group().has_identifier()) out.owner_group_id = static_cast<std::int64_t>(f.group().identifier());
    out.owner_group_name = f.group().name();
  }
  if (f.has_permissions() && f.permissions().has_linux()) {
    auto mode = static_cast<std::uint32_t>(f.permissions().linux().raw_value());
    out.attributes = static_cast<std::int64_t>(mode);
    out.attributes_string = mode_string(mode);
  }
  if (f.has_linux()) {
    auto inode = static_cast<std::int64_t>(f.linux().inode());  // bit for bit
    out.inode_number = inode;
    out.file_id = std::to_string(inode);
  }
  if (f.has_volume()) out.fs_type = f.volume().filesystem();
}

}  // namespace

File LinProtoHelper::file(const pb::Event& event, const pb::File& f) {
  File out;
  out.event_id = event.event_id();
  fill_from_file_message(out, f);
  return out;
}

File LinProtoHelper::file(const pb::Event& event, const pb::Destination* destination) {
  File out;
  out.event_id = event.event_id();
  if (!destination) return out;
  if (destination->has_file()) fill_from_file_message(out, destination->file());
  else if (destination->has_new_path()) out.path = destination->new_path().filename();
  return out;
}

Process LinProtoHelper::process(const pb::Event& event, const pb::Process& p) {
  Process out;
  out.unique_id = p.process_uuid();
  if (p.has_parent_process_uuid()) out.parent_process_unique_id = p.parent_process_uuid();
  // Ids arrive as signed 32-bit values; widening keeps the sign and the
  // unsigned field then holds its two's-complement form.
  out.id = static_cast<std::uint64_t>(static_cast<std::int64_t>(p.process_id()));
  out.parent_process_id = static_cast<std::uint64_t>(static_cast<std::int64_t>(p.parent_process_id()));
  if (p.has_user()) {
    out.user_name = p.user().name();
    if (p.user().has_identifier()) out.uid = out.euid = static_cast<std::int64_t>(p.user().identifier());
  }
  if (p.has_group()) {
    out.group_name = p.group().name();
    if (p.group().has_identifier()) out.gid = out.egid = static_cast<std::int64_t>(p.group().identifier());
  }
  if (p.has_image() && p.image().has_file()) {
    File image = file(event, p.image().file());
    image.hash.reset();
    if (p.image().has_hash()) {
      const pb::Hash& h = p.image().hash();
      if (h.algorithm() == pb::HASH_TYPE_SHA1) image.hash = Hash{"", h.data()};
      else if (h.algorithm() == pb::HASH_TYPE_MD5) image.hash = Hash{h.data(), ""};
    }
    out.fsuid = image.owner_user_id;
    out.fsgid = image.owner_group_id;
    out.image = std::move(image);
  }
  if (event.has_data() && event.data().has_process_exec()) {
    const pb::ProcessExec& exec = event.data().process_exec();
    if (exec.has_target()) {
      if (exec.target().has_cmdline()) out.cmdline = exec.target().cmdline();
      if (exec.target().has_environment()) {
        if (auto pairs = utils::environ::convert_bytes_to_environment_map(exec.target().environment(), true)) {
          std::map<std::string, std::string> env;
          for (auto& [name, value] : *pairs) env[std::move(name)] = std::move(value);
          out.environment = std::move(env);
        }
      }
    }
    if (exec.has_group_info()) {
      out.group_id = static_cast<std::uint64_t>(static_cast<std::int64_t>(exec.group_info().group_id()));
      out.session_id = static_cast<std::uint64_t>(static_cast<std::int64_t>(exec.group_info().session_id()));
    }
  }
  LinuxNamespaceInfo ns;
  if (p.has_linux() && p.linux().has_ns_changed()) {
    const auto& d = p.linux().ns_changed();
    ns.cgroup_ns_changed = d.cgroup();
    ns.ipc_ns_changed = d.ipc();
    ns.mnt_ns_changed = d.mnt();
    ns.net_ns_changed = d.net();
    ns.pid_ns_changed = d.pid();
    ns.pid_for_children_ns_changed = d.pid_for_children();
    ns.time_ns_changed = d.time();
    ns.time_for_children_ns_changed = d.time_for_children();
    ns.uts_ns_changed = d.uts();
    ns.user_ns_changed = d.user();
  }
  out.ns_info = ns;
  out.alive = true;
  out.injected = false;
  return out;
}

Connection LinProtoHelper::connection(const pb::Event& event, const pb::NetworkConnection& c) {
  Connection out;
  out.event_id = event.event_id();
  if (c.has_remote()) {
    out.remote_ip = c.remote().address();
    out.remote_port = c.remote().port();
  }
  if (c.has_local()) {
    out.local_ip = c.local().address();
    out.local_port = c.local().port();
  }
  if (c.has_transport_protocol()) out.protocol = c.transport_protocol();
  return out;
}

}  // namespace zoral::types::linux
