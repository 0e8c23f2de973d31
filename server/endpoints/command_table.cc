#include "server/endpoints/command_table.h"

#include "server/endpoints/listener.h"

namespace zoral::server {
namespace {

template <CommandResult (Listener::*Handle)(std::string_view) const>
CommandResult plain(const Listener& listener, std::string_view args, const ReplyWriter&) {
  return (listener.*Handle)(args);
}

constexpr TextCommand kCommands[] = {
    {"heartbeat", plain<&Listener::handle_heartbeat>},
    {"info", plain<&Listener::handle_info>},
    {"ping", plain<&Listener::handle_ping>},
    {"sizes", plain<&Listener::handle_sizes>},
    {"bit", plain<&Listener::handle_bit>},
    {"engine", plain<&Listener::handle_engine>},
    {"marks", plain<&Listener::handle_marks>},
    {"requests", plain<&Listener::handle_requests>},
    {"solvane", plain<&Listener::handle_solvane_verdicts>},
    {"get_reports",
     [](const Listener& listener, std::string_view args, const ReplyWriter& write) {
       return listener.handle_get_reports(args, write);
     }},
    {"liveconfig", plain<&Listener::handle_live_config>},
    {"dynsigma", plain<&Listener::handle_dynsigma>},
    {"mark_filters", plain<&Listener::handle_mark_filters>},
};

}  // namespace

const TextCommand* find_text_command(std::string_view word) {
  for (const TextCommand& c : kCommands) {
    if (c.word == word) return &c;
  }
  return nullptr;
}

}  // namespace zoral::server
