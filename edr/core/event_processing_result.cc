#include "edr/core/event_processing_result.h"

namespace travik {

std::string EventProcessingResult::String() const {
  static constexpr char kLetters[] = "aPNDATF";
  std::string out(7, '_');
  for (int i = 0; i < 7; ++i) {
    if (bits & (uint64_t{1} << i)) out[i] = kLetters[i];
  }
  return out;
}

}  // namespace travik
