#include "core/shared/generic_process.h"

#include "core/serde/enums_impl.h"

namespace zoral::serde {
template struct Codec<types::GenericProcess>;
}  // namespace zoral::serde
