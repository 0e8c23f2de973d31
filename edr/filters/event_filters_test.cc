#include "edr/filters/event_filters.h"

#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include <fstream>

#include "edr/filters/builtin_filters.h"
#include "proto/filter/log.h"
#include "qor/xdr/endpoint/endpoint.pb.h"
#include "tests/support/temp_dir.h"

namespace travik::filters {
namespace {

using qor::xdr::endpoint::Event;

class Host : public FilterHost {
 public:
  int64_t OwnProcessId() const override { return 4242; }
  bool FiltersDebug() const override { return filters_debug; }
  bool EventsDebug() const override { return events_debug; }
  void PrintEventWithFilter(const Message& event, EventProcessingResult r, std::string_view mark) override {
    printed.push_back(std::to_string(static_cast<const Event&>(event).event_type()) + " " + std::to_string(r) + " " +
                      std::string(mark));
  }
  bool filters_debug = false, events_debug = false;
  std::vector<std::string> printed;
};

Event FromJson(const std::string& json) {
  Event e;
  EXPECT_TRUE(google::protobuf::util::JsonStringToMessage(json, &e).ok()) << json;
  return e;
}

Event Typed(int type, int pid = 1, std::string_view name = "") {
  return FromJson("{\"event_type\": " + std::to_string(type) + ", \"process\": {\"process_id\": " + std::to_string(pid) +
                  ", \"image\": {\"file\": {\"path\": \"" + std::string(name) + "\"}}}}");
}

Event Created(std::string_view uuid, std::string_view path) {
  return FromJson("{\"event_type\": 10200, \"process\": {\"process_id\": 1, \"image\": {\"file\": {\"path\": \"" +
                  std::string(path) + "\"}}}, \"data\": {\"process_exec\": {\"target\": {\"process_uuid\": \"" +
                  std::string(uuid) + "\"}}}}");
}

Event Exited(std::string_view uuid, std::string_view path = "/bin/true") {
  return FromJson("{\"event_type\": 10201, \"process\": {\"process_id\": 1, \"process_uuid\": \"" + std::string(uuid) +
                  "\", \"image\": {\"file\": {\"path\": \"" + std::string(path) + "\"}}}}");
}

class Acceptance : public ::testing::Test {
 protected:
  std::filesystem::path Write(const std::string& name, const std::string& text) { return tmp_.Write(name, text); }

