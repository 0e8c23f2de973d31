// machine_tables.h — engine-wide tables spanning all hosts, kept by the batch entry for every
// event: the local IP addresses each agent used, per certificate name, and the machine ids
// seen with more than one hostname.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/events/events.h"

namespace zoral::context {

struct CertificateIpAddresses {
  mutable std::shared_mutex ips_lock;
  std::unordered_map<std::string, std::unordered_set<std::string>> ips_by_machine_id;
  mutable std::shared_mutex machine_ids_lock;
  std::unordered_map<std::string, std::unordered_set<std::string>> machine_ids_by_ip;
};

class IpAddresses {
 public:
  // For a NetworkConnection event with both a certificate name and a machine id.
  void record(const types::events::Event& event);
  // Copies under the read locks: certificate name to machine id to addresses.
  std::map<std::string, std::map<std::string, std::set<std::string>>> ips_by_machine_id() const;

 private:
  mutable std::shared_mutex lock_;
  std::unordered_map<std::string, std::unique_ptr<CertificateIpAddresses>> by_cert_;
};

class DupMachineId {
 public:
  void record(std::string_view machine_id, std::string_view hostname);

  struct Snapshot {
    std::unordered_map<std::string, std::string> first_hostname_by_machine_id;
    std::unordered_map<std::string, std::unordered_set<std::string>> hostnames_by_machine_id;
    std::unordered_set<std::string> boot_time_dups, conflicting_hostnames, conflicting_machine_ids;
  };
  Snapshot snapshot() const;

 private:
  mutable std::shared_mutex lock_;
  Snapshot s_;
};

}  // namespace zoral::context
