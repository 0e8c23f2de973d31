#include "core/shared/solvane.h"

#include "core/serde/enums_impl.h"

namespace zoral::serde {
template struct Codec<types::SolvaneFile>;
template struct Codec<types::SolvaneFileVerdictReport>;
template struct Codec<types::SolvaneVerdictReport>;
}  // namespace zoral::serde
