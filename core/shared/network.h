// network.h — one network connection as an event sees it, and one DNS answer.
#pragma once

#include "core/shared/file.h"

namespace zoral::types {

struct Connection {
  std::string event_id;
  std::string remote_ip;
  std::int64_t remote_port = 0;
  std::string local_ip;
  std::int64_t local_port = 0;
  std::string protocol;
  std::optional<std::string> image_filename;
  std::optional<std::string> commandline;
  static constexpr auto serde = sz::record<Connection>("Connection", "zoral::types",
      sz::field(&Connection::event_id, "event_id").omit_if_empty(),
      sz::field(&Connection::remote_ip, "remote_ip").omit_if_empty(),
      sz::field(&Connection::remote_port, "remote_port"),
      sz::field(&Connection::local_ip, "local_ip").omit_if_empty(),
      sz::field(&Connection::local_port, "local_port"),
      sz::field(&Connection::protocol, "protocol").omit_if_empty(),
      sz::field(&Connection::image_filename, "image_filename").omit_if_absent(),
      sz::field(&Connection::commandline, "commandline").omit_if_absent())
      .defaulted()
      .describe("local_ip/port -> localhost(machine with agent) ip/port remote_ip/port -> remote host ip/port");
};

struct DNSRecord {
  std::string event_id;
  std::string address;
  std::string name;
  static constexpr auto serde = sz::record<DNSRecord>("DNSRecord", "zoral::types",
      sz::field(&DNSRecord::event_id, "event_id").omit_if_empty(),
      sz::field(&DNSRecord::address, "address").omit_if_empty(),
      sz::field(&DNSRecord::name, "name").omit_if_empty()).defaulted();
};

}  // namespace zoral::types

// Compiled once, in network.cc.
namespace zoral::serde {
extern template struct Codec<types::Connection>;
extern template struct Codec<types::DNSRecord>;
}  // namespace zoral::serde
