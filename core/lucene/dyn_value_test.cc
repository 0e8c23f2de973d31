#include "core/lucene/dyn_value.h"

#include <gtest/gtest.h>

namespace zoral::lucene {
namespace {

using nlohmann::json;

TEST(DynValue, PointersFollowRfc6901) {
  json doc = json::parse(R"({"a/b": 1, "m~n": 2, "list": [10, 20, 30], "": 3, "x": {"": 4, "y": null},
                             "s": "text"})");
  struct Case {
    std::string_view path;
    std::optional<json> found;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"/a~1b", json(1)},
           {"/m~0n", json(2)},
           {"/list/0", json(10)},
           {"/list/2", json(30)},
           {"/list/3", std::nullopt},
           {"/list/00", std::nullopt},
           {"/list/+1", std::nullopt},
           {"/list/-1", std::nullopt},
           {"/list/-", std::nullopt},
           {"/list/99999999999999999999999", std::nullopt},
           {"/", json(3)},
           {"/x/", json(4)},
           {"/x/y", json(nullptr)},  // a found null is present
           {"/s/0", std::nullopt},
           {"/x/y/z", std::nullopt},
           {"/list/0/a", std::nullopt},
           {"list", std::nullopt},
           {"/missing", std::nullopt},
           {"/~01", std::nullopt},
       }) {
    std::optional<DynValue> v = DynValue(doc).pointer(c.path);
    ASSERT_EQ(v.has_value(), c.found.has_value()) << c.path;
    if (v) EXPECT_EQ(*v->json(), *c.found) << c.path;
  }
  json tilde = json::parse(R"({"~1": "x"})");
  EXPECT_EQ(*DynValue(tilde).pointer("/~01")->json(), json("x"));
  std::optional<DynValue> whole = DynValue(doc).pointer("");
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole->json(), doc);
}

TEST(DynValue, TextOnlyFromStrings) {
  EXPECT_EQ(DynValue(json("abc")).as_str(), std::optional<std::string_view>("abc"));
  for (const json& j : {json(1), json(1.5), json(true), json(nullptr), json::array({"a"}), json::object({{"a", "b"}})}) {
    EXPECT_FALSE(DynValue(j).as_str()) << j.dump();
  }
  struct Nothing : DynValueProvider {
    std::optional<DynValue> pointer(std::string_view) const override { return DynValue(json("own answer")); }
  } provider;
  DynValue p(provider);
  EXPECT_FALSE(p.as_str());
  EXPECT_EQ(p.kind(), DynValue::Kind::Provider);
  EXPECT_EQ(*p.pointer("no slash")->json(), json("own answer"));
}

TEST(DynValue, KindsOfJsonValues) {
  using K = DynValue::Kind;
  EXPECT_EQ(DynValue(json(nullptr)).kind(), K::Null);
  EXPECT_EQ(DynValue(json(false)).kind(), K::Bool);
  EXPECT_EQ(DynValue(json(-1)).kind(), K::Number);
  EXPECT_EQ(DynValue(json("x")).kind(), K::String);
  EXPECT_EQ(DynValue(json::array()).kind(), K::Array);
  EXPECT_EQ(DynValue(json::object()).kind(), K::Object);
}

}  // namespace
}  // namespace zoral::lucene
