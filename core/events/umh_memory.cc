#include "core/events/umh_memory.h"

#include "core/serde/versioned_impl.h"

namespace zoral::serde {
template struct Codec<types::events::UmhAllocateVirtualMemory>;
template struct Codec<types::events::UmhAllocateVirtualMemoryV1>;
template struct Codec<types::events::UmhProtectVirtualMemory>;
template struct Codec<types::events::UmhProtectVirtualMemoryV1>;
template struct Codec<types::events::UmhMapViewOfSection>;
template struct Codec<types::events::UmhMapViewOfSectionV1>;
template struct Codec<types::events::UmhWriteVirtualMemory>;
template struct Codec<types::events::UmhWriteVirtualMemoryV1>;
template struct Codec<types::events::UmhAllocateVirtualMemoryEnum>;
template struct Codec<types::events::UmhWriteVirtualMemoryEnum>;
template struct Codec<types::events::UmhProtectVirtualMemoryEnum>;
template struct Codec<types::events::UmhMapViewOfSectionEnum>;
}  // namespace zoral::serde
