#include "plugins/report_file/file.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "core/logging/dispatcher.h"
#include "core/logging/sinks.h"
#include "core/serde/json.h"
#include "plugins/report_file/report_dir.h"
#include "plugins/report_file/report_json.h"
#include "plugins/report_file/settings.h"
#include "plugins/report_file/test_support.h"
#include "tests/support/temp_dir.h"

namespace zoral::plugins::report_file {
namespace {

namespace fs = std::filesystem;
using namespace fixtures;  // NOLINT

// Messages of every log line the process writes from the first use on.
class LogCapture {
 public:
  static LogCapture& get() {
    static LogCapture* capture = new LogCapture();
    return *capture;
  }
  std::vector<std::string> take() {
    writer_->flush(std::chrono::seconds(5));
    std::lock_guard lock(sink_->mutex);
    std::vector<std::string> out;
    std::istringstream lines(sink_->text);
    for (std::string line; std::getline(lines, line);)
      if (!line.empty()) out.push_back(nlohmann::json::parse(line)["msg"].get<std::string>());
    sink_->text.clear();
    return out;
  }

 private:
  struct Sink : logging::Sink {
    std::mutex mutex;
    std::string text;
    void write(std::string_view data) override {
      std::lock_guard lock(mutex);
      text += data;
    }
  };
  LogCapture() {
    auto sink = std::make_unique<Sink>();
    sink_ = sink.get();
    writer_ = std::make_shared<logging::NonBlockingWriter>(std::move(sink));
    auto d = std::make_unique<logging::Dispatcher>();
    d->layers.emplace_back(logging::Layer::Format::Json, logging::Level::Info, writer_);
    d->max = logging::Level::Info;
    logging::install_dispatcher(std::move(d));
  }
  Sink* sink_;
  std::shared_ptr<logging::NonBlockingWriter> writer_;
};

serde::Value json(std::string_view text) {
  auto v = serde::parse_json(text);
  EXPECT_TRUE(v) << text;
  return v ? std::move(*v) : serde::Value::null();
}

serde::Value section(const std::string& dir, std::string limit = "null") {
  return json(R"({"reports_dir":)" + nlohmann::json(dir).dump() + R"(,"big_report_size_limit":)" + limit + "}");
}

unsigned mode_of(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

class FilePluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LogCapture::get().take();
    root_ = tmp_.path().string();
    dir_ = root_ + "/a/b/reports";
  }

  // The report files of the reports directory (its "tmp" left out).
  std::vector<std::string> reports() const {
    std::vector<std::string> out = names_in(dir_);
    std::erase(out, std::string(kTmpDir));
    return out;
  }

  test_support::TempDir tmp_{"report-file-test"};
  std::string root_, dir_;
  File plugin_;
};

TEST_F(FilePluginTest, IsTheFieldlessPluginNamedFile) {
  std::unique_ptr<Reporting> made = make_file();
  EXPECT_EQ(made->name(), "file");
  EXPECT_EQ(made->type_name(), "File");
  EXPECT_EQ(made->debug(), "File");
  EXPECT_EQ(made->deep_size_of(), 0u);
  EXPECT_EQ(made->serialize_erased(), serde::Value::null());
  const Settings defaults;
  EXPECT_EQ(defaults.reports_dir, "/tmp/reports");
  EXPECT_FALSE(defaults.big_report_size_limit);
}

TEST_F(FilePluginTest, WritesEachReportAsOnePrivateFileNamedByTwentyDigits) {
  ASSERT_TRUE(plugin_.set_settings(section(dir_)));
  EXPECT_EQ(plugin_.current_reports_dir(), dir_);
  EXPECT_EQ(mode_of(dir_), 0700u);
  EXPECT_EQ(mode_of(dir_ + "/tmp"), 0700u);
  EXPECT_EQ(mode_of(root_ + "/a"), 0700u);  // missing parents are made private as well

  const report::Report report = linux_report(empty_linux());
  ASSERT_TRUE(plugin_.on_report(report));
  ASSERT_TRUE(plugin_.write_report(report));
  const std::vector<std::string> files = reports();
  ASSERT_EQ(files.size(), 2u);
  for (const std::string& name : files) {
    EXPECT_TRUE(std::regex_match(name, std::regex("[0-9]{20}\\.json"))) << name;
    EXPECT_EQ(mode_of(dir_ + "/" + name), 0600u) << name;
    EXPECT_EQ(read(dir_ + "/" + name), report_file_json(report));
  }
  EXPECT_TRUE(names_in(dir_ + "/tmp").empty());

  const std::vector<std::string> logged = LogCapture::get().take();
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_TRUE(logged[0].starts_with("New ZORAL report: Some(\"" + dir_ + "/")) << logged[0];
}

TEST_F(FilePluginTest, StartClearsTmpAndKeepsFinishedReports) {
  fs::create_directories(dir_ + "/tmp/stale-dir");
  std::ofstream(dir_ + "/tmp/00000000000000000042.json.tmp") << "{";
  std::ofstream(dir_ + "/00000000000000000007.json") << "{}";
  fs::permissions(dir_, fs::perms::all);
  fs::permissions(dir_ + "/tmp", fs::perms::all);
  ASSERT_TRUE(plugin_.set_settings(section(dir_)));
  EXPECT_TRUE(names_in(dir_ + "/tmp").empty());
  EXPECT_EQ(mode_of(dir_), 0700u);
  EXPECT_EQ(mode_of(dir_ + "/tmp"), 0700u);
  EXPECT_EQ(reports(), std::vector<std::string>{"00000000000000000007.json"});
}

TEST_F(FilePluginTest, ATmpDirectoryRemovedAfterStartIsMadeAgain) {
  ASSERT_TRUE(plugin_.set_settings(section(dir_)));
  fs::remove(dir_ + "/tmp");
  ASSERT_TRUE(plugin_.write_report(linux_report(empty_linux())));
  EXPECT_EQ(reports().size(), 1u);
  EXPECT_EQ(mode_of(dir_ + "/tmp"), 0700u);
}

TEST_F(FilePluginTest, RefusesLinkedDirectories) {
  const std::string elsewhere = root_ + "/elsewhere";
  fs::create_directories(elsewhere + "/tmp");
  fs::create_directories(root_ + "/a/b");
  fs::create_directory_symlink(elsewhere, dir_);
  auto set = plugin_.set_settings(section(dir_));
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().to_string(), "reports directory is a symbolic link: \"" + dir_ + "\"");

