#include "core/shared/recommendation.h"

#include "core/serde/enums_impl.h"

namespace zoral::serde {
template struct Codec<types::resource::File>;
template struct Codec<types::resource::Process>;
template struct Codec<types::resource::Registry>;
template struct Codec<types::ResourceLink>;
template struct Codec<types::Recommendation>;
template struct Codec<types::RecommendationSources>;
}  // namespace zoral::serde
