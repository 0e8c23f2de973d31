// entry.h — the entry of zoral-server: parses the command line, loads the settings for the
// modes that need them and hands over to the server or to one of the other modes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "server/command_line.h"
#include "server/unix_server.h"

namespace zoral::server {

// The modes other than serving; each is filled in by the part of the engine that provides it.
// A mode left empty answers "not implemented: ..." on standard error with status 101.
struct OtherModes {
  std::function<void(UnixServer, const mode::ProcessJson&)> process_json;
  std::function<void(UnixServer, const mode::ProcessLog&)> process_log;
  std::function<void(UnixServer, const mode::CheckEvents&)> check_events;  // ends the process itself
  std::function<int(SchemaKind)> json_schema;                             // writes to standard output
  std::function<int()> mitre_support;
};

// The process status; the server mode ends the process itself once it has stopped.
int zoral_main(const std::vector<std::string>& args, const OtherModes& modes = {});

}  // namespace zoral::server
