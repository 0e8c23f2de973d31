#include "edr/core/host_users.h"

#include <gtest/gtest.h>

#include <thread>

#include "edr/core/run_identity.h"
#include "tests/support/temp_dir.h"

namespace travik {
namespace {

using namespace std::chrono_literals;
using test_support::TempDir;

constexpr char kPasswd[] =
    "root:x:0:0:root:/root:/bin/bash\n"
    "svc:x:998:997::/var/lib/svc:/usr/sbin/nologin\n"
    "hash:x:5:5:comment with # sign:/home/hash:/bin/sh\n"
    "# a comment line\n"
    "short:x:7:7:/home/short\n"
    "last:x:1000:1000:Last User:/home/last";

TEST(HostUsers, ReadsAcceptedLinesInOrder) {
  TempDir dir;
  auto path = dir.Write("passwd", kPasswd);
  auto users = GetUsers(path);
  ASSERT_TRUE(users.ok());
  ASSERT_EQ(users->size(), 3u);
  EXPECT_EQ((*users)[0].Username, "root");
  const User& svc = (*users)[1];
  EXPECT_EQ(svc.Uid, "998");
  EXPECT_EQ(svc.Gid, "997");
  EXPECT_EQ(svc.Name, "");
  EXPECT_EQ(svc.HomeDir, "/var/lib/svc");
  EXPECT_EQ((*users)[2].Username, "last");  // no final line feed
  EXPECT_EQ((*users)[2].Name, "Last User");
}

TEST(HostUsers, LookupUserId) {
  TempDir dir;
  auto path = dir.Write("passwd", kPasswd);
  struct Case {
    int32_t uid;
    std::string user;  // empty: not found
  };
  for (const Case& c : std::initializer_list<Case>{{998, "svc"}, {1000, "last"}, {0, "root"}, {5, ""}, {7, ""}, {42, ""}}) {
    auto u = LookupUserId(c.uid, path);
    if (c.user.empty()) {
      ASSERT_FALSE(u.ok()) << c.uid;
      EXPECT_EQ(u.error().message(), "file does not exist");
      EXPECT_TRUE(u.error().Is(UserNotFound()));
    } else {
      ASSERT_TRUE(u.ok()) << c.uid;
      EXPECT_EQ(u->Username, c.user);
    }
  }
  EXPECT_FALSE(GetUsers(dir / "missing").ok());
  EXPECT_NE(LookupUserId(0, dir / "missing").error().message(), "file does not exist");
}

TEST(HostUsers, ModificationWatch) {
  TempDir dir;
  auto path = dir.Write("passwd", kPasswd);
  const auto now = std::chrono::system_clock::now();
  EXPECT_TRUE(*GetUsersWasModifiedAfter(now - 1h, path));
  EXPECT_FALSE(*GetUsersWasModifiedAfter(now + 1h, path));
  EXPECT_FALSE(GetUsersWasModifiedAfter(now, dir / "missing").ok());
  // A wait of zero checks once.
  EXPECT_FALSE(WaitUsersModificationFrom(now + 1h, 0ms, path));
  EXPECT_TRUE(WaitUsersModificationFrom(now - 1h, 0ms, path));
  EXPECT_FALSE(WaitUsersModificationFrom(now, 0ms, dir / "missing"));

  const auto start = std::chrono::system_clock::now();
  std::jthread writer([&] {
    std::this_thread::sleep_for(300ms);
    dir.Write("passwd", std::string(kPasswd) + "\nnew:x:1:1::/:/bin/sh\n");
  });
  EXPECT_TRUE(WaitUsersModificationFrom(start, 10s, path));
}

TEST(RunIdentity, UpperCaseIdentities) {
  TempDir dir;
  EXPECT_EQ(ReadBootId(dir.Write("boot_id", "  0f1e2d3c-aaaa-bbbb-cccc-ddddeeeeffff\n")),
            "0F1E2D3C-AAAA-BBBB-CCCC-DDDDEEEEFFFF");
  std::string fallback = ReadBootId(dir / "missing");
  EXPECT_EQ(fallback.size(), 36u);
  EXPECT_EQ(fallback.find_first_of("abcdef"), std::string::npos);
  InitRunIdentity();
  EXPECT_EQ(RunId().size(), 36u);
  EXPECT_EQ(RunId().find_first_of("abcdef"), std::string::npos);
  EXPECT_EQ(RunId()[14], '4');
  EXPECT_EQ(BootId().find_first_of("abcdef"), std::string::npos);
  const timespec ts = BootTs();
  EXPECT_EQ(static_cast<uint64_t>(ts.tv_sec) * 1000000000ULL + static_cast<uint64_t>(ts.tv_nsec), BootTime());
  const auto now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_LT(BootTime(), static_cast<uint64_t>(now_ns));
}

}  // namespace
}  // namespace travik
