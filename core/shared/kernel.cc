#include "core/shared/kernel.h"

#include "core/serde/record_impl.h"

namespace zoral::serde {
template struct Codec<types::KernelEvent>;
template struct Codec<types::Mutex>;
}  // namespace zoral::serde
