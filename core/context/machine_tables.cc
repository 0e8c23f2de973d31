#include "core/context/machine_tables.h"

#include <mutex>

#include "core/serde/value.h"

namespace zoral::context {

namespace {
template <class P>
std::string local_ip_of(const P& payload) {
  if constexpr (requires { payload.connection.local_ip; }) {
    return payload.connection.local_ip;
  } else {
    // The record is still held in its stored form.
    const serde::Value* c = payload.value.find("connection");
    const serde::Value* ip = c ? c->find("local_ip") : nullptr;
    return ip && ip->kind == serde::Kind::String ? ip->s : std::string();
  }
}
}  // namespace

void IpAddresses::record(const types::events::Event& event) {
  constexpr std::size_t kNetworkConnection = [] {
    for (std::size_t k = 0; k < std::size(types::events::kKinds); ++k)
      if (types::events::kKinds[k].name == std::string_view("NetworkConnection")) return k;
    return std::size_t(-1);
  }();
  if (event.e.v.index() != kNetworkConnection) return;
  if (!event.meta.certificate_name || !event.meta.machine_id) return;
  std::string local_ip = local_ip_of(std::get<kNetworkConnection>(event.e.v));
  const std::string& machine_id = *event.meta.machine_id;
  std::unique_lock outer(lock_);
  auto& rec = by_cert_[*event.meta.certificate_name];
  if (!rec) rec = std::make_unique<CertificateIpAddresses>();
  std::unique_lock ips(rec->ips_lock);
  std::unique_lock ids(rec->machine_ids_lock);
  rec->ips_by_machine_id[machine_id].insert(local_ip);
  rec->machine_ids_by_ip[local_ip].insert(machine_id);
}

std::map<std::string, std::map<std::string, std::set<std::string>>> IpAddresses::ips_by_machine_id() const {
  std::map<std::string, std::map<std::string, std::set<std::string>>> out;
  std::shared_lock outer(lock_);
  for (const auto& [cert, rec] : by_cert_) {
    std::shared_lock ips(rec->ips_lock);
    for (const auto& [m, set] : rec->ips_by_machine_id) out[cert][m].insert(set.begin(), set.end());
  }
  return out;
}

void DupMachineId::record(std::string_view machine_id, std::string_view hostname) {
  std::string m(machine_id), h(hostname);
  std::unique_lock lock(lock_);
  if (m.empty() || h.empty()) return;
  if (s_.conflicting_machine_ids.count(m) || s_.conflicting_hostnames.count(h)) return;
  auto it = s_.first_hostname_by_machine_id.find(m);
  if (it == s_.first_hostname_by_machine_id.end()) {
    s_.first_hostname_by_machine_id.emplace(m, h);
    return;
  }
  if (it->second == h) return;
  const std::string& f = it->second;
  s_.conflicting_machine_ids.insert(m);
  s_.conflicting_hostnames.insert(h);
  s_.conflicting_hostnames.insert(f);
  auto& set = s_.hostnames_by_machine_id[m];
  set.insert(h);
  set.insert(f);
}

DupMachineId::Snapshot DupMachineId::snapshot() const {
  std::shared_lock lock(lock_);
  return s_;
}

}  // namespace zoral::context
