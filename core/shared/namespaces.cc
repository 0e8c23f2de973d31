#include "core/shared/namespaces.h"

#include "core/serde/record_impl.h"

namespace zoral::serde {
template struct Codec<types::LinuxNamespaceInfo>;
template struct Codec<types::MacosNamespaceInfo>;
}  // namespace zoral::serde
