// local_address.h — the local end of the agent's own connection to the
// management server, found among the process's established TCP sockets.
#pragma once

#include <filesystem>
#include <string>

#include "edr/core/host_paths.h"

namespace travik {

// `remote` is the address the agent dialled ("host:port", possibly with a
// resolver scheme such as "dns:///"). Answers "ip:port" ("[ip]:port" for
// IPv6) of the first established socket of this process whose far end is
// that port (and that address, when the host is a literal address); empty
// when there is none.
std::string LocalAddressFor(const std::string& remote, const std::filesystem::path& proc = DefaultHostPaths().proc);

}  // namespace travik
