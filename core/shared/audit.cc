#include "core/shared/audit.h"

#include "core/serde/record_impl.h"

namespace zoral::serde {
template struct Codec<types::AuditLogData>;
template struct Codec<types::AuditAccountOperationData>;
template struct Codec<types::AuditAuthtokOperationData>;
template struct Codec<types::AuditServiceOperationData>;
}  // namespace zoral::serde
