// suricata_rules.h — the engine-wide Suricata rule set as host contexts hold it. Only its
// switch lives here so far; the rule set's loading and matching replace this header.
#pragma once

namespace zoral::rules {

struct Suricata {
  bool enabled = false;  // the enable and disable commands set this
};

}  // namespace zoral::rules
