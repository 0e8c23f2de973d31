#include <fcntl.h>
#include <gtest/gtest.h>

#include <set>

#include "proto/describe/linux_formatters.h"
#include "proto/describe/macos_formatters.h"
#include "proto/describe/registry_formatter.h"

namespace eventmodel {
namespace {

// The names of a flags text, in any order.
std::set<std::string> Names(const Result<std::string>& text) {
  EXPECT_TRUE(text.ok()) << text.error().message();
  std::set<std::string> names;
  if (!text.ok() || text->empty()) return names;
  std::string_view rest = *text;
  for (;;) {
    const size_t bar = rest.find('|');
    names.emplace(rest.substr(0, bar));
    if (bar == std::string_view::npos) return names;
    rest.remove_prefix(bar + 1);
  }
}

using NameSet = std::set<std::string>;

TEST(LinuxOpenFlags, Format) {
  const linux_formatters::OpenFlagsFormatter f;
  EXPECT_EQ(Names(f.Format(int32_t{0})), NameSet{});
  EXPECT_EQ(Names(f.Format(int32_t{0x241})), (NameSet{"O_WRONLY", "O_CREAT", "O_TRUNC"}));
  // O_SYNC holds the O_DSYNC bit; it is named only when all its bits are set.
  EXPECT_EQ(Names(f.Format(int32_t{0x1000})), NameSet{"O_DSYNC"});
  EXPECT_EQ(Names(f.Format(int32_t{0x101000})), (NameSet{"O_DSYNC", "O_SYNC"}));
  // The values of the architecture the agent runs on.
  EXPECT_EQ(Names(f.Format(int32_t{O_DIRECTORY})), NameSet{"O_DIRECTORY"});
  EXPECT_EQ(Names(f.Format(int32_t{O_NOFOLLOW})), NameSet{"O_NOFOLLOW"});
  EXPECT_EQ(Names(f.Format(int32_t{O_DIRECT})), NameSet{"O_DIRECT"});
#if defined(__x86_64__)
  EXPECT_EQ(Names(f.Format(int32_t{0x10000})), NameSet{"O_DIRECTORY"});
  EXPECT_EQ(Names(f.Format(int32_t{0x20000})), NameSet{"O_NOFOLLOW"});
  EXPECT_EQ(Names(f.Format(int32_t{0x4000})), NameSet{"O_DIRECT"});
  // The kernel's large-file bit is not mistaken for another flag.
  EXPECT_EQ(Names(f.Format(int32_t{0x8000})), NameSet{});
#endif
  EXPECT_EQ(Names(f.Format(int32_t{0x80000 | 0x40000 | 0x2000 | 0x800 | 0x400 | 0x100 | 0x80 | 0x2})),
            (NameSet{"O_CLOEXEC", "O_NOATIME", "O_ASYNC", "O_NONBLOCK", "O_APPEND", "O_NOCTTY", "O_EXCL",
                     "O_RDWR"}));
  EXPECT_EQ(f.Format(int64_t{1}).error().message(), "bad perms type, expected int32, got: int64");
}

TEST(LinuxOpenFlags, Parse) {
  const linux_formatters::OpenFlagsFormatter f;
  struct Case {
    std::string_view text;
    int32_t want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"O_RDWR|O_CREAT", 0x42},
           {"O_RDWR| O_CREAT", 0x2},
           {"", 0},
           {"O_LARGEFILE", 0},
           {"O_SYNC|O_DSYNC", 0x101000},
           {"O_CREAT||O_EXCL", 0xc0},
           {"o_creat", 0},
           {"PROT_READ", 0},
       }) {
    auto v = f.Parse(c.text);
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(std::get<int32_t>(*v), c.want) << c.text;
  }
  // Every value whose bits are all named reads back from its text.
  for (int32_t v : {0x241, 0x101000 | 0x80000, int32_t{O_DIRECTORY | O_NOFOLLOW | O_DIRECT}}) {
    EXPECT_EQ(std::get<int32_t>(*f.Parse(*f.Format(v))), v) << v;
  }
}

