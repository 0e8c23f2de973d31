#include "core/shared/network.h"

#include "core/serde/record_impl.h"

namespace zoral::serde {
template struct Codec<types::Connection>;
template struct Codec<types::DNSRecord>;
}  // namespace zoral::serde
