// rule_set.h — the engine's Suricata rule set: every rules file of a directory parsed with the
// address and port variables of a variables file, sorted per file into the rules usable for
// network matching and those usable for DNS matching.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/suricata/groups.h"
#include "core/suricata/rule.h"

namespace zoral::suricata {

struct Suricata {
  using RulesByFile = std::unordered_map<std::string, std::vector<SuricataRule>>;

  RulesByFile net_rules;  // every file read has an entry in both maps, possibly empty
  RulesByFile dns_rules;
  bool enabled = false;  // the engine's Suricata switch; the enable and disable commands set it

  // Never fails: every problem is logged, and gives an empty or a partial rule set. A file that
  // cannot be read leaves the rest of the load going; `at_startup` logs an unusable variables
  // file at error level, else at information level.
  static Suricata from_file(bool enabled, const std::optional<std::string>& rules_path,
                            const std::optional<std::string>& vars_path,
                            const std::optional<std::string>& fallback_vars_path, bool pcre_enabled, bool at_startup);
  static std::optional<SuricataVars> load_vars(const std::string& path, bool at_startup);
};

}  // namespace zoral::suricata
