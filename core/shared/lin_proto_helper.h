// lin_proto_helper.h — builds the engine's shared records (File, the Linux
// Process, Connection) from the protocol-buffer parts of a Linux agent event.
#pragma once

#include "core/shared/linux_process.h"
#include "core/shared/network.h"
#include "qor/xdr/endpoint/endpoint.pb.h"

namespace zoral::types::linux {

namespace pb = ::qor::xdr::endpoint;

struct LinProtoHelper {
  static File file(const pb::Event& event, const pb::File& file);
  // The destination of a file creation: a file, a new path, or nothing.
  static File file(const pb::Event& event, const pb::Destination* destination);
  static Process process(const pb::Event& event, const pb::Process& process);
  static Connection connection(const pb::Event& event, const pb::NetworkConnection& connection);
};

// The ten-character form of a file mode in a long directory listing.
std::string mode_string(std::uint32_t mode);

}  // namespace zoral::types::linux
