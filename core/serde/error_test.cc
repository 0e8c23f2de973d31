#include "core/serde/error.h"

#include <gtest/gtest.h>

namespace zoral::serde {
namespace {

TEST(ErrorText, ReaderRefusals) {
  constexpr std::string_view one[] = {"A"};
  constexpr std::string_view two[] = {"File", "NewPath"};
  constexpr std::string_view three[] = {"A", "B", "C"};
  struct Case {
    std::string text, expected;
  };
  for (const Case& c : std::initializer_list<Case>{
           {text::invalid_type(text::integer("-1"), "field identifier"),
            "invalid type: integer `-1`, expected field identifier"},
           {text::invalid_value(text::integer("3"), "variant index 0 <= i < 3"),
            "invalid value: integer `3`, expected variant index 0 <= i < 3"},
           {text::invalid_type(text::floating("2"), "struct Hash"), "invalid type: floating point `2`, expected struct Hash"},
           {text::invalid_type(text::boolean(false), "a string"), "invalid type: boolean `false`, expected a string"},
           {text::invalid_length(2, "x"), "invalid length 2, expected x"},
           {text::invalid_length(5, text::with_elements("struct InfoResponse", 6)),
            "invalid length 5, expected struct InfoResponse with 6 elements"},
           {text::invalid_length(0, text::with_elements("struct SolvaneVerdict", 1)),
            "invalid length 0, expected struct SolvaneVerdict with 1 element"},
           {text::invalid_length(7, text::elements_in(6, "sequence")), "invalid length 7, expected 6 elements in sequence"},
           {text::invalid_length(2, text::elements_in(0, "sequence")), "invalid length 2, expected 0 elements in sequence"},
           {text::invalid_length(3, text::elements_in(1, "sequence")), "invalid length 3, expected 1 element in sequence"},
           {text::missing_field("@type"), "missing field `@type`"},
           {text::duplicate_field("queued"), "duplicate field `queued`"},
           {text::unknown_variant("x", {}), "unknown variant `x`, there are no variants"},
           {text::unknown_variant("x", one), "unknown variant `x`, expected `A`"},
           {text::unknown_variant("Path", two), "unknown variant `Path`, expected `File` or `NewPath`"},
           {text::unknown_variant("x", three), "unknown variant `x`, expected one of `A`, `B`, `C`"},
           {text::unknown_field("when", one), "unknown field `when`, expected `A`"},
           {text::unknown_field("x", {}), "unknown field `x`, there are no fields"},
       }) {
    EXPECT_EQ(c.text, c.expected);
  }
}

}  // namespace
}  // namespace zoral::serde
