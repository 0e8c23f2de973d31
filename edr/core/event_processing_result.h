// event_processing_result.h — the flags event-processing callbacks return.
#pragma once

#include <cstdint>
#include <string>

namespace travik {

struct EventProcessingResult {
  uint64_t bits = 0;

  static constexpr uint64_t EventAccepted = 1;
  static constexpr uint64_t EventProcessed = 2;
  static constexpr uint64_t EventNotProcessed = 4;
  static constexpr uint64_t EventDropped = 8;
  static constexpr uint64_t EventFiltered = 64;
  static constexpr uint64_t EventSendImmediately = 128;

  bool Has(uint64_t flag) const { return (bits & flag) != 0; }
  // Seven letters "aPNDATF", one per bit 1..64, "_" where a bit is clear.
  std::string String() const;
  bool operator==(const EventProcessingResult&) const = default;
};

}  // namespace travik
