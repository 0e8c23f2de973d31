#include "server/engine/context_files.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "server/engine/durable_file.h"
#include "server/engine/shared_state.h"
#include "tests/support/engine/counting_context.h"
#include "tests/support/temp_dir.h"

namespace zoral::server {
namespace {

namespace fs = std::filesystem;

class ContextFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.path().string();
    ctx_ = dir_ + "/ctx";
  }

  ContextFiles files() const { return ContextFiles(ctx_, make_counting_context_factory()); }
  std::string read(const std::string& p) const {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  test_support::TempDir tmp_{"zoral-ctx-test"};
  std::string dir_, ctx_;
};

Batch batch(std::string_view m) { return Batch::from_string("events lin_x cert " + std::string(m) + " [{\"Header\":{}}]"); }

TEST_F(ContextFilesTest, DumpedContextLoadsBackPrivately) {
  auto f = files();
  auto c = f.load({"M1", HostPlatformType::Linux});
  ASSERT_TRUE(c->process(batch("M1"), {}));
  ASSERT_TRUE(f.dump("M1", *c));
  struct stat st{};
  ASSERT_EQ(::stat(ctx_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((ctx_ + "/M1.ctx").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(ctx_ + "/M1.ctx.new"));
  auto again = f.load({"M1", HostPlatformType::Linux});
  EXPECT_EQ(again->to_json(), c->to_json());
}

TEST_F(ContextFilesTest, UnusableFilesAreSetAsideNeverDeleted) {
  fs::create_directory(ctx_);
  struct Case {
    std::string name, content, aside;
    HostPlatformType platform;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"bad", "{not json", "bad.ctx.bad", HostPlatformType::Linux},
           {"empty", "{}", "empty.ctx.bad", HostPlatformType::Linux},
           {"mac", R"({"inner":{"platform":1},"plugins":{},"schema_version":"x"})", "mac.ctx.LINUX.INCOMPATIBLE",
            HostPlatformType::Macos},
       }) {
    // A file set aside earlier is never replaced: the next one takes the first free number.
    const std::string suffixes[] = {"", ".1", ".2"};
    for (size_t i = 0; i < 3; ++i) {
      const std::string content = c.content + std::string(i, ' ');  // told apart by its trailing blanks
      std::ofstream(ctx_ + "/" + c.name + ".ctx") << content;
      auto ctx = files().load({c.name, c.platform});
      EXPECT_EQ(ctx->platform(), c.platform) << c.name;
      EXPECT_FALSE(fs::exists(ctx_ + "/" + c.name + ".ctx")) << c.name;
      EXPECT_EQ(read(ctx_ + "/" + c.aside + suffixes[i]), content) << c.name;
    }
  }
}

TEST_F(ContextFilesTest, ADirectoryOfAnotherUserOrALinkIsNeitherReadNorWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the directory away";
  fs::create_directory(ctx_);
  std::ofstream(ctx_ + "/M1.ctx") << "planted";
  ASSERT_EQ(::chown(ctx_.c_str(), 65534, 65534), 0);
  auto f = files();
  auto c = f.load({"M1", HostPlatformType::Linux});
  EXPECT_EQ(read(ctx_ + "/M1.ctx"), "planted") << "nothing read or set aside";
  EXPECT_FALSE(fs::exists(ctx_ + "/M1.ctx.bad"));
  auto dumped = f.dump("M1", *c);
  ASSERT_FALSE(dumped);
  EXPECT_NE(dumped.error().to_string().find("owned by another user"), std::string::npos) << dumped.error().to_string();
  EXPECT_EQ(read(ctx_ + "/M1.ctx"), "planted");

  fs::create_directory(dir_ + "/real");
  ContextFiles linked(dir_ + "/link", make_counting_context_factory());
  fs::create_directory_symlink(dir_ + "/real", dir_ + "/link");
  EXPECT_FALSE(linked.dump("M1", *c));
  EXPECT_FALSE(fs::exists(dir_ + "/real/M1.ctx"));
}

TEST_F(ContextFilesTest, AnOpenDirectoryOfOursIsMadePrivate) {
  fs::create_directory(ctx_);
  ASSERT_EQ(::chmod(ctx_.c_str(), 0755), 0);
  auto f = files();
  ASSERT_TRUE(f.dump("M1", *f.load({"M1", HostPlatformType::Linux})));
  struct stat st{};
  ASSERT_EQ(::stat(ctx_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ContextFilesTest, MachineIdsThatAreNotPlainTouchNoFile) {
  const std::string longest(kMaxPlainNameBytes, 'a');
  for (std::string_view id : {"../x", ".hidden", "a/b", "", "a b"}) EXPECT_FALSE(is_plain_name(id)) << id;
  for (std::string_view id : std::initializer_list<std::string_view>{"M-1_2.x", "abc", longest}) {
    EXPECT_TRUE(is_plain_name(id)) << id;
  }
  struct Case {
    std::string id, error;
  };
  for (const Case& c : std::vector<Case>{
           {"../escape", "machine id is not a plain name (letters, digits, '-', '_', '.', not starting with '.'): ../escape"},
           {longest + "b", "machine id is longer than 200 bytes (201 bytes)"},
       }) {
    auto f = files();
    auto ctx = f.load({c.id, HostPlatformType::Linux});
    auto dumped = f.dump(c.id, *ctx);
    ASSERT_FALSE(dumped) << c.id;
    EXPECT_EQ(dumped.error().to_string(), c.error);
  }
  EXPECT_FALSE(fs::exists(dir_ + "/escape.ctx"));
  EXPECT_FALSE(fs::exists(ctx_));
}

// The first batch of another host writes the context that leaves memory.
TEST_F(ContextFilesTest, AContextIsWrittenBeforeItIsReplaced) {
  auto settings = std::make_shared<Settings>();
  settings->core.engine.context_path = ctx_;
  SharedState shared = SharedState::from_config(settings, make_counting_context_factory(), "h");
  {
    HostLock a = shared.wait_lock_host({"A", HostPlatformType::Linux});
    ASSERT_TRUE(a->process(batch("A"), {}));
  }
  EXPECT_FALSE(fs::exists(ctx_ + "/A.ctx"));
  { HostLock b = shared.wait_lock_host({"B", HostPlatformType::Linux}); }
  EXPECT_NE(read(ctx_ + "/A.ctx").find(R"("batches":1)"), std::string::npos);
  HostLock a = shared.wait_lock_host({"A", HostPlatformType::Linux});
  EXPECT_NE(a->to_json().find(R"("batches":1)"), std::string::npos);
}

// A context whose file cannot be written stays in memory: it is written once that works
// again, and its host gets it back rather than the older file.
TEST_F(ContextFilesTest, AContextThatCannotBeWrittenIsKept) {
  auto settings = std::make_shared<Settings>();
  settings->core.engine.context_path = ctx_;
  SharedState shared = SharedState::from_config(settings, make_counting_context_factory(), "h");
  auto feed = [&](const std::string& host) {
    HostLock held = shared.wait_lock_host({host, HostPlatformType::Linux});
    ASSERT_TRUE(held->process(batch(host), {}));
  };
  feed("A");
  // The temporary sibling cannot be opened for writing while a directory holds its name.
  fs::create_directories(ctx_ + "/A.ctx.new");
  feed("B");
  EXPECT_FALSE(fs::exists(ctx_ + "/A.ctx"));
  feed("A");  // back from memory, not afresh
  {
    HostLock a = shared.wait_lock_host({"A", HostPlatformType::Linux});
    EXPECT_NE(a->to_json().find(R"("batches":2)"), std::string::npos) << a->to_json();
  }
  feed("C");  // A fails again and stays in memory
  fs::remove(ctx_ + "/A.ctx.new");
  shared.dump_context();  // writes C and the kept A
  EXPECT_NE(read(ctx_ + "/A.ctx").find(R"("batches":2)"), std::string::npos);
  EXPECT_NE(read(ctx_ + "/C.ctx").find(R"("batches":1)"), std::string::npos);
}

}  // namespace
}  // namespace zoral::server
