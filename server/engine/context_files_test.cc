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
    std::ofstream(ctx_ + "/" + c.name + ".ctx") << c.content;
    auto ctx = files().load({c.name, c.platform});
    EXPECT_EQ(ctx->platform(), c.platform) << c.name;
    EXPECT_FALSE(fs::exists(ctx_ + "/" + c.name + ".ctx")) << c.name;
    EXPECT_EQ(read(ctx_ + "/" + c.aside), c.content) << c.name;
  }
}

TEST_F(ContextFilesTest, MachineIdsThatAreNotPlainTouchNoFile) {
  for (std::string_view id : {"../x", ".hidden", "a/b", "", "a b"}) EXPECT_FALSE(is_plain_name(id)) << id;
  for (std::string_view id : {"M-1_2.x", "abc"}) EXPECT_TRUE(is_plain_name(id)) << id;
  auto f = files();
  auto c = f.load({"../escape", HostPlatformType::Linux});
  EXPECT_FALSE(f.dump("../escape", *c));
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

}  // namespace
}  // namespace zoral::server
