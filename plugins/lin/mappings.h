// mappings.h — the tables that map the vocabulary of Sigma-style rules onto the agent's Linux
// events: log-source categories to event kinds, field shortcuts to field paths, and the named
// global value lists. Each is built on first use (concurrent first users wait) and then read
// without locks until the process ends.
#pragma once

#include "plugins/lin/table_types.h"

namespace zoral::plugins::lin::mappings {

// Category ("process_creation", "file_event", ...) to the event kinds it covers, in order.
const CategoryTable& CATEGORY_TO_PROTOBUF_EVENTS_LIN();
// Event kind, or "all" for every kind, to its shortcuts.
const ShortcutTable& SHORTCUTS_PROTOBUF_LIN();
// Global list name to its items, used exactly as written (leading "/" or blank included).
const GlobalsTable& GLOBALS_LIN();

// A fresh copy of the whole shortcut table, with inner tables of its own.
ShortcutTable build_shortcuts_protobuf_lin();

}  // namespace zoral::plugins::lin::mappings
