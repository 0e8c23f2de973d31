// table_types.h — the shapes of the Linux lookup tables that the Linux plugins and the Sigma
// field mappers share. Keys and items are views of constant text, so building a table
// allocates only its maps and lists, and copying one copies views, not text.
#pragma once

#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zoral::plugins::lin {

// Name to an ordered list of texts: a log-source category to its event kinds, or a global
// list name to its items. Keys compare by exact bytes.
using NameLists = std::unordered_map<std::string_view, std::vector<std::string_view>>;
using CategoryTable = NameLists;
using GlobalsTable = NameLists;

// The steps that lead from an event kind's data to a field.
using FieldPath = std::vector<std::string_view>;
// Shortcut name (Pascal case) to its path.
using Shortcuts = std::unordered_map<std::string_view, FieldPath>;
// Event kind (snake case), or "all", to its shortcuts. The inner tables never change and are
// shared, so a copy of the outer table copies only the handles.
using ShortcutTable = std::unordered_map<std::string_view, std::shared_ptr<const Shortcuts>>;

// A helper filter's parameters in order: (parameter name, type name).
using HelperParams = std::vector<std::pair<std::string_view, std::string_view>>;
using HelperTable = std::unordered_map<std::string_view, HelperParams>;
// The two helper tables, handed on separately.
using HelpersLookup = std::pair<HelperTable, HelperTable>;

}  // namespace zoral::plugins::lin
