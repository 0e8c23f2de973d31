#include "proto/filter/glob.h"

#include <gtest/gtest.h>

namespace filter {
namespace {

TEST(Glob, MatchesWholeText) {
  struct Case {
    std::string_view pattern, text;
    bool match;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"*", "", true},
           {"*", "/a/b", true},
           {"**", "x/y", true},
           {"/var/log/*.log*", "/var/log/auth.log.1", true},
           {"/var/log/*.log*", "/var/log/auth.txt", false},
           {"/var/log/*.log*", "/var/logx/a.log", false},
           {"*/bin/apt", "/usr/bin/apt", true},
           {"*/bin/apt", "/usr/bin/apt-get", false},
           {"a*b*a", "aba", true},
           {"a*b*a", "ab", false},
           {"a*a", "a", false},
           {"*/*\\.log", "/var/log/app.log", true},
           {"*/*\\.log", "/var/log/applog", false},
           {"a\\*b", "a*b", true},
           {"a\\*b", "axb", false},
           {"?", "é", true},
           {"?", "ab", false},
           {"/tmp/.com.google.Chrome.??????", "/tmp/.com.google.Chrome.abc123", true},
           {"/tmp/.com.google.Chrome.??????", "/tmp/.com.google.Chrome.abc12", false},
           {"[abc]x", "bx", true},
           {"[abc]x", "dx", false},
           {"[a-c]", "b", true},
           {"[!a-c]", "b", false},
           {"[!a-c]", "z", true},
           {"/var/lib/docker/overlay?/*-bug-check-*", "/var/lib/docker/overlay2/l-bug-check-1", true},
           {"{a,bc}d", "bcd", true},
           {"{a,bc}d", "ad", true},
           {"{a,bc}d", "cd", false},
           {"{a,b*}", "bzz", true},
           {"x.y", "xzy", false},
           {"a+b(c)", "a+b(c)", true},
           {"*.xml?", "/home/u/.config/JetBrains/a/b/c.xml~", true},
       }) {
    auto g = Glob::Compile(c.pattern);
    ASSERT_TRUE(g.ok()) << c.pattern << ": " << g.error().message();
    EXPECT_EQ((*g)->Match(c.text), c.match) << c.pattern << " ~ " << c.text;
  }
}

TEST(Glob, RefusesBrokenPatterns) {
  for (std::string_view p : {"[abc", "[!", "{a,b", "[]", "[z-a]"}) {
    EXPECT_FALSE(Glob::Compile(p).ok()) << p;
  }
}

}  // namespace
}  // namespace filter
