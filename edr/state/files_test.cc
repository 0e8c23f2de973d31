#include <gtest/gtest.h>
#include <sys/stat.h>

#include "edr/state/system_state.h"
#include "tests/support/temp_dir.h"

namespace travik::state {
namespace {
namespace pb = qor::xdr::endpoint;

TEST(Files, DescribesARealFile) {
  auto state = NewSystemState(pb::HASH_TYPE_256);
  test_support::TempDir dir;
  auto path = dir.Write("f", "abc");
  ::chmod(path.c_str(), 0640);
  auto file = state->GetFileByPath(path.string());
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(file->path(), path.string());
  EXPECT_TRUE(file->permissions().read());
  EXPECT_TRUE(file->permissions().write());
  EXPECT_FALSE(file->permissions().execute());
  EXPECT_TRUE(file->permissions().linux().group_read());
  EXPECT_FALSE(file->permissions().linux().other_read());
  EXPECT_EQ(file->permissions().linux().raw_value(), static_cast<int32_t>(st.st_mode));
  EXPECT_EQ(file->linux().inode(), st.st_ino);
  EXPECT_EQ(file->file_size(), 3);
  EXPECT_EQ(file->type(), pb::FILE_TYPE_REGULAR);
  EXPECT_EQ(file->user().identifier(), static_cast<int32_t>(st.st_uid));
  EXPECT_EQ(file->attributes().change_time().seconds(), file->attributes().last_write_time().seconds());
  EXPECT_EQ(file->attributes().change_time().nanos(), file->attributes().last_write_time().nanos());
  EXPECT_TRUE(file->has_volume());
  // A missing file still yields its path and nothing else.
  auto missing = state->GetFileByPath((dir / "nope").string());
  EXPECT_EQ(missing->type(), pb::FILE_TYPE_UNSPECIFIED);
  EXPECT_FALSE(missing->has_user());
}

TEST(Files, DigestsFollowTheChosenAlgorithmAndStayCached) {
  test_support::TempDir dir;
  auto path = dir.Write("f", "abc");
  struct Case { pb::HashType type; std::string hex; };
  for (const Case& c : std::initializer_list<Case>{
           {pb::HASH_TYPE_MD5, "900150983cd24fb0d6963f7d28e17f72"},
           {pb::HASH_TYPE_SHA1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
           {pb::HASH_TYPE_256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
       }) {
    auto state = NewSystemState(c.type);
    auto hash = state->GetFileHash(path.string(), true);
    ASSERT_NE(hash, nullptr);
    EXPECT_EQ(hash->data(), c.hex);
    EXPECT_EQ(hash->algorithm(), c.type);
  }
  auto state = NewSystemState(pb::HASH_TYPE_256);
  auto first = state->GetImageByPath(path.string());
  ASSERT_NE(first, nullptr);
  dir.Write("f", "changed");
  EXPECT_EQ(state->GetFileHash(path.string(), false)->data(), first->hash().data());
  // A link is followed; a directory, a FIFO and a missing file give nothing.
  std::filesystem::create_symlink(path, dir / "link");
  EXPECT_NE(state->GetFileHash((dir / "link").string(), false), nullptr);
  EXPECT_EQ(state->GetImageByPath(dir.path().string()), nullptr);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(state->GetFileHash((dir / "fifo").string(), false), nullptr);
  EXPECT_EQ(state->GetFileHash((dir / "missing").string(), false), nullptr);
}

TEST(Files, VolumeIdComesFromTheLastMatchingByUuidLink) {
  test_support::TempDir dir;
  auto probe = NewSystemState(pb::HASH_TYPE_256);
  auto file = dir.Write("f", "x");
  auto plain = probe->GetFileVolume(file.string());
  ASSERT_NE(plain, nullptr);
  MountTable mounts("/proc/self/mountinfo");
  auto mount = mounts.Find(dir.path().string());
  ASSERT_TRUE(mount.ok());
  test_support::TempDir dev;
  std::filesystem::create_directories(dev / "disk/by-uuid");
  std::filesystem::create_symlink(mount->source, dev / "disk/by-uuid/AAAA");
  std::filesystem::create_symlink(mount->source, dev / "disk/by-uuid/BBBB");
  std::filesystem::create_symlink("../../sda1", dev / "disk/by-uuid/CCCC");
  StateOptions o;
  o.paths.dev = dev.path();
  auto state = NewSystemState(pb::HASH_TYPE_256, o);
  auto volume = state->GetFileVolume(file.string());
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(volume->volume_id(), "BBBB");
  EXPECT_EQ(volume->volume_name(), std::filesystem::path(mount->source).filename().string());
  EXPECT_EQ(volume->filesystem(), mount->fs_type);
  EXPECT_EQ(plain->volume_name(), mount->mount_point);
  EXPECT_FALSE(plain->has_volume_id());
}

}  // namespace
}  // namespace travik::state
