#include "core/context/plugin_host_impl.h"

#include <algorithm>
#include <deque>

#include "core/delayed/delayed.h"
#include "core/events/mark_info.h"

namespace zoral::context {
namespace {

using plugins::Signature;

// A record in its stored JSON form, members in the record's own order.
template <class T>
serde::Value json_value(const T& v) {
  auto parsed = sz::parse_json(sz::to_json(v));
  return parsed ? std::move(*parsed) : serde::Value::null();
}

Signature::MarkList list_of(const marks::SharedMarks* queue) {
  Signature::MarkList out;
  if (!queue) return out;
  out.reserve(queue->size());
  for (const auto& entry : *queue) out.push_back(entry.value);
  return out;
}

const marks::SharedMarks* find_queue(const marks::ByName& table, std::string_view name) {
  auto it = table.find(std::string(name));
  return it == table.end() ? nullptr : &it->second;
}

// Reports and marks carry a macOS process in its stored form.
types::macos::Process as_macos(const macos::Process& p) {
  types::macos::Process out;
  out.value = json_value(p);
  return out;
}

// The process table as the mark information reads it.
class ProcessSource final : public types::events::MarkInfoSource {
 public:
  explicit ProcessSource(const GenericHostContext& g) : linux_(g.linux_part()), macos_(g.macos_part()) {}
  std::optional<types::GenericProcessRef> find_process(std::string_view unique_id) const override {
    if (linux_) {
      const LinuxProcess* found = linux_->processes.find(unique_id);
      if (!found) return std::nullopt;
      return types::refer_to(*found);
    }
    if (macos_) {
      const macos::Process* found = macos_->processes.find(unique_id);
      if (!found) return std::nullopt;
      // The reference must outlive this call: the converted copy stays with the source.
      return types::refer_to(converted_.emplace_back(as_macos(*found)));
    }
    return std::nullopt;
  }

