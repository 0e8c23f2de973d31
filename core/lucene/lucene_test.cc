#include "core/lucene/lucene.h"

#include <gtest/gtest.h>

#include "core/lucene/dyn_value.h"
#include "tests/support/engine/log_capture.h"
#include "tests/support/temp_dir.h"

namespace zoral::lucene {
namespace {

class LuceneFiles : public ::testing::Test {
 protected:
  void SetUp() override { logs().clear(); }
  std::string file(const std::string& name, const std::string& text) { return tmp_.Write(name, text).string(); }
  static testing::LogCapture& logs() { return testing::LogCapture::get(); }
  // The captured line holding `text`, or empty.
  static std::string line_with(std::string_view text) {
    std::string all = logs().text();
    size_t at = all.find(text);
    if (at == std::string::npos) return {};
    size_t start = all.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    return all.substr(start, all.find('\n', at) - start);
  }
  test_support::TempDir tmp_{"lucene-test"};
  const std::filesystem::path& dir_ = tmp_.path();
};

TEST_F(LuceneFiles, NoPathLogsAtTheChosenLevel) {
  constexpr std::string_view kText = "Programs path is not specified for lucene rules. Lucene programs are not initialized.";
  EXPECT_TRUE(Lucene::from_file(std::nullopt, true).programs.empty());
  EXPECT_NE(line_with(kText).find("ERROR"), std::string::npos) << logs().text();
  logs().clear();
  EXPECT_TRUE(Lucene::from_file(std::nullopt, false).programs.empty());
  EXPECT_NE(line_with(kText).find("INFO"), std::string::npos) << logs().text();
}

TEST_F(LuceneFiles, UnusableFilesGiveAnEmptySet) {
  std::string missing = (dir_ / "absent.yaml").string();
  struct Case {
    std::string name, path, logged;
    bool loaded_line;
  };
  for (const Case& c : std::vector<Case>{
           {"missing", missing, "Cannot parse lucene rules yaml file: configuration file \"" + missing + "\" not found",
            false},
           {"unknown format", file("rules.txt", "programs: []\n"), "is not of a registered file format", false},
           {"not yaml", file("bad.yaml", "programs: [\n"), "Cannot parse lucene rules yaml file: ", false},
           {"two documents", file("two.yaml", "programs: []\n---\nprograms: []\n"), "Cannot parse lucene rules yaml file: ",
            false},
           {"no programs key", file("nokey.yaml", "rules: []\n"), "missing field `programs`", true},
           {"programs not a list", file("map.yaml", "programs: {a: 1}\n"),
            "invalid type: map, expected a sequence for key `programs`", true},
       }) {
    logs().clear();
    EXPECT_TRUE(Lucene::from_file(c.path, false).programs.empty()) << c.name;
    EXPECT_NE(logs().text().find(c.logged), std::string::npos) << c.name << ": " << logs().text();
    EXPECT_EQ(logs().text().find("Loaded lucene filters: " + c.path) != std::string::npos, c.loaded_line) << c.name;
    auto loaded = Lucene::load(c.path, false);
    ASSERT_TRUE(std::holds_alternative<std::string>(loaded)) << c.name;
    EXPECT_NE(std::get<std::string>(loaded).find(c.logged), std::string::npos) << c.name;
  }
  logs().clear();
  (void)Lucene::from_file(file("nokey2.yaml", "rules: []\n"), true);
  EXPECT_NE(line_with("Cannot parse lucene rules yaml file: ").find("ERROR"), std::string::npos) << logs().text();
}

TEST_F(LuceneFiles, EmptyListLoadsQuietly) {
  std::string path = file("empty.yml", "programs: []\n");
  EXPECT_TRUE(Lucene::from_file(path, true).programs.empty());
  EXPECT_NE(logs().text().find("Loaded lucene filters: " + path), std::string::npos);
  EXPECT_EQ(logs().text().find("ERROR"), std::string::npos) << logs().text();
}

TEST_F(LuceneFiles, RulesKeepFileOrderAndFailedRulesKeepTheirError) {
  std::string path = file("rules.yaml", R"(PROGRAMS:
  - Title: first
    SEVERITY: 3
    filter: "process.name:bash"
    extra: ignored
  - title: second
    severity: -7
    filter: "(a OR b"
  - [third, "9", "/x.*/"]
  - {title: fourth, severity: 1, filter: "/(unclosed/"}
)");
  Lucene set = Lucene::from_file(path, true);
  ASSERT_EQ(set.programs.size(), 4u);
  EXPECT_EQ(set.programs[0].title, "first");
  EXPECT_EQ(set.programs[0].severity, 3);
  ASSERT_NE(set.programs[0].compiled(), nullptr);
  EXPECT_TRUE(set.programs[0].compiled()->exec(DynValue(nlohmann::json::parse(R"({"process":{"name":"bash"}})"))));
  EXPECT_EQ(set.programs[1].severity, -7);
  ASSERT_NE(set.programs[1].error(), nullptr);
  EXPECT_EQ(set.programs[1].error()->kind, LuceneError::Kind::ParseError);
  EXPECT_EQ(set.programs[1].error()->text,
            " --> 1:8\n  |\n1 | (a OR b\n  |        ^---\n  |\n  = expected and_op, or_op, or single_expr");
  EXPECT_EQ(set.programs[2].title, "third");
  EXPECT_EQ(set.programs[2].severity, 9);
  EXPECT_NE(set.programs[2].compiled(), nullptr);
  ASSERT_NE(set.programs[3].error(), nullptr);
  EXPECT_EQ(set.programs[3].error()->text.rfind("Regex compilation error: ", 0), 0u);
  std::string logged = logs().text();
  EXPECT_NE(line_with("Cannot compile lucene rule: (a OR b.  --> 1:8").find("ERROR"), std::string::npos) << logged;
  EXPECT_NE(logged.find("Cannot compile lucene rule: /(unclosed/. Regex compilation error: "), std::string::npos);
}

TEST_F(LuceneFiles, ABadRuleIsSkippedAndTheRestLoads) {
  std::string path = file("partly.yaml", R"(programs:
  - {title: one, severity: 1, filter: a}
  - {title: no severity, filter: b}
  - [short, 1]
  - {title: big, severity: 4294967296, filter: c}
  - {title: two, severity: 2, filter: d}
)");
  for (bool at_error_level : {true, false}) {
    logs().clear();
    Lucene set = Lucene::from_file(path, at_error_level);
    ASSERT_EQ(set.programs.size(), 2u);
    EXPECT_EQ(set.programs[0].title, "one");
    EXPECT_EQ(set.programs[1].title, "two");
    std::string logged = logs().text();
    EXPECT_NE(line_with("missing field `severity` for key `programs.1`").find("ERROR"), std::string::npos) << logged;
    EXPECT_NE(logged.find(R"(Cannot parse lucene rule: {"title": "no severity", "filter": "b"}.)"), std::string::npos)
        << logged;
    EXPECT_NE(logged.find("invalid length 2, expected struct LuceneCompiledProgram with 3 elements for key `programs.2`"),
              std::string::npos)
        << logged;
    EXPECT_NE(logged.find("expected i32 for key `programs.3.severity`"), std::string::npos) << logged;
  }
}

}  // namespace
}  // namespace zoral::lucene
