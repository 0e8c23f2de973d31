#include "edr/plugins/bpf/path_filter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace travik::bpf {
namespace {

TEST(OperationsList, ToFlagsConfig) {
  const std::map<std::string, uint32_t> table{{"exec", 1}, {"fork", 2}, {"map", 32}, {"prot", 64}};
  struct Case {
    const char* text;
    uint32_t mask;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"exec,fork", 3},
           {"EXEC", 1},
           {" exec", 0},  // blanks are part of the name
           {"", 0},
           {"map,bogus,prot", 96},
       }) {
    EXPECT_EQ(OperationsList{c.text}.ToFlagsConfig(table), c.mask) << '"' << c.text << '"';
  }
}

TEST(WatchPoint, ExpandWalksDirectoriesOnlyWhenRecursive) {
  namespace fs = std::filesystem;
  fs::path root = fs::temp_directory_path() / ("travik_expand_" + std::to_string(getpid()));
  fs::create_directories(root / "b" / "c");
  fs::create_directories(root / "a");
  std::ofstream(root / "a" / "file");
  auto paths = [](const std::vector<WatchPoint>& v) {
    std::vector<std::string> out;
    for (const auto& p : v) out.push_back(p.Path);
    return out;
  };
  WatchPoint p{root.string(), {"exec"}, false, true};
  EXPECT_EQ(paths(p.Expand()), (std::vector<std::string>{root.string(), (root / "a").string(), (root / "b").string(),
                                                          (root / "b" / "c").string()}));
  p.AsMount = true;
  EXPECT_EQ(paths(p.Expand()), std::vector<std::string>{root.string()});
  p.AsMount = false, p.Recursive = false;
  EXPECT_EQ(paths(p.Expand()), std::vector<std::string>{root.string()});
  fs::remove_all(root);
}

TEST(GetMatchingPaths, GlobsExistingPathsOnly) {
  namespace fs = std::filesystem;
  fs::path root = fs::temp_directory_path() / ("travik_glob_" + std::to_string(getpid()));
  fs::create_directories(root / "x1");
  fs::create_directories(root / "x2");
  auto m = getMatchingPaths((root / "x?").string());
  ASSERT_TRUE(m.ok());
  std::sort(m->begin(), m->end());
  EXPECT_EQ(*m, (std::vector<std::string>{(root / "x1").string(), (root / "x2").string()}));
  auto none = getMatchingPaths((root / "nothing*").string());
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  fs::remove_all(root);
}

}  // namespace
}  // namespace travik::bpf
