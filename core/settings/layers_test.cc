#include "core/settings/layers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace zoral::settings {
namespace {

namespace fs = std::filesystem;

using Status = SourceOutcome::Status;

TEST(LoadSource, FindsFilesByNameAndExtension) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
    Status status;
    std::string test_value;  // of key "test" when read
  };
  for (const Case& c : std::vector<Case>{
           {{{"default.toml", "test = 'toml'"}}, Status::Ok, "toml"},
           {{{"default.json", R"({"test": "json"})"}}, Status::Ok, "json"},
           {{{"default.yaml", "test: yaml"}}, Status::Ok, "yaml"},
           {{{"default.yml", "test: yml"}}, Status::Ok, "yml"},
           {{{"default.yaml", "test: first"}, {"default.yml", "test: second"}}, Status::Ok, "first"},
           {{}, Status::NotFound, ""},
           {{{"default", "test = 1"}, {"default.toml", "test = 'toml'"}}, Status::NoFormat, ""},
           {{{"default.ini", "test = 1"}}, Status::NotFound, ""},
           {{{"default.toml", "test = "}}, Status::ParseFailed, ""},
           {{{"default.yaml", "a: 1\n---\nb: 2\n"}}, Status::ParseFailed, ""},
           {{{"default.json", "\xff\xfe{}"}}, Status::NotUtf8, ""},
           {{{"default.yaml", ""}}, Status::Ok, ""},
           {{{"default.json", "[1, 2]"}}, Status::Ok, ""},
       }) {
    test_support::TempDir dir("settings-test");
    std::string names;
    for (const auto& [name, text] : c.files) {
      dir.Write(name, text);
      names += name + " ";
    }
    SourceOutcome out = load_source(dir.path().string(), "default");
    EXPECT_EQ(out.status, c.status) << names << out.description;
    if (out.status == Status::Ok) {
      const Value* test = out.value.find("test");
      EXPECT_EQ(test ? *test->get<std::string>() : "", c.test_value) << names;
    } else {
      EXPECT_NE(out.description.find(dir.path().string()), std::string::npos) << out.description;
    }
  }
}

TEST(Parse, KeepsKindsOfEveryFormat) {
  SourceOutcome toml = parse_document("a = 1\nb = 2.5\nc = true\nd = 'x'\ne = [1, 2]\n[f]\ng = 'h'\n", Format::Toml, "t");
  SourceOutcome json = parse_document(R"({"a": 1, "b": 2.5, "c": true, "d": "x", "e": [1, 2], "f": {"g": "h"}, "n": null})",
                                      Format::Json, "j");
  SourceOutcome yaml = parse_document("a: 1\nb: 2.5\nc: true\nd: x\ne: [1, 2]\nf: {g: h}\nn: ~\nq: '1'\n", Format::Yaml, "y");
  for (const SourceOutcome* doc : {&toml, &json, &yaml}) {
    ASSERT_EQ(doc->status, Status::Ok) << doc->description;
    EXPECT_EQ(*doc->value.find("a")->get<int64_t>(), 1);
    EXPECT_EQ(*doc->value.find("b")->get<double>(), 2.5);
    EXPECT_EQ(*doc->value.find("c")->get<bool>(), true);
    EXPECT_EQ(*doc->value.find("d")->get<std::string>(), "x");
    EXPECT_EQ(doc->value.find("e")->get<Array>()->size(), 2u);
    EXPECT_EQ(*doc->value.find("f")->find("g")->get<std::string>(), "h");
  }
  EXPECT_TRUE(json.value.find("n")->is_null());
  EXPECT_TRUE(yaml.value.find("n")->is_null());
  EXPECT_EQ(*yaml.value.find("q")->get<std::string>(), "1");
}

TEST(Parse, YamlAliasesAreBounded) {
  std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  for (char c = 'b'; c <= 'j'; ++c) {
    std::string prev(1, static_cast<char>(c - 1));
    bomb += std::string(1, c) + ": &" + std::string(1, c) + " [*" + prev + ", *" + prev + ", *" + prev + ", *" + prev +
            ", *" + prev + ", *" + prev + ", *" + prev + ", *" + prev + ", *" + prev + ", *" + prev + "]\n";
  }
  SourceOutcome out = parse_document(bomb, Format::Yaml, "bomb.yaml");
  EXPECT_EQ(out.status, Status::ParseFailed);
  EXPECT_NE(out.description.find("too large"), std::string::npos) << out.description;
}

