#include <gtest/gtest.h>

#include "edr/state/system_state.h"
#include "tests/support/temp_dir.h"

namespace travik::state {
namespace {
namespace pb = qor::xdr::endpoint;

TEST(Users, CachesLookupsAndRefreshesFromThePasswordFile) {
  test_support::TempDir dir;
  StateOptions o;
  o.paths.passwd = dir.Write("passwd",
                             "root:x:0:0:Root User:/root:/bin/sh\n"
                             "# comment:x:5:5::/:/bin/sh\n"
                             "alice:x:1000:1000:Alice:/home/alice:/bin/sh\n"
                             "odd:x:abc:0:Odd:/:/bin/sh\n");
  auto state = NewSystemState(pb::HASH_TYPE_256, o);
  EXPECT_EQ(*state->GetUser(-1, OptionCreate), nullptr);
  EXPECT_EQ(state->GetGroup(-1), nullptr);
  EXPECT_TRUE(state->GetUser(1000, 0).error().Is(ErrUserNotFound()));
  auto alice = state->GetUser(1000, OptionCreate);
  ASSERT_TRUE(alice.ok());
  EXPECT_EQ((*alice)->name(), "alice");
  EXPECT_EQ((*alice)->full_name(), "Alice");
  auto nobody = state->GetUser(4242, OptionCreate);
  EXPECT_EQ((*nobody)->identifier(), 4242);
  EXPECT_EQ((*nobody)->name(), "");
  EXPECT_FALSE(state->GetUser(4242, 0).ok());  // not cached
  // A refresh replaces the cache: the odd line takes id 0 after root.
  ASSERT_TRUE(state->GetUser(4242, OptionCreate).ok());
  dir.Write("passwd", "root:x:0:0:Root User:/root:/bin/sh\nodd:x:abc:0:Odd:/:/bin/sh\n");
  auto users = state->GetUsers(OptionRefresh);
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0]->name(), "odd");
  EXPECT_TRUE(users[0]->has_linux());
  EXPECT_FALSE(state->GetUser(1000, 0).ok());
  EXPECT_EQ((*state->GetUserByName("odd", 0))->identifier(), 0);
  EXPECT_TRUE(state->GetUserByName("ODD", 0).error().Is(ErrUserNotFound()));
}

TEST(Users, RealHostAccountsAndGroups) {
  auto state = NewSystemState(pb::HASH_TYPE_256);
  auto users = state->GetUsers(OptionRefresh);
  EXPECT_FALSE(users.empty());
  EXPECT_EQ((*state->GetUserByName("root", 0))->identifier(), 0);
  EXPECT_EQ(state->GetGroup(0)->name(), "root");
  EXPECT_EQ(state->GetGroup(0), state->GetGroup(0));  // cached
  auto unknown = state->GetGroup(987654);
  EXPECT_EQ(unknown->identifier(), 987654);
  EXPECT_EQ(unknown->name(), "");
}

}  // namespace
}  // namespace travik::state
