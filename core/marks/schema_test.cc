// The schema documents of the marks records.
#include <gtest/gtest.h>

#include "core/marks/marks_versions.h"

namespace zoral::marks {
namespace {

TEST(MarkSchema, Definitions) {
  serde::Value doc = serde::root_schema_for<Mark>();
  EXPECT_EQ(serde::to_json(*doc.find("description")),
            R"("Marks are the result of signatures analysing a stream of events. It indicates a point of interest which )"
            R"(potentially is a result of a malicious activity.")");
  EXPECT_EQ(serde::to_json(*doc.find("required")), R"(["host_timestamp","timestamp"])");
  const serde::Value& props = *doc.find("properties");
  EXPECT_EQ(props.members.size(), 18u);
  for (const char* lock : {"new", "active_until", "is_interesting", "is_reported"}) EXPECT_FALSE(props.find(lock)) << lock;
  EXPECT_EQ(serde::to_json(*props.find("is_tested")->find("description")),
            R"("Indicates that given mark doesn't take part in the scoring")");
  EXPECT_EQ(serde::to_json(*props.find("recommendation_headers")->find("description")),
            R"("Suggests actions for user to circumvent the threat")");
  const serde::Value& defs = *doc.find("definitions");
  for (const char* name : {"MarkInfo", "EventNetworkInfo", "EventNetworkInfoDetails", "EventRegistryInfo", "EventFilesInfo",
                           "EventProcessInfo", "EventUserRuleInfo", "SignatureInfo"}) {
    ASSERT_TRUE(defs.find(name)) << name;
    EXPECT_FALSE(defs.find(name)->find("description")) << name;
  }
  EXPECT_EQ(defs.find("MarkInfo")->find("anyOf")->items.size(), 6u);
  // the process is the shared generic record, named after its three platform records
  EXPECT_TRUE(defs.find("GenericProcess_for_Process_and_Process_and_Process"));
  EXPECT_TRUE(defs.find("Recommendation"));
}

TEST(MarksSchema, CollectionsAndTable) {
  serde::Value doc = serde::root_schema_for<Marks>();
  const serde::Value& defs = *doc.find("definitions");
  EXPECT_TRUE(defs.find("MarksCollection_for_Mark"));
  std::string text = serde::to_json(doc);
  EXPECT_NE(text.find(R"("Maximum number of active marks for signatures.")"), std::string::npos);
  EXPECT_EQ(serde::schema_name<UserMarks>(), "MarksCollection_for_Mark");
  EXPECT_EQ(serde::schema_name<SharedMarks>(), "MarksCollection_for_Mark");
}

}  // namespace
}  // namespace zoral::marks
