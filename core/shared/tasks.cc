#include "core/shared/tasks.h"

#include "core/serde/enums_impl.h"

namespace zoral::serde {
template struct Codec<types::tasks::Cmdline>;
template struct Codec<types::tasks::LogonStruct>;
template struct Codec<types::tasks::TimeStruct>;
template struct Codec<types::tasks::CalendarPeriod>;
template struct Codec<types::tasks::CalendarStruct>;
template struct Codec<types::tasks::EventStruct>;
template struct Codec<types::tasks::Trigger>;
}  // namespace zoral::serde