TEST(Parse, NestingIsBounded) {
  auto nested = [](size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  std::string deep_alias = "a: &a " + nested(100) + "\nb: " + std::string(30, '[') + "*a" + std::string(30, ']') + "\n";
  struct Case {
    std::string name, text;
    Format format;
    bool ok;
  };
  for (const Case& c : std::vector<Case>{
           {"JSON, 1,000,000 levels", std::string(1000000, '['), Format::Json, false},
           {"YAML, 100,000 levels", "a: " + std::string(100000, '['), Format::Yaml, false},
           {"YAML, an alias put deep", deep_alias, Format::Yaml, false},
           {"JSON, 128 levels", nested(128), Format::Json, true},
           {"JSON, 129 levels", nested(129), Format::Json, false},
           {"YAML, 128 levels", "a: " + nested(127), Format::Yaml, true},
           {"YAML, 129 levels", "a: " + nested(128), Format::Yaml, false},
       }) {
    SourceOutcome out = parse_document(c.text, c.format, "deep");
    EXPECT_EQ(out.status, c.ok ? Status::Ok : Status::ParseFailed) << c.name;
    if (!c.ok) {
      EXPECT_NE(out.description.find("nesting deeper than 128 levels in deep"), std::string::npos)
          << c.name << ": " << out.description;
    }
  }
}

TEST(Merge, TablesMergeOtherValuesReplace) {
  Value acc = parse_document("[a]\nx = 1\ny = [1, 2]\nz = 'keep'\n[b]\nq = 1\n", Format::Toml, "1").value;
  Value src = parse_document(R"({"A": {"X": 2, "y": [3]}, "b": "text", "c": {"d": 1}})", Format::Json, "2").value;
  lowercase_keys(src);
  merge_into(acc, src);
  EXPECT_EQ(*acc.find("a")->find("x")->get<int64_t>(), 2);
  EXPECT_EQ(acc.find("a")->find("y")->get<Array>()->size(), 1u);
  EXPECT_EQ(*acc.find("a")->find("z")->get<std::string>(), "keep");
  EXPECT_EQ(*acc.find("b")->get<std::string>(), "text");
  EXPECT_EQ(*acc.find("c")->find("d")->get<int64_t>(), 1);
  // A table over a non-table replaces it with a table.
  Value table = parse_document(R"({"b": {"q": 5}})", Format::Json, "3").value;
  merge_into(acc, table);
  EXPECT_EQ(*acc.find("b")->find("q")->get<int64_t>(), 5);
}

TEST(Merge, KeyGivenTwiceInOneSourceStaysTwice) {
  Value acc = parse_document("test = false", Format::Toml, "1").value;
  Value src = parse_document("Test = true\nTEST = false\n", Format::Toml, "2").value;
  lowercase_keys(src);
  merge_into(acc, src);
  size_t count = 0;
  for (const auto& [k, v] : *acc.get<Table>()) count += k == "test";
  EXPECT_EQ(count, 2u);
}

TEST(EnvironmentLayer, TakesAppVariablesInAnyCase) {
  Value layer = environment_layer({"APP_TEST=yes", "app_drovel=ON", "APP_CORE_ENGINE_CONTEXT_PATH=/x",
                                   "APP_CORE.SERVER.SOCKET=/s", "PATH=/bin", "APPLE=1", "APP_EMPTY="});
  EXPECT_EQ(*layer.find("test")->get<std::string>(), "yes");
  EXPECT_EQ(*layer.find("drovel")->get<std::string>(), "ON");
  EXPECT_EQ(*layer.find("core_engine_context_path")->get<std::string>(), "/x");
  EXPECT_EQ(*layer.find("core")->find("server")->find("socket")->get<std::string>(), "/s");
  EXPECT_EQ(*layer.find("empty")->get<std::string>(), "");
  EXPECT_EQ(layer.find("path"), nullptr);
  EXPECT_EQ(layer.find("le"), nullptr);
}

}  // namespace
}  // namespace zoral::settings
