// indicators.h — indicator entries and recommendations of a rule document converted into
// the rule model.
#pragma once

#include "meta-lang/rule/model.h"

namespace zoral::sigma {

// "kind" (a field), "kind|field" or "kind|lit" (the value itself); the kind name is
// brought to upper camel case first.
SigmaResult<IocEntry> ioc_entry_try_from(IocInput input);
SigmaResult<RecomItem> recom_item_try_from(RecomItemInput input);

}  // namespace zoral::sigma
