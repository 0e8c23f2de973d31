#include "meta-lang/error/sigma_error.h"

#include <gtest/gtest.h>

namespace zoral::sigma {
namespace {

TEST(SigmaError, ShowsEachKindWithItsPrefix) {
  struct Case {
    SigmaError error;
    SigmaError::Kind kind;
    std::string_view shown;
  };
  for (const Case& c : std::initializer_list<Case>{
           {SigmaError::from(""), SigmaError::Kind::RuleBuild, "error while building rule: "},
           {SigmaError::from("title cannot be empty"), SigmaError::Kind::RuleBuild,
            "error while building rule: title cannot be empty"},
           {SigmaError::rule_conversion("no rules in package"), SigmaError::Kind::RuleConversion,
            "error while converting rule: no rules in package"},
           {SigmaError::mark_filter("empty cert_name"), SigmaError::Kind::MarkFilter, "mark filter error: empty cert_name"},
           {SigmaError::message("abc"), SigmaError::Kind::Message, "abc"},
           {EnumParseError{}, SigmaError::Kind::EnumParse, "error while parsing enum: Matching variant not found"},
           {YamlError{"missing field `title`"}, SigmaError::Kind::YamlParse,
            "error while parsing yaml: missing field `title`"},
           {RegexError{std::size_t{10485760}}, SigmaError::Kind::RegexBuild,
            "error while building regex: Compiled regex exceeds size limit of 10485760 bytes."},
           {RegexError{std::string("missing ): (a")}, SigmaError::Kind::RegexBuild,
            "error while building regex: missing ): (a"},
           {JsonError{"expected value"}, SigmaError::Kind::JsonParse, "error while parsing json: expected value"},
           {std::make_error_code(std::errc::no_such_file_or_directory), SigmaError::Kind::Io,
            "io error: No such file or directory"},
       }) {
    EXPECT_EQ(c.error.kind(), c.kind) << c.shown;
    EXPECT_EQ(c.error.to_string(), c.shown);
    EXPECT_EQ(c.error.to_string(), c.shown) << "shown twice";
  }
}

TEST(SigmaError, PackageErrorNamesTheRuleBeforeTheRulesOwnError) {
  SigmaError inner = SigmaError::from("title cannot be empty");
  SigmaError outer = SigmaError::message("demo_rule: " + inner.to_string());
  EXPECT_EQ(outer.to_string(), "demo_rule: error while building rule: title cannot be empty");
}

}  // namespace
}  // namespace zoral::sigma
