// lucene_rules.h — a user Lucene rule set (the filters or the signature rules) as host
// contexts hold it. Empty so far; the rule set's loading and matching replace this header.
#pragma once

namespace zoral::rules {

struct Lucene {};

}  // namespace zoral::rules