  test_support::TempDir tmp_{"evfilter-test"};
  const std::filesystem::path& dir_ = tmp_.path();
  Host host_;
  EventFilters filters_{Event::default_instance(), host_};
};

TEST_F(Acceptance, HeartbeatsGoOutAtOnce) {
  ASSERT_TRUE(filters_.LoadFilterBuiltinExpressions("event_type:10003", FilterNegative).ok());
  host_.events_debug = true;
  EXPECT_EQ(filters_.OnEvent(Typed(10003)), EventSendImmediately);
  EXPECT_TRUE(host_.printed.empty());
}

TEST_F(Acceptance, OwnProcessEventsAreDroppedUnlessProcessable) {
  ASSERT_TRUE(filters_.LoadFilterBuiltinExpressions("", FilterNegative).ok());  // drops everything
  host_.events_debug = true;
  EXPECT_EQ(filters_.OnEvent(Typed(10100, 4242)), EventDropped);
  EXPECT_EQ(filters_.OnEvent(Typed(10005, 4242)), EventDropped | EventFiltered);
  EXPECT_EQ(host_.printed, (std::vector<std::string>{"10100 8 F", "10005 72 NF"}));
}

TEST_F(Acceptance, PositiveFilterNeedsEveryExpression) {
  EXPECT_EQ(filters_.OnEvent(Typed(10100)), EventAccepted);  // no server filter yet
  ASSERT_TRUE(filters_.reloadExternalFilter(Write("two.kql", "event_type:10100; process.process_id:2")).ok());
  EXPECT_EQ(filters_.OnEvent(Typed(10100, 1)), EventDropped | EventFiltered);
  EXPECT_EQ(filters_.OnEvent(Typed(10100, 2)), EventAccepted);
  ASSERT_TRUE(filters_.reloadExternalFilter(Write("comments.kql", "# nothing to require\n")).ok());
  EXPECT_EQ(filters_.OnEvent(Typed(10100, 1)), EventAccepted);

  host_.events_debug = true;
  ASSERT_TRUE(filters_.reloadExternalFilter(Write("one.kql", "event_type:10101")).ok());
  EXPECT_EQ(filters_.OnEvent(Typed(10100)), EventDropped | EventFiltered);
  EXPECT_EQ(host_.printed.back(), "10100 72 PF");
}

TEST_F(Acceptance, FailedReloadsChangeNothing) {
  ASSERT_TRUE(filters_.reloadExternalFilter(Write("ok.kql", "event_type:10100")).ok());
  auto bad = filters_.reloadExternalFilter(Write("bad.kql", "event_type:"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "unable to parse expression 0: syntax error: unexpected $end");
  EXPECT_FALSE(filters_.reloadExternalFilter(dir_ / "missing.kql").ok());
  // A server filter nested too deep is refused with a reason, not a crash.
  auto deep = filters_.reloadExternalFilter(Write("deep.kql", std::string(50000, '(') + "a" + std::string(50000, ')')));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().message(), "unable to parse expression 0: parse error: expression nests deeper than 128 levels");
  EXPECT_EQ(filters_.OnEvent(Typed(10100)), EventAccepted);
  EXPECT_EQ(filters_.OnEvent(Typed(10101)), EventDropped | EventFiltered);
  EXPECT_FALSE(filters_.LoadFilterBuiltinExpressions("(", FilterNegative).ok());
  EXPECT_EQ(filters_.OnEvent(Typed(10100)), EventAccepted);
}

TEST_F(Acceptance, EmptyNegativeTextDropsEverything) {
  ASSERT_TRUE(filters_.LoadFilterFile(Write("empty.kql", "# only a comment"), FilterNegative).ok());
  EXPECT_EQ(filters_.OnEvent(Typed(10100)), EventDropped | EventFiltered);
  EXPECT_EQ(filters_.OnEvent(Typed(10003)), EventSendImmediately);
  EXPECT_EQ(filters_.OnEvent(Typed(10100, 4242)), EventDropped);
}

TEST_F(Acceptance, ExitOfADroppedProcessIsFiltered) {
  ASSERT_TRUE(filters_.LoadFilterBuiltinExpressions(builtinNegativeFilters, FilterNegative).ok());
  ASSERT_TRUE(filters_.LoadFilterBuiltinExpressions("event_type:10200 AND process.image.file.path:*/noisy;"
                                                    "event_type:10201 AND process.image.file.path:*/noisy-exit",
                                                    FilterNegative)
                  .ok());
  EXPECT_EQ(filters_.OnEvent(Created("u1", "/usr/bin/noisy")), EventDropped | EventFiltered);
  EXPECT_TRUE(filters_.IsMatching("u1"));
  EXPECT_EQ(filters_.OnEvent(Exited("u1")), EventFiltered);
  EXPECT_FALSE(filters_.IsMatching("u1"));
  EXPECT_EQ(filters_.OnEvent(Exited("u1")), EventAccepted);

  EXPECT_EQ(filters_.OnEvent(Created("u2", "/usr/bin/noisy")), EventDropped | EventFiltered);
  EXPECT_EQ(filters_.OnEvent(Exited("u2", "/usr/bin/noisy-exit")), EventDropped | EventFiltered);
  EXPECT_TRUE(filters_.IsMatching("u2"));

  EXPECT_EQ(filters_.OnEvent(Created("u3", "/usr/bin/quiet")), EventAccepted);
  EXPECT_FALSE(filters_.IsMatching("u3"));
}

TEST_F(Acceptance, WaitingExitsAreBounded) {
  EventFilters small(Event::default_instance(), host_, 3);
  ASSERT_TRUE(small.LoadFilterBuiltinExpressions("event_type:10200", FilterNegative).ok());
  for (int i = 0; i < 10; ++i) small.OnEvent(Created("p" + std::to_string(i), "/x"));
  EXPECT_EQ(small.MatchingCount(), 3u);
  EXPECT_FALSE(small.IsMatching("p6"));
  EXPECT_TRUE(small.IsMatching("p7"));
  EXPECT_EQ(small.OnEvent(Exited("p9")), EventFiltered);
}

class Lines : public filter::kql::KQLLogger {
 public:
  void Debug(std::string_view l) override { lines.emplace_back(l); }
  void Error(std::string_view l) override { lines.emplace_back(l); }
  void Info(std::string_view l) override { lines.emplace_back(l); }
  void Warn(std::string_view l) override { lines.emplace_back(l); }
  std::vector<std::string> lines;
};

TEST_F(Acceptance, FiltersDebugLogsLookups) {
  ASSERT_TRUE(filters_.LoadFilterBuiltinExpressions("event_type:1", FilterNegative).ok());
  Lines lines;
  filter::kql::SetLogger(&lines);
  filters_.OnEvent(Typed(10100));
  EXPECT_EQ(std::count(lines.lines.begin(), lines.lines.end(), "looking for (cached): event_type, depth: 0"), 0);
  host_.filters_debug = true;
  filters_.OnEvent(Typed(10100));
  filter::kql::SetLogger(nullptr);
  EXPECT_EQ(std::count(lines.lines.begin(), lines.lines.end(), "looking for (cached): event_type, depth: 0"), 1);
}

}  // namespace
}  // namespace travik::filters
