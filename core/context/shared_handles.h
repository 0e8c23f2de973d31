// shared_handles.h — the five engine-wide objects every host context refers to: the whitelist,
// the Suricata rules, the user-rules switch and the two user Lucene rule sets. They are not
// part of a context's stored form; whoever builds or loads a context attaches the engine's own.
#pragma once

#include "core/rules/lucene_rules.h"
#include "core/rules/shared.h"
#include "core/rules/snapshot.h"
#include "core/suricata/rule_set.h"
#include "core/whitelist/whitelist.h"

namespace zoral::context {

using WhitelistHandle = whitelist::WhitelistHandle;
using SuricataHandle = rules::SnapshotHandle<suricata::Suricata>;
using FlagHandle = rules::SharedHandle<bool>;
using LuceneHandle = rules::SnapshotHandle<rules::Lucene>;

// A default-made set holds handles to fresh objects of its own: an empty whitelist, no
// Suricata rules, user rules off, empty Lucene rule sets.
struct SharedHandles {
  WhitelistHandle whitelist = rules::make_snapshot_handle<whitelist::Whitelist>();
  SuricataHandle suricata = rules::make_snapshot_handle<suricata::Suricata>();
  FlagHandle user_rules_enabled = rules::make_shared_handle<bool>(false);
  LuceneHandle user_rules_filters = rules::make_snapshot_handle<rules::Lucene>();
  LuceneHandle user_rules_signature = rules::make_snapshot_handle<rules::Lucene>();
};

}  // namespace zoral::context
