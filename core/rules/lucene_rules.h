// lucene_rules.h — a user Lucene rule set (the filters or the signature rules) as host
// contexts hold it.
#pragma once

#include "core/lucene/lucene.h"

namespace zoral::rules {

using Lucene = lucene::Lucene;

}  // namespace zoral::rules
