#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "meta-lang/rule/json_form.h"
#include "meta-lang/rule/test_mappers.h"
#include "meta-lang/rule/test_rules.h"

namespace zoral::sigma {
namespace {

std::string read_file(const std::string& name) {
  std::ifstream in(std::string(TEST_DATA_DIR) + "/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

nlohmann::ordered_json converted(const std::string& text, const FieldMappers& mappers) {
  auto r = testing::convert(text, mappers);
  EXPECT_TRUE(r) << r.error().to_string();
  if (!r) return nullptr;
  EXPECT_TRUE(r->validate());
  return to_json(*r);
}

TEST(RoundTrip, RuleDocumentsIntoTheModelAndItsJsonForm) {
  for (const char* name : {"web_shell", "miner"}) {
    testing::EngineMappers m;
    nlohmann::ordered_json got = converted(read_file(std::string(name) + ".yml"), m.mappers);
    nlohmann::ordered_json expected = nlohmann::ordered_json::parse(read_file(std::string(name) + ".json"));
    EXPECT_EQ(got.dump(2), expected.dump(2)) << name;
    // The same rule written in JSON syntax, which the YAML reader takes as well.
    std::string json_text = read_file(std::string(name) + ".doc.json");
    EXPECT_EQ(converted(json_text, m.mappers).dump(2), expected.dump(2)) << name << " as JSON";
  }
}

}  // namespace
}  // namespace zoral::sigma
