// command_table.h — the text commands by their first word, one row each with the listener's
// handler that answers it ("events" lines are told apart before the table is read).
#pragma once

#include <string>
#include <string_view>

#include "server/endpoints/response.h"

namespace zoral::server {

class Listener;

struct TextCommand {
  std::string_view word;
  // `write` takes a reply the handler sends itself (get_reports).
  CommandResult (*run)(const Listener& listener, std::string_view args, const ReplyWriter& write);
};

// None for a word no command has.
const TextCommand* find_text_command(std::string_view word);

}  // namespace zoral::server
