#include "core/shared/registry.h"

#include "core/serde/record_impl.h"

namespace zoral::serde {
template struct Codec<types::Reg>;
template struct Codec<types::RegValue>;
}  // namespace zoral::serde