  LogCapture::get().take();
  auto written = plugin_.write_report(linux_report(empty_linux()));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().to_string(), "unable to write report to file");
  // The engine drops a reporting failure; the lost report must leave a trace.
  EXPECT_EQ(LogCapture::get().take(), std::vector<std::string>{"report not saved: unable to write report to file"});
  ASSERT_NE(written.error().cause(), nullptr);
  EXPECT_NE(written.error().cause()->to_string().find("symbolic link"), std::string::npos);
  EXPECT_TRUE(names_in(elsewhere + "/tmp").empty());

  // A tmp directory swapped for a link after start.
  fs::remove(dir_);
  ASSERT_TRUE(plugin_.set_settings(section(dir_)));
  fs::remove(dir_ + "/tmp");
  fs::create_directory_symlink(elsewhere + "/tmp", dir_ + "/tmp");
  written = plugin_.write_report(linux_report(empty_linux()));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().to_string(), "unable to write report to file");
  EXPECT_TRUE(names_in(elsewhere + "/tmp").empty());
  EXPECT_TRUE(reports().empty());
}

TEST_F(FilePluginTest, RefusesADirectoryOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the directory to another user";
  fs::create_directories(dir_ + "/tmp");
  ASSERT_EQ(::chown(dir_.c_str(), 65534, 65534), 0);
  auto set = plugin_.set_settings(section(dir_));
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().to_string(), "reports directory is owned by another user: \"" + dir_ + "\"");
  EXPECT_FALSE(plugin_.write_report(linux_report(empty_linux())));
  EXPECT_TRUE(names_in(dir_ + "/tmp").empty());
}

TEST_F(FilePluginTest, WritesReportsUpToTheSizeLimit) {
  const report::Report report = linux_report(empty_linux());
  const std::size_t size = report_file_json(report).size();
  struct Case {
    std::string name, limit;
    bool written;
  };
  for (const Case& c : std::vector<Case>{
           {"no limit", "null", true},
           {"exactly the limit", std::to_string(size), true},
           {"one byte above", std::to_string(size - 1), false},
       }) {
    ASSERT_TRUE(plugin_.set_settings(section(dir_, c.limit))) << c.name;
    LogCapture::get().take();
    ASSERT_TRUE(plugin_.write_report(report)) << c.name;
    EXPECT_EQ(reports().size(), c.written ? 1u : 0u) << c.name;
    const std::vector<std::string> logged = LogCapture::get().take();
    ASSERT_EQ(logged.size(), 1u) << c.name;
    if (!c.written) {
      EXPECT_EQ(logged[0], "generated report is bigger than allowed size, will not be saved: " + std::to_string(size) +
                               " > " + std::to_string(size - 1) + " bytes");
    }
    for (const std::string& name : reports()) fs::remove(dir_ + "/" + name);
  }
  // A missing key means no limit as well.
  ASSERT_TRUE(plugin_.set_settings(json(R"({"reports_dir":)" + nlohmann::json(dir_).dump() + "}")));
  ASSERT_TRUE(plugin_.write_report(report));
  EXPECT_EQ(reports().size(), 1u);
}

