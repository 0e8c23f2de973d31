#include "core/records/path_key.h"

#include <gtest/gtest.h>

#include "core/records/expirable.h"

namespace zoral::types {
namespace {

const std::string kSha1(40, 'a');

TEST(PathAsKey, StripsOuterQuotesAndLowerCasesUnicode) {
  struct Case { std::string_view path, key; };
  for (const Case& c : std::initializer_list<Case>{
           {"\"C:\\Windows\\Notepad.EXE\"", "c:\\windows\\notepad.exe"},
           {"\"\"C:\\A\"\"", "c:\\a"},
           {"\"\"\"", ""},
           {"C:\\Program Files\\\"x\"\\Y", "c:\\program files\\\"x\"\\y"},
           {"/Home/ÄÖÜ/ΣΊΣΥΦΟΣ", "/home/äöü/σίσυφος"},  // final sigma by context
           {"/tmp/İ", "/tmp/i̇"},
       }) {
    EXPECT_EQ(path_as_key(c.path), c.key) << c.path;
  }
}

TEST(PathKey, EqualityIgnoresTheOriginal) {
  PathKey a = PathKey::from_path("\"C:\\Tools\\X.EXE\"", kSha1), b = PathKey::from_path("c:\\tools\\x.exe", kSha1);
  EXPECT_EQ(a, b);
  EXPECT_EQ(PathKeyHash{}(a), PathKeyHash{}(b));
  EXPECT_TRUE(serde::equals(a, b));
  EXPECT_EQ(serde::hash_of(a), serde::hash_of(b));
  EXPECT_FALSE(a == PathKey::from_path("c:\\tools\\x.exe", std::string(40, 'b')));
}

TEST(PathKey, TextForm) {
  struct Case { std::string text, error; };
  for (const Case& c : std::vector<Case>{
           {kSha1 + "|/bin/a|b", ""},
           {std::string(39, 'a') + "|/bin/a", "Invalid hash size: " + std::string(39, 'a') + "|/bin/a"},
           {"/bin/a", "Invalid pathkey value: /bin/a"},
           {kSha1 + "|", "Empty filename: " + kSha1 + "|"},
       }) {
    auto r = PathKey::from_text(c.text);
    EXPECT_EQ(r ? std::string() : r.error().message(), c.error) << c.text;
    if (r) {
      EXPECT_EQ(r->original, "/bin/a|b");
      EXPECT_EQ(r->to_text(), c.text);
    }
  }
  auto bad = serde::from_buffered<PathKey>(*serde::parse_json("5"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "invalid type: integer `5`, expected a string with path key");
}

TEST(PathKey, KeysATable) {
  using Files = std::unordered_map<PathKey, Expirable<std::uint64_t>, PathKeyHash>;
  Files files;
  files[PathKey::from_path("/Bin/A", kSha1)] = {7, Validity::infinite()};
  std::string text = serde::to_json(files);
  EXPECT_EQ(text, "{\"" + kSha1 + "|/Bin/A\":[7,\"Infinite\"]}");
  auto back = serde::from_json<Files>(text);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->begin()->first.original, "/Bin/A");
  EXPECT_EQ(back->begin()->first.key, "/bin/a");
  auto bad = serde::from_buffered<Files>(*serde::parse_json(R"({"abc|/x":[1,"Infinite"]})"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "Invalid hash size: abc|/x");
}

TEST(RegKey, TextFormIsLowerCased) {
  auto a = RegKey::from_text("HKLM\\Software|Run"), b = RegKey::from_text("hklm\\software|run");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(a->to_text(), "hklm\\software|run");
  auto c = RegKey::from_text("a|B|C");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->second, "b|c");
  auto bad = RegKey::from_text("NoBar");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "Invalid RegKey value: NoBar");
}

}  // namespace
}  // namespace zoral::types
