#include "core/events/delay_reason.h"

#include "core/serde/enums_impl.h"

namespace zoral::serde {
template struct Codec<types::events::delay::AwaitForProcess>;
template struct Codec<types::events::delay::AwaitForProcessByPid>;
template struct Codec<types::events::delay::AwaitForFile>;
template struct Codec<types::events::delay::AwaitForFileInfoChecked>;
template struct Codec<types::events::delay::AwaitForFileContentChecked>;
template struct Codec<types::events::delay::AwaitForDomainId>;
template struct Codec<types::events::delay::AwaitForRegValue>;
template struct Codec<types::events::delay::AwaitForDrovelVerdict>;
template struct Codec<types::events::delay::AwaitForPowershell>;
template struct Codec<types::events::DelayReason>;
}  // namespace zoral::serde