 private:
  const LinuxHostContextFields* linux_;
  const MacosHostContextFields* macos_;
  mutable std::deque<types::macos::Process> converted_;
};

template <class P, class Part, class Convert>
report::PosixHost<P> posix_snapshot(const Part& part, const Convert& convert,
                                    const std::unordered_map<std::uint64_t, SharedTextSet>& by_group) {
  report::PosixHost<P> host;
  host.info = report::HostInfo{part.info.machine_id, part.info.hostname, part.info.cert_name, part.info.time,
                               part.info.last_pc_start_time};
  for (const auto& entry : part.marks.user_marks) host.user_marks.push_back(&entry.value);
  host.processes.reserve(part.processes.processes().size());
  for (const auto& [uid, entry] : part.processes.processes()) host.processes.push_back(convert(entry.value));
  for (const auto& [group, uids] : by_group) {
    auto& set = host.processes_by_group[group];
    for (const SharedText& uid : uids) set.insert(*uid);
  }
  return host;
}

}  // namespace

plugins::Platform ContextPluginHost::platform() const { return static_cast<plugins::Platform>(c_.platform()); }

WindowsHostContext* ContextPluginHost::windows_part() { return c_.generic().windows_part(); }

void ContextPluginHost::set_identity(std::string_view machine_id, std::string_view cert_name) {
  c_.generic().set_machine_id(std::string(machine_id));
  c_.generic().set_cert_name(std::string(cert_name));
}

void ContextPluginHost::set_created_at_if_absent(SystemTime t) {
  if (!c_.created_at) c_.created_at = t;
}

const marks::Marks* ContextPluginHost::marks() const {
  if (const auto* l = c_.generic().linux_part()) return &l->marks;
  if (const auto* m = c_.generic().macos_part()) return &m->marks;
  return nullptr;
}

marks::Marks* ContextPluginHost::marks_table() {
  if (auto* l = c_.generic().linux_part()) return &l->marks;
  if (auto* m = c_.generic().macos_part()) return &m->marks;
  return nullptr;
}

delayed::Delayed* ContextPluginHost::delayed_table() {
  if (auto* l = c_.generic().linux_part()) return &l->delayed.value;
  if (auto* m = c_.generic().macos_part()) return &m->delayed.value;
  return nullptr;
}

void ContextPluginHost::insert_user_mark(const plugins::UserRuleMatch& match) {
  marks::Marks* table = marks_table();
  if (!table) return;
  marks::EventUserRuleInfo rule{match.event_id, match.title, match.severity, match.filter};
  table->insert_user_mark(marks::Mark::from_user_rules_event(rule));
}

Signature::MarkList ContextPluginHost::active_marks(std::string_view signature) const {
  const marks::Marks* m = marks();
  return m ? list_of(find_queue(m->active, signature)) : Signature::MarkList{};
}

Signature::MarkList ContextPluginHost::history_marks(std::string_view signature) const {
  const marks::Marks* m = marks();
  return m ? list_of(find_queue(m->history, signature)) : Signature::MarkList{};
}

Signature::MarkList ContextPluginHost::user_sigma_marks(std::string_view signature) const {
  const marks::Marks* m = marks();
  return m ? list_of(find_queue(m->user_sigma_marks, signature)) : Signature::MarkList{};
}

Signature::MarkList ContextPluginHost::current_marks(std::string_view signature) const {
  const marks::Marks* m = marks();
  return m ? list_of(m->get(std::string(signature))) : Signature::MarkList{};
}

void ContextPluginHost::age_reported_marks(SystemTime, const std::unordered_set<std::uint64_t>&,
                                           const std::unordered_set<std::string>&) {
  // Interesting marks exist only on Windows hosts, whose part is still held in its stored form.
  marks::Marks* m = marks_table();
  if (!m) return;
  m->move_active_to_history();
  m->clear_user_marks();
  m->shrink();
}

void ContextPluginHost::clear_user_sigma_marks() {
  if (marks::Marks* m = marks_table()) marks::ByName().swap(m->user_sigma_marks);  // the memory goes too
}

plugins::ReleasedEvents ContextPluginHost::take_released_events() {
  plugins::ReleasedEvents out;
  delayed::Delayed* table = delayed_table();
  if (!table || table->done.empty()) return out;
  delayed::Done done = delayed::take_done(*table);
  out.entries.reserve(done.size());
  for (auto& [trigger, lists] : done) {
    plugins::ReleasedEvents::Entry entry{trigger, {}};
    entry.by_signature.reserve(lists.size());
    for (auto& [name, items] : lists) {
      std::vector<plugins::Event> events;
      events.reserve(items.size());
      for (auto& item : items) events.push_back(std::move(item.value));
      entry.by_signature.emplace_back(name, std::move(events));
    }
    // Signatures see their released events in name order, as in every other pass.
    std::sort(entry.by_signature.begin(), entry.by_signature.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    out.entries.push_back(std::move(entry));
  }
  return out;
}

void ContextPluginHost::drop_delayed_of(std::string_view signature) {
  if (delayed::Delayed* table = delayed_table()) delayed::forget_signature(*table, std::string(signature));
}

void ContextPluginHost::release_all_delayed(const plugins::TriggerReason& reason) {
  if (delayed::Delayed* table = delayed_table()) delayed::flush(*table, reason);
}

std::vector<types::SolvaneFileVerdictReport> ContextPluginHost::take_file_verdicts() {
  Solvane* solvane = nullptr;
  if (auto* l = c_.generic().linux_part()) solvane = &l->solvane;
  else if (auto* m = c_.generic().macos_part()) solvane = &m->solvane;
  std::vector<types::SolvaneFileVerdictReport> out;
  if (!solvane) return out;
  for (auto& v : solvane->take_verdicts()) {
    types::SolvaneFileVerdictReport r;
    r.machine_id = std::move(v.machine_id);
    r.path = v.path.value_or("");
    r.sha1 = std::move(v.sha1);
    r.verdict = v.verdict == SolvaneFileVerdict::Delete ? types::SolvaneFileVerdict::Delete
                                                         : types::SolvaneFileVerdict::Upload;
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<serde::Value> ContextPluginHost::take_pending_requests() {
  std::vector<serde::Value> out;
  for (const auto& r : c_.generic().requests_mut()->take_pending()) out.push_back(json_value(r.value));
  return out;
}

std::optional<marks::GenericProcess> ContextPluginHost::process_of_event(const plugins::Event& event) const {
  if (const auto* l = c_.generic().linux_part()) {
    if (const LinuxProcess* p = l->processes.find_by_event(event)) return types::linux_process(*p);
  } else if (const auto* m = c_.generic().macos_part()) {
    if (const macos::Process* p = m->processes.find_by_event(event)) return types::macos_process(as_macos(*p));
  }
  return std::nullopt;
}

std::optional<std::uint64_t> ContextPluginHost::group_of_process(std::string_view unique_id) const {
  if (const auto* l = c_.generic().linux_part()) return l->groups.get_group_id_by_process(unique_id);
  if (const auto* m = c_.generic().macos_part()) return m->groups.get_group_id_by_process(unique_id);
  return std::nullopt;
}

SystemTime ContextPluginHost::host_time() const {
  if (const WindowsHostContext* w = c_.generic().windows_part()) return w->info.time;
  const Info* info = c_.generic().info();
  return info ? info->time : SystemTime::now();
}

std::vector<marks::MarkInfo> ContextPluginHost::default_mark_info(const marks::Mark& mark) const {
  return types::events::mark_info(mark.event, static_cast<int>(c_.platform()), ProcessSource(c_.generic()));
}

std::optional<report::HostSnapshot> ContextPluginHost::report_snapshot() const {
  if (const auto* l = c_.generic().linux_part()) {
    auto same = [](const LinuxProcess& p) { return p; };
    return report::HostSnapshot{
        posix_snapshot<LinuxProcess>(*l, same, l->groups.value.processes_by_group)};
  }
  if (const auto* m = c_.generic().macos_part()) {
    return report::HostSnapshot{
        posix_snapshot<report::MacosProcess>(*m, as_macos, m->groups.value.processes_by_group)};
  }
  return std::nullopt;
}

report::Report ContextReportBuilder::build(const plugins::PluginHost& host, std::vector<report::ScoringReport> scores,
                                           std::vector<report::SignatureReport> signatures,
                                           std::vector<std::uint64_t> alerted_groups) const {
  std::optional<report::HostSnapshot> snapshot = host.report_snapshot();
  if (!snapshot) {
    report::WindowsHost windows;
    windows.info.machine_id = std::string(host.machine_id());
    windows.info.cert_name = std::string(host.cert_name());
    windows.info.time = windows.info.last_pc_start_time = host.host_time();
    snapshot = report::HostSnapshot{std::move(windows)};
  }
  return report::report_new(std::move(*snapshot), std::move(scores), std::move(signatures), std::move(alerted_groups));
}

}  // namespace zoral::context
