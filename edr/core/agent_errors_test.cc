#include "edr/core/agent_errors.h"

#include <gtest/gtest.h>

namespace travik {
namespace {

TEST(Error, WrapKeepsTheCauseMatchable) {
  const Error root("disk full");
  Error wrapped = root.Wrap("unable to write").Wrap("unable to save");
  EXPECT_EQ(wrapped.message(), "unable to save: unable to write: disk full");
  EXPECT_TRUE(wrapped.Is(root));
  EXPECT_FALSE(root.Is(Error("disk full")));  // same text, another value
}

TEST(ErrorCode, ReadsAsItsNumberAndTravelsAsACause) {
  EXPECT_EQ(MakeErrorCode(6).message(), "6");
  Error failed = Error::WithCause("collect failed: [code 6]", MakeErrorCode(6));
  ASSERT_TRUE(FindErrorCode(failed));
  EXPECT_EQ(*FindErrorCode(failed), 6);
  EXPECT_FALSE(FindErrorCode(Error("plain")));
}

TEST(IgnorableError, MatchesEveryIgnorable) {
  Error cause("probe not found");
  Error ignorable = IgnorableError(cause);
  EXPECT_EQ(ignorable.message(), "probe not found");
  EXPECT_TRUE(IsIgnorable(ignorable));
  EXPECT_TRUE(IsIgnorable(ignorable.Wrap("attach")));
  EXPECT_TRUE(ignorable.Is(cause));
  EXPECT_FALSE(IsIgnorable(cause));
}

TEST(ResultOrError, Text) {
  ResultOrError none;
  EXPECT_EQ(none.Text(), "Not an error");
  EXPECT_FALSE(none.HasError());
  EXPECT_FALSE(none.HasResult());
  ResultOrError failed{std::any(42), Error("boom")};
  EXPECT_EQ(failed.Text(), "boom");
  EXPECT_TRUE(failed.HasError());
  EXPECT_TRUE(failed.HasResult());
  EXPECT_EQ(failed.Unwrap()->message(), "boom");
}

TEST(MultiError, Operations) {
  struct Case {
    std::vector<MaybeError> errs;
    std::optional<std::string> err, all, any;
    bool has;
  };
  const Error a("a"), b("b");
  for (const Case& c : std::initializer_list<Case>{
           {{}, std::nullopt, "", std::nullopt, false},
           {{a, b}, "a\nb", "a\nb", "a", true},
           {{std::nullopt, b}, "b", std::nullopt, "b", true},
           {{std::nullopt}, std::nullopt, std::nullopt, std::nullopt, true},
       }) {
    MultiError m;
    for (const auto& e : c.errs) m.AddError(e);
    auto text = [](const MaybeError& e) { return e ? std::optional<std::string>(e->message()) : std::nullopt; };
    EXPECT_EQ(text(m.Err()), c.err) << c.errs.size();
    EXPECT_EQ(text(m.AllErr()), c.all) << c.errs.size();
    EXPECT_EQ(text(m.AnyErr()), c.any) << c.errs.size();
    EXPECT_EQ(m.HasError(), c.has);
  }
}

}  // namespace
}  // namespace travik
