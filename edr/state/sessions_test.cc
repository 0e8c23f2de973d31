#include "edr/state/sessions.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/temp_dir.h"

namespace travik::state {
namespace {

std::string Record(int16_t type, std::string_view user, const unsigned char addr[16]) {
  std::string r(kUtmpRecordSize, '\0');
  std::memcpy(r.data(), &type, 2);
  int32_t pid = 4321, session = 3, sec = 1700000000;
  std::memcpy(r.data() + 4, &pid, 4);
  std::memcpy(r.data() + 8, "pts/0", 5);
  std::memcpy(r.data() + 40, "ts/0", 4);
  std::memcpy(r.data() + 44, user.data(), user.size());
  std::memcpy(r.data() + 76, "example.host", 12);
  int16_t term = 1, exit = 2;
  std::memcpy(r.data() + 332, &term, 2);
  std::memcpy(r.data() + 334, &exit, 2);
  std::memcpy(r.data() + 336, &session, 4);
  std::memcpy(r.data() + 340, &sec, 4);
  std::memcpy(r.data() + 348, addr, 16);
  return r;
}

TEST(Sessions, EveryRecordBecomesASession) {
  test_support::TempDir dir;
  const unsigned char v4[16] = {192, 168, 1, 10};
  const unsigned char v6[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const std::string user32(32, 'u');
  auto path = dir.Write("wtmp", Record(6, "alice", v4) + Record(2, user32, v6));
  auto sessions = GetSessions(path);
  ASSERT_TRUE(sessions.ok());
  ASSERT_EQ(sessions->size(), 2u);
  const auto& s = (*sessions)[0];
  EXPECT_EQ(s.type(), qor::xdr::endpoint::linux::SESSION_TYPE_USER_PROCESS);
  EXPECT_EQ(s.pid(), 4321);
  EXPECT_EQ(s.device_name(), "pts/0");
  EXPECT_EQ(s.ut_id(), "ts/0");
  EXPECT_EQ(s.username(), "alice");
  EXPECT_EQ(s.host(), "example.host");
  EXPECT_EQ(s.exit_status().termination_status(), 1);
  EXPECT_EQ(s.exit_status().exit_code(), 2);
  EXPECT_EQ(s.id(), 3);
  EXPECT_EQ(s.address(), "192.168.1.10");
  EXPECT_NE(s.time().find("2023"), std::string::npos);
  EXPECT_EQ((*sessions)[1].username(), user32);
  EXPECT_EQ((*sessions)[1].address(), "2001:db8::1");
}

TEST(Sessions, EmptyFilesAndPartialRecords) {
  test_support::TempDir dir;
  EXPECT_TRUE(GetSessions(dir.Write("empty", ""))->empty());
  EXPECT_FALSE(GetSessions(dir.Write("partial", std::string(100, '\0'))).ok());
  EXPECT_FALSE(GetSessions(dir / "missing").ok());
}

}  // namespace
}  // namespace travik::state