TEST(LinuxProtFlags, FormatAndParse) {
  const linux_formatters::ProtFlagsFormatter f;
  EXPECT_EQ(Names(f.Format(int32_t{5})), (NameSet{"PROT_READ", "PROT_EXEC"}));
  EXPECT_EQ(Names(f.Format(int32_t{0})), NameSet{});
  EXPECT_EQ(Names(f.Format(int32_t{8})), NameSet{});
  EXPECT_EQ(Names(f.Format(int32_t{0x3000007})),
            (NameSet{"PROT_READ", "PROT_WRITE", "PROT_EXEC", "PROT_GROWSDOWN", "PROT_GROWSUP"}));
  EXPECT_EQ(f.Format(int64_t{5}).error().message(), "bad perms type, expected int32, got: int64");
  EXPECT_EQ(std::get<int32_t>(*f.Parse("PROT_WRITE|PROT_READ")), 3);
  EXPECT_EQ(std::get<int32_t>(*f.Parse("PROT_WRITE | PROT_READ")), 0);
  EXPECT_EQ(std::get<int32_t>(*f.Parse("")), 0);
  EXPECT_EQ(std::get<int32_t>(*f.Parse("PROT_NONE")), 0);
}

TEST(LinuxMapFlags, FormatAndParse) {
  const linux_formatters::MapFlagsFormatter f;
  // MAP_TYPE is a mask: one of its bits does not name it.
  EXPECT_EQ(Names(f.Format(int64_t{0x22})), (NameSet{"MAP_PRIVATE", "MAP_ANON"}));
  EXPECT_EQ(Names(f.Format(int64_t{0x2})), NameSet{"MAP_PRIVATE"});
  EXPECT_EQ(Names(f.Format(int64_t{0})), NameSet{});
  EXPECT_EQ(Names(f.Format(int64_t{0xf})),
            (NameSet{"MAP_SHARED", "MAP_PRIVATE", "MAP_TYPE"}));
  EXPECT_EQ(Names(f.Format(int64_t{0x20000 | 0x40000 | 0x80000 | 0x100 | 0x40})),
            (NameSet{"MAP_STACK", "MAP_HUGETLB", "MAP_SYNC", "MAP_GROWSDOWN", "MAP_32BIT"}));
  // Bits above 32 are not named but do not confuse the table.
  EXPECT_EQ(Names(f.Format(int64_t{0x100000001})), NameSet{"MAP_SHARED"});
  EXPECT_EQ(f.Format(int32_t{2}).error().message(), "bad flags type, expected int64, got: int32");
  auto v = f.Parse("MAP_SHARED|MAP_TYPE");
  ASSERT_TRUE(std::holds_alternative<int64_t>(*v));
  EXPECT_EQ(std::get<int64_t>(*v), 0xf);
  EXPECT_EQ(std::get<int64_t>(*f.Parse("MAP_FILE")), 0);
}

TEST(LinuxPerms, Format) {
  const linux_formatters::PermsFormatter f;
  struct Case {
    int32_t mode;
    std::string_view want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {0, ""},
           {0100644, "-rw-r--r--"},
           {040755, "-rwxr-xr-x"},
           {04755, "-rwxr-xr-x"},
           {0777, "-rwxrwxrwx"},
           {01, "---------x"},
           {static_cast<int32_t>(0x80000000u | 0x1a4), "drw-r--r--"},
           {static_cast<int32_t>(0xc0080000u), "da?---------"},
       }) {
    EXPECT_EQ(*f.Format(c.mode), c.want) << c.mode;
  }
  EXPECT_EQ(f.Format(int64_t{0644}).error().message(), "bad perms type, expected int32, got: int64");
  EXPECT_EQ(f.Format(std::string("x")).error().message(), "bad perms type, expected int32, got: string");
}

TEST(Perms, Parse) {
  const formatters::PermsFormatter f;
  struct Case {
    std::string_view text;
    int32_t want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"-rw-r--r--", 0644},
           {"drwxr-xr-x", 040755},
           {"rwxr-xr-x", 0755},
           {"lrwxrwxrwx", 0120777},
           {"brw-rw----", 060660},
           {"crw-rw-rw-", 020666},
           {"prw-------", 010600},
           {"srwxrwxrwx", 0140777},
           // Set-id and sticky letters as a listing writes them.
           {"-rwsr-xr-x", 04755},
           {"-rwSr--r--", 04644},
           {"-rwxr-sr-x", 02755},
           {"drwxrwxrwt", 041777},
           {"drwxrwxrwT", 041776},
           {"?rwxrwxrwx", 0777},
           {"", 0},
           {"rwx", 0},
           {"-rwxrwxrwxx", 0},
       }) {
    auto v = f.Parse(c.text);
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(std::get<int32_t>(*v), c.want) << c.text;
  }
}

