#include "core/context/short_time.h"

#include <string>
#include <unordered_set>

namespace zoral::context {

bool is_short_time_signature(std::string_view name) {
  // Built once on first use; the standard guarantees one builder while others wait.
  static const std::unordered_set<std::string> kShortTimeSignatures{"diagnostic_liveprocess"};
  return kShortTimeSignatures.count(std::string(name)) > 0;
}

}  // namespace zoral::context
