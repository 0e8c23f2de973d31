#include "core/serde/versioned_impl.h"

#include <gtest/gtest.h>

namespace zoral::serde {
namespace {

// Three layouts of one record: V1 had a single name, V2 split it, V3 added a count.
struct ItemV1 {
  std::string name;
  static constexpr auto serde = ::zoral::serde::record<ItemV1>("ItemV1", "zoral::types",
      ::zoral::serde::field(&ItemV1::name, "name"));
};
struct ItemV2 {
  std::string first;
  std::string last;
  static constexpr auto serde = ::zoral::serde::record<ItemV2>("ItemV2", "zoral::types",
      ::zoral::serde::field(&ItemV2::first, "first"), ::zoral::serde::field(&ItemV2::last, "last").defaulted());
};
struct Item {
  std::string first;
  std::string last;
  std::uint32_t count = 0;
  static constexpr auto serde = ::zoral::serde::record<Item>("Item", "zoral::types",
      ::zoral::serde::field(&Item::first, "first"), ::zoral::serde::field(&Item::last, "last").defaulted(),
      ::zoral::serde::field(&Item::count, "count"));
};

template <VersionScheme S>
struct ItemFamily {
  using Layouts = std::tuple<ItemV1, ItemV2, Item>;
  static constexpr VersionScheme kScheme = S;
  static constexpr std::string_view kName = "ItemEnum";
  static ItemV2 upgrade(ItemV1&& v) { return ItemV2{v.name, ""}; }
  static Item upgrade(ItemV2&& v) { return Item{v.first, v.last, 1}; }
};

using Tagged = Versioned<ItemFamily<VersionScheme::Tagged>>;
using Fallback = Versioned<ItemFamily<VersionScheme::TaggedWithFallback>>;
using Keyed = Versioned<ItemFamily<VersionScheme::KeyedLookup>>;

template <class V>
std::string read_back(std::string_view text) {
  auto a = from_json<V>(text);
  if (!a) return "error: " + a.error().message();
  auto b = from_buffered<V>(*parse_json(text));
  if (!b || to_json(*b) != to_json(*a)) return "buffered differs";
  return to_json(a->value);
}

TEST(Versioned, TaggedReadsEveryLayoutAndUpgrades) {
  struct Case { std::string_view input, result; };
  for (const Case& c : std::initializer_list<Case>{
           {R"({"struct_version":"V1","name":"a"})", R"({"first":"a","last":"","count":1})"},
           {R"({"first":"a","last":"b","struct_version":"V2"})", R"({"first":"a","last":"b","count":1})"},
           {R"({"struct_version":"V3","first":"a","count":7})", R"({"first":"a","last":"","count":7})"},
           {R"({"struct_version":0,"first":"a","count":7})", R"({"first":"a","last":"","count":7})"},
           {R"({"struct_version":2,"name":"z"})", R"({"first":"z","last":"","count":1})"},
           {R"(["V1","n"])", R"({"first":"n","last":"","count":1})"},
           {R"({"name":"a"})", "error: missing field `struct_version` at line 1 column 12"},
           {R"({"struct_version":"V1","struct_version":"V1","name":"a"})",
            "error: duplicate field `struct_version` at line 1 column 39"},
           {R"({"struct_version":"V9","name":"a"})",
            "error: unknown variant `V9`, expected one of `V3`, `V2`, `V1` at line 1 column 22"},
           {R"({"struct_version":3})", "error: invalid value: integer `3`, expected variant index 0 <= i < 3 at line 1 column 19"},
           {R"("V1")", "error: invalid type: string \"V1\", expected internally tagged enum VersionedE at line 1 column 4"},
           {R"([])", "error: missing field `struct_version` at line 1 column 2"},
       }) {
    EXPECT_EQ(read_back<Tagged>(c.input), c.result) << c.input;
  }
  Tagged t;
  t.value = Item{"a", "b", 2};
  EXPECT_EQ(to_json(t), R"({"struct_version":"V3","first":"a","last":"b","count":2})");
}

TEST(Versioned, FallbackTriesBareLayoutsNewestFirst) {
  EXPECT_EQ(read_back<Fallback>(R"({"name":"a"})"), R"({"first":"a","last":"","count":1})");
  EXPECT_EQ(read_back<Fallback>(R"({"first":"a","count":3,"struct_version":"V7"})"), R"({"first":"a","last":"","count":3})");
  EXPECT_EQ(read_back<Fallback>(R"({"first":"a","last":"b"})"), R"({"first":"a","last":"b","count":1})");
  EXPECT_EQ(read_back<Fallback>(R"({"other":1})"), "error: data did not match any variant of untagged enum VersionedE at line 1 column 11");
}

TEST(Versioned, KeyedLookupTakesTheOldestKeyPresent) {
  EXPECT_EQ(read_back<Keyed>(R"({"V3":{"first":"a","count":2}})"), R"({"first":"a","last":"","count":2})");
  EXPECT_EQ(read_back<Keyed>(R"({"V2":{"first":"a"},"V1":{"name":"b"}})"), R"({"first":"b","last":"","count":1})");
  EXPECT_EQ(read_back<Keyed>(R"({"name":"c"})"), R"({"first":"c","last":"","count":1})");
  EXPECT_EQ(read_back<Keyed>(R"(["d"])"), R"({"first":"d","last":"","count":1})");
  EXPECT_EQ(read_back<Keyed>(R"({"V2":{"last":"x"}})"), "error: missing field `first` at line 1 column 18");
  Keyed k;
  k.value = Item{"a", "", 0};
  EXPECT_EQ(to_json(k), R"({"V3":{"first":"a","last":"","count":0}})");
  SchemaGenerator g;
  EXPECT_EQ(to_json(Codec<Keyed>::schema(g)),
            R"({"anyOf":[{"type":"object","required":["V1"],"properties":{"V1":{"$ref":"#/definitions/ItemV1"}}},)"
            R"({"type":"object","required":["V2"],"properties":{"V2":{"$ref":"#/definitions/ItemV2"}}},)"
            R"({"type":"object","required":["V3"],"properties":{"V3":{"$ref":"#/definitions/Item"}}}]})");
}

}  // namespace
}  // namespace zoral::serde