TEST(MacosOpenFlags, FormatAndParse) {
  const macos_formatters::OpenFlagsFormatter f;
  EXPECT_EQ(Names(f.Format(int32_t{0})), NameSet{});
  EXPECT_EQ(Names(f.Format(int32_t{0x601})), (NameSet{"O_WRONLY", "O_CREAT", "O_TRUNC"}));
  EXPECT_EQ(Names(f.Format(int32_t{0x3})), (NameSet{"O_WRONLY", "O_RDWR"}));
  EXPECT_EQ(Names(f.Format(int32_t{0x10000})), NameSet{});
  EXPECT_EQ(std::get<int32_t>(*f.Parse("O_TRUNC|O_WRONLY|O_CREAT")), 0x601);
  EXPECT_EQ(std::get<int32_t>(*f.Parse("O_CREAT|O_EXCL")), 0xa00);
  EXPECT_EQ(std::get<int32_t>(*f.Parse("O_CREAT | O_EXCL")), 0);
  EXPECT_EQ(std::get<int32_t>(*f.Parse("O_CREAT||O_EXCL")), 0xa00);
  EXPECT_EQ(std::get<int32_t>(*f.Parse("o_creat")), 0);
  EXPECT_EQ(f.Format(int64_t{1}).error().message(), "bad perms type, expected int32, got: int64");
}

TEST(MacosMapFlags, FormatAndParse) {
  const macos_formatters::MapFlagsFormatter f;
  EXPECT_EQ(Names(f.Format(int64_t{0x1002})), (NameSet{"MAP_PRIVATE", "MAP_ANON"}));
  EXPECT_EQ(Names(f.Format(int64_t{0})), NameSet{});
  EXPECT_EQ(std::get<int64_t>(*f.Parse("MAP_FILE")), 0);
  EXPECT_EQ(std::get<int64_t>(*f.Parse("MAP_32BIT|MAP_NORESERVE")), 0x8040);
  EXPECT_FALSE(f.Format(int32_t{1}).ok());
}

TEST(MacosPerms, Format) {
  const macos_formatters::PermsFormatter f;
  EXPECT_EQ(*f.Format(int32_t{0}), "");
  EXPECT_EQ(*f.Format(int32_t{0x81A4}), "-rw-r--r--");
  EXPECT_EQ(*f.Format(int32_t{0x41ED}), "-rwxr-xr-x");
  EXPECT_EQ(*f.Format(int32_t{0xDED}), "-rwxr-xr-x");
  EXPECT_EQ(std::get<int32_t>(*f.Parse("drwxr-xr-x")), 0x41ED);
  EXPECT_EQ(std::get<int32_t>(*f.Parse("rwxr-xr-x")), 0x1ED);
  EXPECT_EQ(std::get<int32_t>(*f.Parse("lrwxrwxrwx")), 0xA1FF);
}

TEST(WindowsRegistryDataType, FormatAndParse) {
  const formatters::WindowsRegistryDataTypeFormatter f;
  const std::string_view names[] = {"REG_NONE",
                                    "REG_SZ",
                                    "REG_EXPAND_SZ",
                                    "REG_BINARY",
                                    "REG_DWORD",
                                    "REG_DWORD_BIG_ENDIAN",
                                    "REG_LINK",
                                    "REG_MULTI_SZ",
                                    "REG_RESOURCE_LIST",
                                    "REG_FULL_RESOURCE_DESCRIPTOR",
                                    "REG_RESOURCE_REQUIREMENTS_LIST",
                                    "REG_QWORD"};
  for (int32_t v = 0; v < 12; ++v) {
    EXPECT_EQ(*f.Format(v), names[v]);
    EXPECT_EQ(std::get<int32_t>(*f.Parse(names[v])), v);
  }
  EXPECT_EQ(*f.Format(int32_t{12}), "");
  EXPECT_EQ(*f.Format(int32_t{-1}), "");
  EXPECT_EQ(std::get<int32_t>(*f.Parse("")), 0);
  EXPECT_EQ(std::get<int32_t>(*f.Parse("reg_sz")), 0);
  EXPECT_EQ(std::get<int32_t>(*f.Parse("REG_DWORD_LITTLE_ENDIAN")), 0);
  EXPECT_EQ(f.Format(int64_t{1}).error().message(), "bad reg type, expected int32, got: int64");
}

}  // namespace
}  // namespace eventmodel
