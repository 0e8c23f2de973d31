#include "core/serde/enums_impl.h"

#include <gtest/gtest.h>

#include "core/serde/versioned_impl.h"

namespace zoral::serde {
enum class RecomLevel { low, medium, high };
enum class FileType : std::uint8_t { Unknown = 0, Regular = 1, Directory = 4 };

template <>
struct EnumTraits<RecomLevel> {
  static constexpr std::string_view kName = "RecomLevel", kNamespace = "zoral::types";
  static constexpr std::string_view kVariants[] = {"low", "medium", "high"};
  static constexpr std::string_view kDescription = "Recommendation Level";
};
template <>
struct EnumTraits<FileType> {
  static constexpr std::string_view kName = "FileType", kNamespace = "zoral::types";
  static constexpr std::string_view kVariants[] = {"Unknown", "Regular", "Directory"};
  static constexpr std::uint64_t kCodes[] = {0, 1, 4};
};

namespace {

struct IocTag {
  static constexpr std::string_view kName = "Ioc", kNamespace = "zoral::types";
};
using Ioc = Tagged<IocTag, Case<"Path", std::string>, Case<"Md5", std::string>, Unit<"Nothing">>;

struct FileLink {
  std::string path;
  static constexpr auto serde = ::zoral::serde::record<FileLink>("File", "zoral::types",
      ::zoral::serde::field(&FileLink::path, "path")).variant_of("ResourceLink::File");
};
struct LinkTag {
  static constexpr std::string_view kName = "ResourceLink", kNamespace = "zoral::types", kTagKey = "kind";
};
using ResourceLink = Tagged<LinkTag, Case<"file", FileLink>, Unit<"none">>;

template <class T>
std::string read_text(std::string_view text) {
  auto r = from_json<T>(text);
  return r ? "ok " + to_json(*r) : r.error().message();
}
template <class T>
std::string read_buffered(std::string_view text) {
  auto r = from_buffered<T>(*parse_json(text));
  return r ? "ok " + to_json(*r) : r.error().message();
}

TEST(UnitEnum, NamesAndErrors) {
  struct C { std::string_view input, buffered; };
  for (const C& c : std::initializer_list<C>{
           {R"("medium")", R"(ok "medium")"},
           {R"({"medium":null})", R"(ok "medium")"},
           {R"({"medium":{}})", R"(ok "medium")"},
           {R"({"low":1})", "invalid type: integer `1`, expected unit"},
           {R"("Medium")", "unknown variant `Medium`, expected one of `low`, `medium`, `high`"},
           {R"({"a":1,"b":2})", "invalid value: map, expected map with a single key"},
           {R"(5)", "invalid type: integer `5`, expected string or map"},
       }) {
    EXPECT_EQ(read_buffered<RecomLevel>(c.input), c.buffered) << c.input;
  }
  EXPECT_EQ(read_text<RecomLevel>(R"("Medium")"), "unknown variant `Medium`, expected one of `low`, `medium`, `high` at line 1 column 8");
  SchemaGenerator g;
  EXPECT_EQ(to_json(Codec<RecomLevel>::schema(g)), R"({"description":"Recommendation Level","enum":["low","medium","high"]})");
  EXPECT_TRUE(Codec<RecomLevel>::sigma_decl().is_enum);
}

TEST(NumericEnum, CodesOnly) {
  EXPECT_EQ(to_json(FileType::Directory), "4");
  EXPECT_EQ(read_buffered<FileType>("4"), "ok 4");
  EXPECT_EQ(read_buffered<FileType>("2"), "invalid value: 2, expected one of: 0, 1, 4");
  EXPECT_EQ(read_buffered<FileType>("-1"), "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(read_buffered<FileType>(R"("Regular")"), "invalid type: string \"Regular\", expected u64");
}

TEST(TaggedEnum, ExternallyTagged) {
  struct C { std::string_view input, buffered; };
  for (const C& c : std::initializer_list<C>{
           {R"({"Md5":"abc"})", R"(ok {"Md5":"abc"})"},
           {R"("Nothing")", R"(ok "Nothing")"},
           {R"("Path")", "invalid type: unit variant, expected newtype variant"},
           {R"({"Path":1})", "invalid type: integer `1`, expected a string"},
           {R"({"Sha":"x"})", "unknown variant `Sha`, expected one of `Path`, `Md5`, `Nothing`"},
       }) {
    EXPECT_EQ(read_buffered<Ioc>(c.input), c.buffered) << c.input;
  }
  EXPECT_EQ(read_text<Ioc>(R"([{"Path":1}])"), "expected value at line 1 column 1");
  Ioc a{Case<"Path", std::string>{"x"}}, b{Case<"Md5", std::string>{"x"}};
  EXPECT_FALSE(equals(a, b));
  EXPECT_EQ(debug(a), R"(Path("x"))");
  auto fields = Codec<Ioc>::export_fields();
  EXPECT_EQ(fields.size(), 2u);
  EXPECT_TRUE(fields.count(sigma::SigmaField{"md5"}));
  std::vector<std::size_t> path{0};
  EXPECT_EQ(Codec<Ioc>::lens(a, path).as_string(), "x");
  path[0] = 1;
  EXPECT_TRUE(Codec<Ioc>::lens(a, path).is_missing());
  SchemaGenerator g;
  EXPECT_EQ(to_json(Codec<Ioc>::schema(g)),
            R"({"anyOf":[{"enum":["Nothing"]},{"type":"object","required":["Path"],"properties":{"Path":{"type":"string"}}},)"
            R"({"type":"object","required":["Md5"],"properties":{"Md5":{"type":"string"}}}]})");
  EXPECT_EQ(snake_case("AVReport"), "av_report");
  EXPECT_EQ(snake_case("ProcessCreated"), "process_created");
}

TEST(TaggedEnum, InternallyTagged) {
  ResourceLink l{Case<"file", FileLink>{FileLink{"/bin/sh"}}};
  EXPECT_EQ(to_json(l), R"({"kind":"file","path":"/bin/sh"})");
  struct C { std::string_view input, buffered; };
  for (const C& c : std::initializer_list<C>{
           {R"({"path":"/x","kind":"file"})", R"(ok {"kind":"file","path":"/x"})"},
           {R"({"kind":0,"path":"/x"})", R"(ok {"kind":"file","path":"/x"})"},
           {R"({"kind":"none"})", R"(ok {"kind":"none"})"},
           {R"({"path":"/x"})", "missing field `kind`"},
           {R"({"kind":"file","kind":"file"})", "duplicate field `kind`"},
           {R"({"kind":2})", "invalid value: integer `2`, expected variant index 0 <= i < 2"},
           {R"({"kind":"file"})", "missing field `path`"},
           {R"("file")", "invalid type: string \"file\", expected internally tagged enum ResourceLink"},
       }) {
    EXPECT_EQ(read_buffered<ResourceLink>(c.input), c.buffered) << c.input;
  }
  SchemaGenerator g;
  EXPECT_EQ(to_json(Codec<ResourceLink>::schema(g)),
            R"({"anyOf":[{"type":"object","required":["kind","path"],"properties":{"kind":{"type":"string","enum":["file"]},"path":{"type":"string"}}},)"
            R"({"type":"object","required":["kind"],"properties":{"kind":{"type":"string","enum":["none"]}}}]})");
}

// Versioned by a single-key map with a fallback to bare layouts, and a
// post-read step that rebuilds derived data.
struct MarksV1 {
  std::vector<std::string> ids;
  static constexpr auto serde = ::zoral::serde::record<MarksV1>("MarksV1", "zoral::types",
      ::zoral::serde::field(&MarksV1::ids, "ids"));
};
struct Marks {
  std::vector<std::string> ids;
  std::uint64_t count = 0;  // derived
  static constexpr auto serde = ::zoral::serde::record<Marks>("Marks", "zoral::types",
      ::zoral::serde::field(&Marks::ids, "ids"), ::zoral::serde::field(&Marks::count, "count").defaulted());
};
struct MarksFamily {
  using Layouts = std::tuple<MarksV1, Marks>;
  static constexpr VersionScheme kScheme = VersionScheme::KeyedWithFallback;
  static constexpr std::string_view kName = "MarksEnum";
  static Marks upgrade(MarksV1&& v) { return Marks{std::move(v.ids), 0}; }
  static void post_read(Marks& m) { m.count = m.ids.size(); }
};

TEST(Versioned, SingleKeyMapWithFallbackAndPostRead) {
  using M = Versioned<MarksFamily>;
  struct C { std::string_view input, result; };
  for (const C& c : std::initializer_list<C>{
           {R"({"V2":{"ids":["a","b"]}})", R"(ok {"V2":{"ids":["a","b"],"count":2}})"},
           {R"({"V1":{"ids":["a"]}})", R"(ok {"V2":{"ids":["a"],"count":1}})"},
           {R"({"ids":["a"],"count":9})", R"(ok {"V2":{"ids":["a"],"count":1}})"},
           {R"({"V3":{"ids":[]}})", "data did not match any variant of untagged enum VersionedE"},
           {R"({"V2":{"ids":[]},"V1":{"ids":[]}})", "data did not match any variant of untagged enum VersionedE"},
           {R"("V2")", "data did not match any variant of untagged enum VersionedE"},
       }) {
    EXPECT_EQ(read_buffered<M>(c.input), c.result) << c.input;
  }
}

}  // namespace
}  // namespace zoral::serde
