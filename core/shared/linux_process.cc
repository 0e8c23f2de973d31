#include "core/shared/linux_process.h"

#include "core/serde/versioned_impl.h"

namespace zoral::serde {
template struct Codec<types::linux::ProcessFields>;
template struct Codec<Versioned<types::linux::ProcessFamily>>;
}  // namespace zoral::serde
