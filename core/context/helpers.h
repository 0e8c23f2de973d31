// helpers.h — the helper plugins that keep a host's tables up to date from its events, one per
// table: host information ("info_lin"), processes ("processes_lin"), groups ("groups_lin"),
// connections ("net_connections_lin"), delayed events ("delayed"), domains ("domains"), file
// verdicts ("solvane") and requests ("requests"). Each works on the tables of the host context
// it is handed; its own value is the table's empty default, stored under its name.
#pragma once

#include <memory>
#include <string_view>

#include "core/plugin/plugin.h"

namespace zoral::context {

// By type name: "Info", "Processes", "Groups", "Connections", "Delayed", "Domains", "Solvane",
// "Requests"; null for any other name.
std::unique_ptr<plugins::Helper> make_linux_helper(std::string_view type_name);

}  // namespace zoral::context
