#include "core/serde/collections.h"

#include <gtest/gtest.h>

#include "core/serde/record_impl.h"

namespace zoral::serde {
namespace {

struct Groups {
  std::unordered_map<std::uint64_t, std::string> groups;
  std::unordered_map<std::string, std::uint64_t> group_by_process;
  std::unordered_map<std::uint64_t, std::unordered_set<std::string>> processes_by_group;
  std::vector<std::string> order;
  static constexpr auto serde = ::zoral::serde::record<Groups>("Groups", "zoral::types",
      ::zoral::serde::field(&Groups::groups, "groups").defaulted(),
      ::zoral::serde::field(&Groups::group_by_process, "group_by_process").defaulted(),
      ::zoral::serde::field(&Groups::processes_by_group, "processes_by_group").defaulted(),
      ::zoral::serde::field(&Groups::order, "order").defaulted());
};

struct Reads {
  std::string_view input;
  std::string_view json_text, value_tree, buffered;  // "" = reads
};

std::string outcome(const Result<Groups>& r) { return r ? std::string() : r.error().message(); }

TEST(Tables, ReadEveryKeyFormInEachFamily) {
  for (const Reads& c : std::initializer_list<Reads>{
           {R"({"groups":{"17":"a"}})", "", "", ""},
           {R"({"groups":{}})", "", "", ""},
           {R"({"groups":[]})", "invalid type: sequence, expected a map at line 1 column 10",
            "invalid type: sequence, expected a map", "invalid type: sequence, expected a map"},
           // JSON text: the position in the document where the number reader stopped;
           // value tree: within the key text, and only for the number's own errors.
           {R"({"groups":{"x":"a"}})", "invalid value: expected key to be a number in quotes at line 1 column 12",
            "invalid value: expected key to be a number in quotes", "invalid type: string \"x\", expected u64"},
           {R"({"groups":{"":"a"}})", "invalid value: expected key to be a number in quotes at line 1 column 12",
            "invalid value: expected key to be a number in quotes", "invalid type: string \"\", expected u64"},
           {R"({"groups":{"17a":"a"}})", "invalid value: expected key to be a number in quotes at line 1 column 15",
            "invalid value: expected key to be a number in quotes", "invalid type: string \"17a\", expected u64"},
           {R"({"groups":{"1 ":"a"}})", "invalid value: expected key to be a number in quotes at line 1 column 14",
            "invalid value: expected key to be a number in quotes", "invalid type: string \"1 \", expected u64"},
           {R"({"groups":{"-1":"a"}})", "invalid value: integer `-1`, expected u64 at line 1 column 14",
            "invalid value: integer `-1`, expected u64 at line 1 column 2", "invalid type: string \"-1\", expected u64"},
           {R"({"groups":{"1.5":"a"}})", "invalid type: floating point `1.5`, expected u64 at line 1 column 15",
            "invalid type: floating point `1.5`, expected u64 at line 1 column 3", "invalid type: string \"1.5\", expected u64"},
           {R"({"groups":{"01":"a"}})", "invalid number at line 1 column 14", "invalid number at line 1 column 2", ""},
           {R"({"groups":{"0":"a","18446744073709551615":"b"}})", "", "", ""},
           {R"({"groups":{"3":5}})", "invalid type: integer `5`, expected a string at line 1 column 16",
            "invalid type: integer `5`, expected a string", "invalid type: integer `5`, expected a string"},
           {R"({"processes_by_group":{"3":{}}})", "invalid type: map, expected a sequence at line 1 column 27",
            "invalid type: map, expected a sequence", "invalid type: map, expected a sequence"},
       }) {
    EXPECT_EQ(outcome(from_json<Groups>(c.input)), c.json_text) << c.input;
    auto tree = parse_json(c.input);
    EXPECT_EQ(outcome(from_value_tree<Groups>(*tree)), c.value_tree) << c.input;
    EXPECT_EQ(outcome(from_buffered<Groups>(*tree)), c.buffered) << c.input;
  }
}

TEST(Tables, RepeatsAndOrder) {
  auto g = from_buffered<Groups>(*parse_json(
      R"({"groups":{"17":"a","18446744073709551615":"m"},"group_by_process":{"p1":3,"p1":4},)"
      R"("processes_by_group":{"3":["p1","p2","p1"]},"order":["b","a","b"]})"));
  ASSERT_TRUE(g) << g.error().message();
  EXPECT_EQ(g->groups.at(17), "a");
  EXPECT_EQ(g->groups.at(UINT64_MAX), "m");
  ASSERT_EQ(g->group_by_process.size(), 1u);
  EXPECT_EQ(g->group_by_process.at("p1"), 4u);  // the later value replaces the earlier
  EXPECT_EQ(g->processes_by_group.at(3), (std::unordered_set<std::string>{"p1", "p2"}));
  EXPECT_EQ(g->order, (std::vector<std::string>{"b", "a", "b"}));

  Groups one;
  one.groups[42] = "x";
  one.processes_by_group[7] = {"q"};
  EXPECT_EQ(to_json(one), R"({"groups":{"42":"x"},"group_by_process":{},"processes_by_group":{"7":["q"]},"order":[]})");
  auto back = from_json<Groups>(to_json(one));
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_TRUE(equals(*back, one));
  EXPECT_EQ(hash_of(*back), hash_of(one));
}

TEST(Tables, SchemaAndSigma) {
  SchemaGenerator g;
  EXPECT_EQ(to_json(Codec<std::unordered_map<std::string, std::uint64_t>>::schema(g)),
            R"({"type":"object","additionalProperties":{"type":"integer","format":"uint64","minimum":0.0}})");
  EXPECT_EQ(to_json(Codec<std::unordered_set<std::string>>::schema(g)), R"({"type":"array","items":{"type":"string"}})");
  EXPECT_EQ(Codec<std::unordered_set<std::string>>::sigma_decl(), sigma::set_decl());
}

struct Holder {
  SharedText id;
  std::unordered_map<SharedText, std::uint64_t, SharedTextHash, SharedTextEqual> by_id;
  std::unordered_set<SharedText, SharedTextHash, SharedTextEqual> ids;
};

TEST(DeepSize, SharedValuesAreCountedOncePerMeasurement) {
  SharedText id = share(std::string(100, 'p'));
  using Table = std::unordered_map<SharedText, std::uint64_t, SharedTextHash, SharedTextEqual>;
  Table a{{id, 1}}, b{{id, 2}};
  SizeCtx ctx;
  std::size_t first = Codec<Table>::children(a, ctx);
  std::size_t second = Codec<Table>::children(b, ctx);
  EXPECT_GE(first, id->capacity() + sizeof(std::string));
  EXPECT_LT(second, first - id->capacity());  // the shared id is not counted again
  SizeCtx fresh;
  EXPECT_EQ(Codec<Table>::children(b, fresh), first);

  std::unordered_map<std::string, std::uint64_t> never;
  SizeCtx c1;
  EXPECT_EQ(Codec<decltype(never)>::children(never, c1), 0u);
  std::unordered_map<std::string, std::uint64_t> grown;
  for (int k = 0; k < 100; ++k) grown[std::to_string(k)] = 1;
  grown.clear();
  SizeCtx c2;
  EXPECT_GE(Codec<decltype(grown)>::children(grown, c2), 100 * sizeof(std::pair<const std::string, std::uint64_t>));
}

TEST(Reserve, CappedAtOneMebibyte) {
  EXPECT_EQ(reserve_count(10, 8), 10u);
  EXPECT_EQ(reserve_count(std::size_t{1} << 40, 8), (std::size_t{1} << 20) / 8);
  EXPECT_EQ(reserve_count(5, 0), 5u);
}

}  // namespace
}  // namespace zoral::serde
