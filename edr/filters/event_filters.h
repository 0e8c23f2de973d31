// event_filters.h — decides, for every event the agent's producers post,
// whether it is uploaded at once, dropped, filtered or queued: the own-process
// rule, the positive filters (every expression must hold), the negative
// filters (any expression drops) and the exits of processes already dropped.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "proto/filter/extractor.h"
#include "proto/filter/kql.h"
#include "proto/filter/result.h"

namespace travik::filters {

using filter::Error;
using filter::Result;
using filter::kql::KQLMatcher;
using google::protobuf::Message;

// Flags of an event-processing result, as the events controller reads them.
using EventProcessingResult = uint64_t;
inline constexpr EventProcessingResult EventAccepted = 1;
inline constexpr EventProcessingResult EventDropped = 8;
inline constexpr EventProcessingResult EventFiltered = 64;
inline constexpr EventProcessingResult EventSendImmediately = 128;

// 0 selects the negative list, 1 the positive list.
using FilterType = uint8_t;
inline constexpr FilterType FilterNegative = 0;
inline constexpr FilterType FilterPositive = 1;

// What event acceptance needs of the rest of the agent.
class FilterHost {
 public:
  virtual ~FilterHost() = default;
  virtual int64_t OwnProcessId() const = 0;
  virtual bool FiltersDebug() const = 0;  // debug mode "filters": log field lookups
  virtual bool EventsDebug() const = 0;   // the events controller's debug switch
  virtual void PrintEventWithFilter(const Message& event, EventProcessingResult result, std::string_view mark) = 0;
};

class EventFilters {
 public:
  // `event_prototype` is an empty event of the type every event has.
  // `max_matching` bounds the processes waiting for their exit event.
  EventFilters(const Message& event_prototype, FilterHost& host, size_t max_matching = 1 << 16);

  // Compiles a filter text and appends it to the built-in list of `type`.
  Result<void> LoadFilterBuiltinExpressions(std::string_view text, FilterType type);
  Result<void> LoadFilterFile(const std::filesystem::path& path, FilterType type);
  // Installs the management server's filter file as the only downloaded
  // positive filter and empties the downloaded negative list.
  Result<void> reloadExternalFilter(const std::filesystem::path& path);

  // Safe from any number of threads at once; never blocks on a reload.
  EventProcessingResult OnEvent(const Message& event);

  bool IsMatching(const std::string& process_uuid) const;
  size_t MatchingCount() const;

 private:
  using Matchers = std::vector<std::shared_ptr<const KQLMatcher>>;
  // An immutable set of filters; a load publishes a new one.
  struct Snapshot {
    std::shared_ptr<const filter::kql::PrebuiltAccessCacher> index;
    Matchers builtinNegative, builtinPositive, negative, positive;
  };

  void Publish(std::shared_ptr<const Snapshot> next) { snapshot_.store(std::move(next)); }
  std::string ReadText(const Message& event, std::string_view path) const;
  void AddMatching(const std::string& uuid);
  bool TakeMatching(const std::string& uuid);

  const Message& prototype_;
  FilterHost& host_;
  // The event fields acceptance itself reads, resolved once.
  filter::kql::PrebuiltAccessCacher fields_;

  std::mutex load_mu_;  // one load at a time; readers never take it
  std::atomic<std::shared_ptr<const Snapshot>> snapshot_;

  mutable std::mutex matching_mu_;
  size_t max_matching_;
  uint64_t matching_seq_ = 0;
  std::unordered_map<std::string, uint64_t> matching_;  // uuid -> insertion number
  std::deque<std::pair<std::string, uint64_t>> matching_order_;
};

}  // namespace travik::filters
