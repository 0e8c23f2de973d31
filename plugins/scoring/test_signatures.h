// test_signatures.h — for the scoring tests: signatures of fixed severity and marks of their
// own event ids. The host is the shared test host (core/plugin/testing/stub_host.h).
#pragma once

#include <memory>
#include <string>

#include "core/marks/marks.h"
#include "core/plugin/plugin_host.h"
#include "core/plugin/testing/stub_host.h"
#include "core/report/report.h"

namespace zoral::plugins::scoring::testing {

using plugins::testing::StubHost;

// A signature of a given name whose severity is a fixed number; `counts` false makes it a
// signature that never counts with its marks (as a process-group signature without its
// completing mark).
class FixedSignature : public Signature {
 public:
  FixedSignature(std::string name, std::int32_t severity, bool counts = true)
      : name_(std::move(name)), severity_(severity), counts_(counts) {}
  bool is_triggered(const MarkList& marks) const override { return counts_ && !marks.empty(); }
  std::string_view name() const override { return name_; }
  std::string_view type_name() const override { return "FixedSignature"; }
  std::size_t object_size() const override { return sizeof(*this); }
  types::LazyString description(const MarkList&) const override { return types::LazyString::new_("d"); }
  std::int32_t severity(const MarkList&) const override { return severity_; }
  std::string_view uuid() const override { return ""; }

 private:
  std::string name_;
  std::int32_t severity_;
  bool counts_;
};

// A mark of its own event id, so queued marks stay distinct.
inline marks::Mark mark_of(const std::string& id) {
  types::events::Event e;
  e.meta.id = id;
  e.meta.time = SystemTime{1'000, 0};
  return marks::Mark::new_(e);
}

}  // namespace zoral::plugins::scoring::testing
