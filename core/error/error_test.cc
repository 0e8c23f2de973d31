#include "core/error/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "core/error/result.h"

namespace zoral {
namespace {

TEST(ErrorKind, DisplaysItsText) {
  struct Case {
    ErrorKind kind;
    std::string_view text;
  };
  for (const Case& c : std::initializer_list<Case>{
           {ErrorKind::msg("abc"), "abc"},
           {ErrorKind::msg(""), ""},
           {ErrorKind::invalid_state("x"), "invalid state: 'x'"},
           {ErrorKind::migration_failed("x"), "migration failed: 'x'"},
           {ErrorKind::event_error("x"), "event error: 'x'"},
           {ErrorKind::command_error("x"), "command error: 'x'"},
           {ErrorKind::context_error("x"), "context error: 'x'"},
           {ErrorKind::queue_error(""), "queue error: ''"},
           {ErrorKind::io(IoError{ENOENT, {}}), "No such file or directory (os error 2)"},
           {ErrorKind::io(IoError{0, "path too long"}), "path too long"},
           {ErrorKind::serde(SerdeError{"expected value", 0, 0}), "expected value"},
           {ErrorKind::config(ConfigError{"missing field `test`"}), "missing field `test`"},
           {ErrorKind::lucene(LuceneError{"bad query"}), "bad query"},
           {ErrorKind::sigma_manager(SigmaManagerError{SigmaManagerError::Variant::ModuleNotLoaded, "x"}),
            "module with given cert_name is not loaded: x"},
           {ErrorKind::sigma_manager(SigmaManagerError{SigmaManagerError::Variant::InvalidInput, "bad"}),
            "invalid input: bad"},
           {ErrorKind::mark_filters_manager(MarkFiltersManagerError{"c1"}),
            "module with given cert_name is not loaded: c1"},
           {ErrorKind::nonexhaustive(), ""},
       }) {
    EXPECT_EQ(c.kind.to_string(), c.text) << c.kind.debug();
    EXPECT_EQ(Error(c.kind).to_string(), c.text);
  }
}

TEST(Error, DebugForm) {
  EXPECT_EQ(Error(ErrorKind::event_error("")).debug(),
            "Error(EventError(\"\"), State { next_error: None, backtrace: None })");
  EXPECT_EQ(Error::msg("a\"b\n").debug(),
            "Error(Msg(\"a\\\"b\\n\"), State { next_error: None, backtrace: None })");
  EXPECT_EQ(ErrorKind::nonexhaustive().debug(), "__Nonexhaustive");

  // A real missing file, as the settings loader and the offline modes meet it.
  std::ifstream missing("/nonexistent-dir/file");
  ASSERT_FALSE(missing.is_open());
  Error io = Error::io(IoError{ENOENT, {}});
  EXPECT_EQ(io.debug().rfind("Error(Io(Os { code: 2, kind: NotFound, message: \"No such file or directory\" })", 0),
            0u)
      << io.debug();
}

TEST(Error, WrappingShowsOnlyItsOwnKind) {
  Error inner = Error(ErrorKind::queue_error("full"));
  Error outer = Error::wrapping(ErrorKind::msg("unable to write report to file"), inner);
  EXPECT_EQ(outer.to_string(), "unable to write report to file");
  ASSERT_NE(outer.cause(), nullptr);
  EXPECT_EQ(outer.cause()->to_string(), "queue error: 'full'");
  EXPECT_NE(outer.debug().find("next_error: Some(Error(QueueError(\"full\")"), std::string::npos) << outer.debug();
}

TEST(Result, CarriesValueOrError) {
  Result<int> good = 3;
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 3);
  Result<std::string> bad = Error::msg("no");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().to_string(), "no");
  Result<void> done;
  EXPECT_TRUE(done.ok());
}

}  // namespace
}  // namespace zoral
