#include <gtest/gtest.h>

#include "core/plugin/mark_filters.h"
#include "core/plugin/plugin_host.h"
#include "core/plugin/testing/stub_host.h"
#include "core/report/report.h"

namespace zoral::plugins {
namespace {

// Every process of the host is in `group`.
class Host : public testing::StubHost {
 public:
  std::optional<std::uint64_t> group;
  std::optional<std::uint64_t> group_of_process(std::string_view) const override { return group; }
  SystemTime host_time() const override { return SystemTime{1234, 0}; }
};

class Sig : public Signature {
 public:
  std::string_view name() const override { return "sig"; }
  std::string_view type_name() const override { return "Sig"; }
  std::size_t object_size() const override { return sizeof(*this); }
  types::LazyString description(const MarkList&) const override { return types::LazyString::new_("d"); }
  std::int32_t severity(const MarkList&) const override { return 35; }
  std::vector<std::string> mitre(const MarkList&) const override { return {"T1"}; }
  std::string_view uuid() const override { return id; }
  std::string id = "43bd7cb2-99cd-11ee-984b-080027990900";
};

std::shared_ptr<const marks::Mark> mark_at(std::int64_t secs, std::uint32_t nanos = 0, std::string id = "e") {
  types::events::Event e;
  e.meta.id = std::move(id);
  e.meta.time = SystemTime{secs, nanos};
  return std::make_shared<const marks::Mark>(marks::Mark::new_(e));
}

TEST(SignatureMarks, FilterMarkCompletesOrReservesGroup) {
  struct Case {
    std::string name;
    bool reserved;
    std::optional<std::uint64_t> host_group, preset, want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"unknown process gets group 0", false, std::nullopt, std::nullopt, 0},
           {"group of the event's process", false, 9, std::nullopt, 9},
           {"preset group kept", false, 9, 4, 4},
           {"reserved group", true, 9, 4, 0},
       }) {
    Host host;
    host.group = c.host_group;
    marks::Mark m = marks::Mark::new_(types::events::Event{});
    m.group_id = c.preset;
    if (c.reserved) m.process = marks::linux_process({});
    auto out = Sig().filter_mark(host, std::move(m), c.reserved);
    ASSERT_TRUE(out) << c.name;
    EXPECT_EQ(out->group_id, c.want) << c.name;
    EXPECT_EQ(out->host_timestamp, (SystemTime{1234, 0})) << c.name;
    if (c.reserved) {
      EXPECT_FALSE(out->process) << c.name;
    }
  }
}

struct DropAll : MarkFilterSet {
  bool drops(const PluginHost&, std::string_view, const marks::Mark&) const override { return true; }
};

TEST(SignatureMarks, InsertStoresWithLifetimesUnlessFiltered) {
  Host host;
  Sig().insert_default_mark(host, marks::Mark::new_(types::events::Event{}));
  ASSERT_TRUE(host.table.get("sig"));
  EXPECT_EQ(host.table.get("sig")->size(), 1u);
  const auto& entry = (*host.table.get("sig"))[0];
  ASSERT_TRUE(entry.validity.finite);
  MarkFilters::instance().set("cert", std::make_shared<DropAll>());
  Host filtered;
  Sig().insert_default_mark(filtered, marks::Mark::new_(types::events::Event{}));
  EXPECT_EQ(filtered.table.get("sig"), nullptr);
  MarkFilters::instance().remove("cert");
}

TEST(SignatureMarks, ReportListsActiveThenHistoryAndSetsReported) {
  Sig sig;
  EXPECT_FALSE(sig.report({}, {mark_at(1)}));
  auto a = mark_at(100, 500'000'000, "a"), b = mark_at(100, 0, "b"), h = mark_at(50, 0, "h");
  auto r = sig.report({b, a}, {h});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->marks.size(), 3u);
  EXPECT_TRUE(r->marks[0].displayed && r->marks[1].displayed);
  EXPECT_FALSE(r->marks[2].displayed);
  EXPECT_FALSE(r->marks[0].is_reported.has_value());
  for (const auto& m : {a, b, h}) EXPECT_EQ(m->is_reported.get(), std::optional<bool>(true));
  EXPECT_EQ(r->time, (SystemTime{100, 500'000'000}));
  EXPECT_EQ(r->marks[0].mitre, (std::vector<std::string>{"T1"}));
  EXPECT_EQ(r->severity, 35);
  EXPECT_EQ(r->guid, std::optional<std::string>("43bd7cb2-99cd-11ee-984b-080027990900"));
  EXPECT_TRUE(sig.report({a}, {})->marks[0].is_reported.value_or(false));
}

TEST(SignatureMarks, ReportCarriesTheGuidOnlyWhenTheSignatureHasOne) {
  struct Case { std::string name, uuid, json_tail; };
  for (const Case& c : std::initializer_list<Case>{
           {"no uuid", "", R"("mitre":["T1"]})"},
           {"uuid", "43bd7cb2-99cd-11ee-984b-080027990900",
            R"("mitre":["T1"],"guid":"43bd7cb2-99cd-11ee-984b-080027990900"})"},
       }) {
    Sig sig;
    sig.id = c.uuid;
    auto r = sig.report({mark_at(1)}, {});
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->guid.has_value(), !c.uuid.empty()) << c.name;
    const std::string json = serde::to_json(*r);
    EXPECT_TRUE(json.ends_with(c.json_tail)) << c.name << ": " << json;
  }
}

TEST(SignatureMarks, NewMarkReportsEachMarkOnce) {
  Sig sig;
  auto a = mark_at(1, 0, "a"), b = mark_at(2, 0, "b"), c = mark_at(3, 0, "c");
  a->new_flag.set(false);
  c->new_flag.set(false);
  auto first = sig.new_mark_reports({a, b, c}, report::HostRef{"m1"});
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].EventId, "b");
  EXPECT_EQ(first[0].Severity, 35);
  EXPECT_EQ(first[0].MachineId, "m1");
  EXPECT_TRUE(sig.new_mark_reports({a, b, c}, report::HostRef{"m1"}).empty());
  EXPECT_FALSE(report::MarkReport::from(*b).new_);
}

TEST(SignatureMarks, ProcessEventKinds) {
  EXPECT_TRUE(Signature::is_process_event(types::events::Event{}));
}

}  // namespace
}  // namespace zoral::plugins
