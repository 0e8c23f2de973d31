#include "edr/filters/event_filters.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "qor/xdr/endpoint/linux/linux.pb.h"

namespace travik::filters {

using filter::kql::KeyMapCacher;
using filter::kql::NewProtoExtractor;
using filter::kql::PrebuiltAccessCacher;
using filter::kql::ProtoExtractor;
using filter::kql::ProtoExtractorWithDebugLogs;

namespace {

namespace lx = qor::xdr::endpoint::linux;
constexpr int64_t kHeartbeat = lx::EVENT_TYPE_HEARTBEAT;
constexpr int64_t kProcessCreated = lx::EVENT_TYPE_PROCESS_CREATED;
constexpr int64_t kProcessExited = lx::EVENT_TYPE_PROCESS_EXITED;
// The engine's reports travel as events of this type; the schema has no name for it.
constexpr int64_t kEngineReport = 13000;

// The agent's own events pass the own-process rule: its log, test, debug,
// heartbeat, denied-action and error events, and the engine's reports.
bool IsProcessable(int64_t type) {
  return (type >= lx::EVENT_TYPE_LOG && type <= lx::EVENT_TYPE_EDR_ERROR) || type == kEngineReport;
}

Result<std::string> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error("unable to read " + path.string() + ": " + std::strerror(errno));
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return Error("unable to read " + path.string());
  return s.str();
}

}  // namespace

EventFilters::EventFilters(const Message& event_prototype, FilterHost& host, size_t max_matching)
    : prototype_(event_prototype), host_(host), max_matching_(max_matching) {
  fields_.Build(prototype_);
  snapshot_.store(std::make_shared<const Snapshot>());
}

Result<void> EventFilters::LoadFilterBuiltinExpressions(std::string_view text, FilterType type) {
  std::lock_guard lock(load_mu_);
  // The index is renewed even when the text does not compile.
  auto index = std::make_shared<PrebuiltAccessCacher>();
  index->Build(prototype_);
  auto current = snapshot_.load();
  auto with_index = std::make_shared<Snapshot>(*current);
  with_index->index = index;
  Publish(with_index);

  auto matcher = filter::kql::compile(text);
  if (!matcher) return matcher.error();
  auto next = std::make_shared<Snapshot>(*with_index);
  auto compiled = std::make_shared<const KQLMatcher>(std::move(*matcher));
  if (type == FilterNegative) next->builtinNegative.push_back(compiled);
  else if (type == FilterPositive) next->builtinPositive.push_back(compiled);
  else return {};
  Publish(next);
  return {};
}

Result<void> EventFilters::LoadFilterFile(const std::filesystem::path& path, FilterType type) {
  auto text = ReadFile(path);
  if (!text) return text.error();
  return LoadFilterBuiltinExpressions(*text, type);
}

Result<void> EventFilters::reloadExternalFilter(const std::filesystem::path& path) {
  auto text = ReadFile(path);
  if (!text) return text.error();
  auto matcher = filter::kql::compile(*text);
  if (!matcher) return matcher.error();
  std::lock_guard lock(load_mu_);
  auto next = std::make_shared<Snapshot>(*snapshot_.load());
  next->negative.clear();
  next->positive = {std::make_shared<const KQLMatcher>(std::move(*matcher))};
  Publish(next);
  return {};
}

std::string EventFilters::ReadText(const Message& event, std::string_view path) const {
  auto x = NewProtoExtractor(event, fields_).ExtractValue(path);
  if (!x.found || x.kind != filter::kql::kKindString) return {};
  std::string scratch;
  return x.value.Text(&scratch);
}

EventProcessingResult EventFilters::OnEvent(const Message& event) {
  auto header = [&](std::string_view path) -> int64_t {
    auto x = NewProtoExtractor(event, fields_).ExtractValue(path);
    return x.found ? x.value.Int() : 0;
  };
  const int64_t type = header("event_type");
  if (type == kHeartbeat) return EventSendImmediately;

  // Matching runs on this snapshot; a reload meanwhile publishes another.
  std::shared_ptr<const Snapshot> filters = snapshot_.load();

  KeyMapCacher keys;
  ProtoExtractorWithDebugLogs debug;
  const bool debugging = host_.FiltersDebug();
  auto extractor = [&]() -> ProtoExtractor {
    ProtoExtractor e = filters->index ? NewProtoExtractor(event, *filters->index) : NewProtoExtractor(event, keys);
    if (debugging) debug.Apply(e);
    return e;
  };

  EventProcessingResult result = EventAccepted;
  std::string_view mark;
  auto decide = [&]() {
    if (header("process.process_id") == host_.OwnProcessId() && !IsProcessable(type)) {
      result = EventDropped;
      mark = "F";
      return;
    }
    for (const Matchers* list : {&filters->builtinPositive, &filters->positive}) {
      for (const auto& m : *list) {
        if (!*m->MatchesAll(extractor())) {
          result = EventDropped | EventFiltered;
          mark = "PF";
          return;
        }
      }
    }
    for (const Matchers* list : {&filters->builtinNegative, &filters->negative}) {
      for (const auto& m : *list) {
        if (*m->MatchesFirst(extractor())) {
          result = EventDropped | EventFiltered;
          mark = "NF";
          return;
        }
      }
    }
    if (type == kProcessExited && TakeMatching(ReadText(event, "process.process_uuid"))) {
      result = EventFiltered;
      mark = "F";
    }
  };
  decide();

  if (host_.EventsDebug()) host_.PrintEventWithFilter(event, result, mark);
  if ((result & (EventDropped | EventFiltered)) != 0 && type == kProcessCreated) {
    AddMatching(ReadText(event, "data.process_exec.target.process_uuid"));
  }
  return result;
}

void EventFilters::AddMatching(const std::string& uuid) {
  std::lock_guard lock(matching_mu_);
  uint64_t seq = ++matching_seq_;
  matching_[uuid] = seq;
  matching_order_.emplace_back(uuid, seq);
  // Exits that never come would grow the set for the agent's lifetime: the
  // oldest entries go first.
  while (matching_.size() > max_matching_ && !matching_order_.empty()) {
    auto [old, old_seq] = matching_order_.front();
    matching_order_.pop_front();
    auto it = matching_.find(old);
    if (it != matching_.end() && it->second == old_seq) matching_.erase(it);
  }
  // Entries already taken leave stale order records behind; sweep them out
  // once they outnumber the live ones.
  if (matching_order_.size() > 2 * matching_.size() + 64) {
    std::deque<std::pair<std::string, uint64_t>> live;
    for (auto& entry : matching_order_) {
      auto it = matching_.find(entry.first);
      if (it != matching_.end() && it->second == entry.second) live.push_back(std::move(entry));
    }
    matching_order_.swap(live);
  }
}

bool EventFilters::TakeMatching(const std::string& uuid) {
  std::lock_guard lock(matching_mu_);
  return matching_.erase(uuid) > 0;
}

bool EventFilters::IsMatching(const std::string& uuid) const {
  std::lock_guard lock(matching_mu_);
  return matching_.count(uuid) > 0;
}

size_t EventFilters::MatchingCount() const {
  std::lock_guard lock(matching_mu_);
  return matching_.size();
}

}  // namespace travik::filters
