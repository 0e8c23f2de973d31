#include "core/events/payloads.h"

#include "core/serde/versioned_impl.h"

namespace zoral::serde {
template struct Codec<types::events::FileAttributesChanged>;
template struct Codec<types::events::FileCreated>;
template struct Codec<types::events::FileWritten>;
template struct Codec<types::events::FileChecked>;
template struct Codec<types::events::FileContentChecked>;
template struct Codec<types::events::Inject>;
template struct Codec<types::events::InjectRunpe>;
template struct Codec<types::events::InjectMsf>;
template struct Codec<types::events::MutexCreatedV1>;
template struct Codec<types::events::MutexCreated>;
template struct Codec<types::events::MutexCreatedEnum>;
template struct Codec<types::events::ProcessExit>;
}  // namespace zoral::serde