TEST_F(FilePluginTest, RefusesReportsOfOtherPlatforms) {
  ASSERT_TRUE(plugin_.set_settings(section(dir_)));
  for (int platform : {0, 2}) {
    report::Report report;
    if (platform == 0) report.v.emplace<0>();
    else report.v.emplace<2>();
    auto written = plugin_.write_report(report);
    ASSERT_FALSE(written) << platform;
    EXPECT_EQ(written.error().to_string(), "wrong reporting platform, expected linux");
  }
  EXPECT_TRUE(reports().empty());
  EXPECT_TRUE(LogCapture::get().take().empty());
}

TEST_F(FilePluginTest, SettingsThatCannotBeReadLeaveThePreviousOnes) {
  ASSERT_TRUE(plugin_.set_settings(section(dir_, "10")));
  struct Case {
    std::string section, error;
  };
  for (const Case& c : std::vector<Case>{
           {"{}", "missing field `reports_dir`"},
           {R"({"big_report_size_limit":5})", "missing field `reports_dir`"},
           {R"({"reports_dir":"/x","reports_dir":"/y"})", "duplicate field `reports_dir`"},
           {"[]", "invalid length 0, expected struct Settings with 2 elements"},
           {R"("/x")", "invalid type: string \"/x\", expected struct Settings"},
           {"7", "invalid type: integer `7`, expected struct Settings"},
           {R"({"reports_dir":"/x","big_report_size_limit":-1})", "big_report_size_limit"},
           {R"({"reports_dir":"/x","big_report_size_limit":"many"})", "big_report_size_limit"},
       }) {
    auto set = plugin_.set_settings(json(c.section));
    ASSERT_FALSE(set) << c.section;
    EXPECT_EQ(set.error().kind().tag(), ErrorKind::Tag::ConfigError) << c.section;
    EXPECT_NE(set.error().to_string().find(c.error), std::string::npos) << c.section << ": " << set.error().to_string();
    const Settings kept = SettingsStore::instance().copy();
    EXPECT_EQ(kept.reports_dir, dir_) << c.section;
    EXPECT_EQ(kept.big_report_size_limit, std::optional<std::uint64_t>(10)) << c.section;
  }
}

TEST_F(FilePluginTest, ReadsTheListForm) {
  struct Case {
    std::string section;
    std::optional<std::uint64_t> limit;
  };
  const std::string dir = nlohmann::json(dir_).dump();
  for (const Case& c : std::vector<Case>{
           {"[" + dir + "]", std::nullopt},
           {"[" + dir + ",100]", 100},
           {"[" + dir + ",null]", std::nullopt},
           {R"({"other":1,"reports_dir":)" + dir + R"(,"big_report_size_limit":3})", 3},
       }) {
    ASSERT_TRUE(plugin_.set_settings(json(c.section))) << c.section;
    const Settings now = SettingsStore::instance().copy();
    EXPECT_EQ(now.reports_dir, dir_) << c.section;
    EXPECT_EQ(now.big_report_size_limit, c.limit) << c.section;
  }
}

TEST_F(FilePluginTest, LogsTheScoresOfEachReport) {
  ASSERT_TRUE(plugin_.set_settings(section(dir_)));
  report::LinuxReport body = empty_linux();
  report::ScoringReport simple = report::ScoringReport::new_("simple");
  simple.score = 49.8f;
  report::ScoringReport user = report::ScoringReport::new_("user_sigma");
  user.score = 100.0f;
  user.consider = false;
  user.old_score = 0.1f;
  user.user_score = 1e20f;
  body.scores = {simple, user};
  LogCapture::get().take();
  ASSERT_TRUE(plugin_.write_report(linux_report(std::move(body))));
  const std::vector<std::string> logged = LogCapture::get().take();
  ASSERT_EQ(logged.size(), 1u);
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_EQ(logged[0], "New ZORAL report: Some(\"" + dir_ + "/" + reports()[0] +
                           "\")\nScores:\n"
                           "\tName: simple\tConsider: true\tScore: 49.8\tOld score: 0\tUser score: 0\n"
                           "\tName: user_sigma\tConsider: false\tScore: 100\tOld score: 0.1\t"
                           "User score: 100000000000000000000");
}

TEST_F(FilePluginTest, ConcurrentWritersEachLeaveTheirOwnFile) {
  ASSERT_TRUE(plugin_.set_settings(section(dir_)));
  const report::Report report = linux_report(empty_linux());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) EXPECT_TRUE(plugin_.write_report(report));
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(reports().size(), 100u);
  EXPECT_TRUE(names_in(dir_ + "/tmp").empty());
}

TEST(ReportNames, AreTwentyDigitsAndDiffer) {
  std::set<std::string> names;
  for (int i = 0; i < 1000; ++i) {
    std::string name = random_report_name();
    ASSERT_EQ(name.size(), 20u) << name;
    ASSERT_EQ(name.find_first_not_of("0123456789"), std::string::npos) << name;
    names.insert(std::move(name));
  }
  EXPECT_EQ(names.size(), 1000u);
}

}  // namespace
}  // namespace zoral::plugins::report_file
