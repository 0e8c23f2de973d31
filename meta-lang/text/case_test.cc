#include "meta-lang/text/case.h"

#include <gtest/gtest.h>

#include "meta-lang/text/unicode_text.h"

namespace zoral::sigma {
namespace {

TEST(Case, SnakeCase) {
  struct Case {
    std::string_view in, out;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"CommandLine", "command_line"},
           {"commandLine", "command_line"},
           {"command_line", "command_line"},
           {"IPAddress", "ip_address"},
           {"DNSName", "dns_name"},
           {"md5", "md_5"},
           {"SHA256", "sha_256"},
           {"Image2", "image_2"},
           {"2x", "2_x"},
           {"ParentProcessUniqueId", "parent_process_unique_id"},
           {"process.parentImage", "process.parent_image"},
           {"a.b", "a.b"},
           {"a\tb", "a\tb"},
           {"ProcessCreation", "process_creation"},
           {"file-event here", "file_event_here"},
           {"__ -_", ""},
           {"", ""},
           {"ÉcoleNormale", "école_normale"},
           {"straßeNummer", "straße_nummer"},
       }) {
    EXPECT_EQ(to_snake_case(c.in), c.out) << c.in;
  }
}

TEST(Case, UpperCamelCase) {
  struct Case {
    std::string_view in, out;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"dynsigma_demo_rule_2x", "DynsigmaDemoRule2X"},
           {"dynsigma_demo_ssh_brute", "DynsigmaDemoSshBrute"},
           {"ip_address", "IpAddress"},
           {"IPAddress", "IpAddress"},
           {"md5", "Md5"},
           {"regkey", "Regkey"},
           {"reg_key", "RegKey"},
           {"path", "Path"},
           {"COMMANDLINE", "Commandline"},
           {"process.image", "Process.image"},
           {"a.b", "A.b"},
           {"", ""},
           {"école", "École"},
           {"ßa", "SSa"},
       }) {
    EXPECT_EQ(to_upper_camel_case(c.in), c.out) << c.in;
  }
}

TEST(Case, GraphemeClustersStayWhole) {
  // e + combining acute is one cluster: lower-case, so "E\u0301t" is not cut inside the cluster.
  EXPECT_EQ(split_words("caf\u00e9Bar"), (std::vector<std::string>{"caf\u00e9", "Bar"}));
  EXPECT_EQ(split_words("cafe\u0301Bar"), (std::vector<std::string>{"cafe\u0301", "Bar"}));
  EXPECT_EQ(to_upper_camel_case("e\u0301cole"), "E\u0301cole");
}

TEST(UnicodeText, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim_white_space("\u00a0\t linux \u2003\n"), "linux");
  EXPECT_EQ(trim_white_space(" \u3000 "), "");
  EXPECT_EQ(trim_white_space("a b"), "a b");
  EXPECT_EQ(to_lower_text("ΣΑΣ"), "σας");  // full mapping: a final sigma at the end of a word
  EXPECT_EQ(to_upper_text("t1059.001"), "T1059.001");
}

}  // namespace
}  // namespace zoral::sigma
