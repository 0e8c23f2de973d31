#include "proto/filter/extractor.h"

#include <gtest/gtest.h>

#include "proto/filter/log.h"
#include "proto/filter/test_messages.h"

namespace filter::kql {
namespace {

using filter::testing::FromJson;

class Lines : public KQLLogger {
 public:
  void Debug(std::string_view l) override { lines.emplace_back(l); }
  void Error(std::string_view l) override { lines.emplace_back(l); }
  void Info(std::string_view l) override { lines.emplace_back(l); }
  void Warn(std::string_view l) override { lines.emplace_back(l); }
  std::vector<std::string> lines;
};

std::string Read(ProtoExtractor e, std::string_view path) {
  Extracted x = e.ExtractValue(path);
  if (!x.found) return "<none>";
  if (x.kind == kKindMessage) return "<message>";
  if (x.kind == kKindString) {
    std::string scratch;
    return "\"" + x.value.Text(&scratch) + "\"";
  }
  return std::to_string(x.value.Int());
}

const char* kWrite = R"({"process": {"path": "/usr/bin/x", "pid": 7, "args": ["a"], "maps": [{"path": "/lib"}],
                         "env": {"K": "V"}, "ubig": "18446744073709551615"},
                         "data": {"file_write": {"target": {"path": "/tmp/f"}}}})";

TEST(Extractor, PrebuiltIndexReadsEveryLeaf) {
  auto ev = FromJson("ft.Ev", kWrite);
  PrebuiltAccessCacher index;
  index.Build(*ev);
  struct Case {
    std::string_view path, value;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"event_type", "0"},
           {"process.pid", "7"},
           {"process.path", "\"/usr/bin/x\""},
           {"process.ubig", "-1"},
           {"data.file_write.target.path", "\"/tmp/f\""},
           {"data.file_read.target.path", "\"\""},
           {"data.net.connection.remote.port", "0"},
           {"process", "<none>"},
           {"nosuch.field", "<none>"},
           {"", "<none>"},
           {"process.args", "<none>"},
           {"process.maps.path", "<none>"},
           {"process.env.key", "<none>"},
           {"data.file_write.target", "<none>"},
       }) {
    EXPECT_EQ(Read(NewProtoExtractor(*ev, index), c.path), c.value) << c.path;
  }
  ASSERT_NE(index.Positions("data.file_read.target.path"), nullptr);
  EXPECT_EQ(*index.Positions("data.file_read.target.path"), (std::vector<int>{2, 0, 0, 0}));
  EXPECT_EQ(index.Positions("process"), nullptr);
  EXPECT_NE(index.Positions("process.maps.path"), nullptr);  // indexed, yet never a value
}

TEST(Extractor, WalkSeesOnlyPopulatedFields) {
  auto ev = FromJson("ft.Ev", kWrite);
  KeyMapCacher keys;
  for (bool cached : {false, true}) {
    struct Case {
      std::string_view path, value;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"event_type", "<none>"},
             {"process", "<message>"},
             {"process.pid", "7"},
             {"data.file_write.target.path", "\"/tmp/f\""},
             {"data.file_read.target.path", "<none>"},
             {"process.args", "<none>"},
             {"process.maps.path", "<none>"},
             {"", "<none>"},
             {"processx.pid", "<none>"},
         }) {
      ProtoExtractor e = cached ? NewProtoExtractor(*ev, keys) : NewProtoExtractor(*ev);
      EXPECT_EQ(Read(e, c.path), c.value) << c.path << (cached ? " (key map)" : "");
    }
  }
}

TEST(Extractor, KeyMapAnswersShortPathsFromItsCache) {
  auto ev = FromJson("ft.Ev", R"({"name": "n", "process": {"path": "p"}, "data": {"file_write": {}}})");
  Lines lines;
  SetLogger(&lines);
  KeyMapCacher keys;
  ProtoExtractorWithDebugLogs debug;
  auto lookup = [&](std::string_view path) {
    lines.lines.clear();
    Read(NewProtoExtractor(*ev, keys, debug), path);
    return lines.lines;
  };
  lookup("event_type");
  EXPECT_EQ(lookup("event_type"),
            (std::vector<std::string>{"looking for (cached): event_type, depth: 0",
                                      "cache sure, that value doesn't exist: event_type"}));
  lookup("process.pid");
  EXPECT_EQ(lookup("process.pid").back(), "cache sure, that value doesn't exist: process.pid");
  lookup("data.file_read.target");
  auto again = lookup("data.file_read.target");
  EXPECT_GT(again.size(), 2u);  // three elements: walked again
  EXPECT_EQ(again.back(), "\tKey not found: file_read");
  SetLogger(nullptr);
}

TEST(Extractor, DeclaredDefaultsReadAsAbsent) {
  PrebuiltAccessCacher index;
  auto unset = FromJson("ft2.D", "{}");
  index.Build(*unset);
  auto set = FromJson("ft2.D", R"({"s": "other", "n": 7, "sub": {"t": "y"}})");
  EXPECT_EQ(Read(NewProtoExtractor(*unset, index), "s"), "<none>");
  EXPECT_EQ(Read(NewProtoExtractor(*unset, index), "sub.t"), "<none>");
  EXPECT_EQ(Read(NewProtoExtractor(*set, index), "s"), "\"other\"");
  EXPECT_EQ(Read(NewProtoExtractor(*set, index), "n"), "<none>");
  EXPECT_EQ(Read(NewProtoExtractor(*set, index), "sub.t"), "\"y\"");
}

TEST(Extractor, RecursiveTypesIndexOnce) {
  auto node = FromJson("ft.Node", R"({"name": "a", "child": {"name": "b"}})");
  PrebuiltAccessCacher index;
  index.Build(*node);
  EXPECT_EQ(index.size(), 1u);
  EXPECT_EQ(Read(NewProtoExtractor(*node, index), "name"), "\"a\"");
  EXPECT_EQ(Read(NewProtoExtractor(*node), "child.name"), "\"b\"");
}

TEST(Extractor, ChecksPaths) {
  auto ev = FromJson("ft.Ev", "{}");
  struct Case {
    std::string_view path, rest, error;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"data.file_read", "file_read", "not a field"},
           {"event_type.x", "event_type.x", "not a message"},
           {"nosuch", "nosuch", "field not found"},
           {"data.nosuch.x", "nosuch.x", "field not found"},
           {"data.file_read.target.path", "", ""},
       }) {
    CheckResult r = ProtoExtractor(*ev).Check(c.path);
    EXPECT_EQ(r.rest, c.rest) << c.path;
    EXPECT_EQ(CheckErrorText(r.error), c.error) << c.path;
  }
}

}  // namespace
}  // namespace filter::kql
