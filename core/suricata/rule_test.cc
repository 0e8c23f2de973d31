#include "core/suricata/rule.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <gtest/gtest.h>
#include <pcre2.h>

#include "tests/support/engine/log_capture.h"
#include "core/suricata/groups.h"

namespace zoral::suricata {
namespace {

class Rules : public ::testing::Test {
 protected:
  Rules() {
    addresses.safe_set("$HOME_NET", "10.0.0.0/8");
    ports.safe_set("$HTTP_PORTS", "[80,8080]");
  }
  SuricataResult<SuricataRule> parse(std::string_view options, bool pcre = true) {
    return SuricataRule::from_str("alert tcp any any -> any any (" + std::string(options) + ")", pcre, addresses,
                                  ports);
  }
  SuricataRule ok(std::string_view options, bool pcre = true) {
    auto rule = parse(options, pcre);
    if (!rule) ADD_FAILURE() << options << ": " << rule.error().to_string();
    return rule ? std::move(rule).value() : SuricataRule{};
  }
  std::string failure(std::string_view line) {
    auto rule = SuricataRule::from_str(line, true, addresses, ports);
    return rule ? "parsed" : rule.error().to_string();
  }
  static std::string names(const SuricataRule& rule) {
    std::string out;
    for (const SuricataFlag& f : rule.flags) out += std::string(out.empty() ? "" : " ") + std::string(f.flag_name());
    return out;
  }
  SuricataAddressGroups addresses;
  SuricataPortGroups ports;
};

TEST_F(Rules, HeaderAndMessage) {
  auto rule = SuricataRule::from_str("  alert tcp any any -> any any (msg:x;)\t", true, addresses, ports);
  ASSERT_TRUE(rule);
  EXPECT_EQ(rule->raw, "alert tcp any any -> any any (msg:x;)");
  EXPECT_EQ(rule->protocol, SuricataProtocol::Tcp);
  EXPECT_EQ(rule->src_addr, (SuricataIp{SuricataIp::Any{}, Polarity::Unset}));
  EXPECT_EQ(rule->dest_port, (SuricataPort{SuricataPort::Any{}, Polarity::Unset}));
  ASSERT_EQ(rule->flags.size(), 1u);
  EXPECT_EQ(rule->flags[0], (SuricataFlag{SuricataFlag::Kind::Msg, "", "x", 0}));
  EXPECT_EQ(rule->msg, "x");
  EXPECT_TRUE(rule->is_acceptable_for_net(false));
  EXPECT_TRUE(rule->is_acceptable_for_dns(false));

  auto both = SuricataRule::from_str("alert udp $HOME_NET $HTTP_PORTS <> !1.2.3.4 53 ()", true, addresses, ports);
  ASSERT_TRUE(both);
  EXPECT_EQ(both->protocol, SuricataProtocol::Udp);
  EXPECT_EQ(both->src_addr.polarity, Polarity::Plain);
  EXPECT_EQ(both->dest_addr.polarity, Polarity::Negated);
  EXPECT_EQ(both->dest_port, (SuricataPort{uint16_t{53}, Polarity::Plain}));
  EXPECT_TRUE(both->flags.empty());
  EXPECT_EQ(both->msg, std::nullopt);
}

TEST_F(Rules, HeaderFailures) {
  const std::string kPest = "A custom error occurred: Suricata PEST error: expected alert at 1:1: ";
  struct Case {
    std::string_view line;
    std::string error;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"drop tcp any any -> any any (msg:x;)", kPest + "\"drop tcp any any -> any any (msg:x;)\""},
           {"pass tcp any any -> any any (msg:x;)", kPest + "\"pass tcp any any -> any any (msg:x;)\""},
           {"reject tcp any any -> any any (msg:x;)", kPest + "\"reject tcp any any -> any any (msg:x;)\""},
           {"Alert tcp any any -> any any (msg:x;)", kPest + "\"Alert tcp any any -> any any (msg:x;)\""},
           {"alert TCP any any -> any any ()", "Matching variant not found"},
           {"alert tcp6 any any -> any any ()", "Matching variant not found"},
           {"alert tcp -> any any ()", "A custom error occurred: Suricata address expression holds no address: \"\""},
           {"alert tcp any -> any any ()", "A custom error occurred: Suricata port expression holds no port: \"\""},
           {"alert tcp $NOSUCH any -> any any ()",
            "A custom error occurred: The rule has unrecognized IP group: $NOSUCH."},
           {"alert tcp any 70000 -> any any ()",
            "A regular error occurred: suricata rule has invalid or unsupported Port number: 70000. number too large "
            "to "
            "fit in target type "},
           {"alert tcp any any -> any any (other:1;)",
            "A regular error occurred: suricata rule has unsupported format. Rule: alert tcp any any -> any any "
            "(other:1;) "},
           {"alert tcp any any -> any any (severity:x;)", "invalid digit found in string"},
           {"alert tcp any any -> any any (flow:established,;)", "Matching variant not found"},
           {"alert tcp any any -> any any (flow:Established;)", "Matching variant not found"},
           {"alert tcp any any -> any any (content:\"|4|\";)", "Odd number of digits"},
       }) {
    EXPECT_EQ(failure(c.line), c.error) << c.line;
  }
  EXPECT_TRUE(SuricataRule::from_str("alert tcp-pkt any any -> any any ()", true, addresses, ports));
}

TEST_F(Rules, EveryOptionIsKeptInTheOrderWritten) {
  SuricataRule rule = ok("sid:1; msg:\"first\"; sid:2; content:\"a\"; nocase; content:!\"|42|\"; MSG:y;");
  EXPECT_EQ(names(rule), "sid msg sid content nocase content MSG");
  EXPECT_EQ(rule.flags[2].value, "2");
  EXPECT_EQ(rule.msg, "first");
  EXPECT_EQ(rule.contents, (std::vector<SuricataContent>{{"a", Polarity::Plain}, {"B", Polarity::Negated}}));
  EXPECT_EQ(rule.find_flag("MSG")->value, "first");
  EXPECT_EQ(rule.find_flag("other")->keyword, "sid");
  EXPECT_EQ(rule.find_flag("sid"), std::nullopt) << "an unrecognised keyword is found only as other";
  EXPECT_EQ(rule.has_other_flag_than_these({"sid", "msg", "content", "nocase"}), "MSG");
  EXPECT_EQ(rule.has_other_flag_than_these({}), "sid");
  EXPECT_EQ(ok("").has_other_flag_than_these({}), std::nullopt);
}

TEST_F(Rules, KeywordsSelectKindsExactly) {
  EXPECT_EQ(SuricataFlag::from_str("dnsquery")->kind, SuricataFlag::Kind::Dnsquery);
  EXPECT_EQ(SuricataFlag::from_str("other")->kind, SuricataFlag::Kind::Other);
  EXPECT_FALSE(SuricataFlag::from_str("Msg"));
  SuricataRule rule = ok("severity:-3; dnsquery:ignored; nocase:ignored;");
  EXPECT_EQ(rule.flags[0].number, -3);
  EXPECT_EQ(rule.flags[1].value, "");
  EXPECT_EQ(rule.severity, std::nullopt) << "a severity option does not give the rule's severity";
}

TEST_F(Rules, SeverityFromMetadata) {
  auto& logs = testing::LogCapture::get();
  struct Case {
    std::string_view options;
    std::optional<int32_t> severity;
    bool error_logged;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"metadata:created_at 2020_01_01, severity 3;", 3, false},
           {"metadata:Severity 2;", 2, false},
           {"metadata:severity high;", std::nullopt, true},
           {"metadata:severity: 3;", std::nullopt, false},
           {"metadata:severity 3 , other 1;", std::nullopt, true},
           {"metadata:created_at 2020;", std::nullopt, false},
           {"metadata:severity 1, severity 2;", 1, false},
           {"metadata:severity x, severity 2;", std::nullopt, true},
           {"metadata:created_at 1; metadata:severity 4;", 4, false},
           {"metadata:severity x; metadata:severity 5;", 5, true},
       }) {
    logs.clear();
    SuricataRule rule = ok(c.options);
    EXPECT_EQ(rule.severity, c.severity) << c.options;
    EXPECT_EQ(logs.contains("ERROR Incorrect severity value in suricata rule: "), c.error_logged) << c.options;
  }
  logs.clear();
  (void)ok("metadata:severity high;");
  EXPECT_TRUE(
      logs.contains("ERROR Incorrect severity value in suricata rule: invalid digit found in string. Rule: "
                    "alert tcp any any -> any any (metadata:severity high;)"));
}

TEST_F(Rules, FlowBits) {
  EXPECT_EQ(ok("flow:established,to_server;").flow, SuricataFlow{0x012});
  EXPECT_EQ(ok("flow: to_client , no_frag ;").flow, SuricataFlow{0x401});
  EXPECT_EQ(ok("flow:established; flow:to_client;").flow, SuricataFlow{0x011}) << "every flow option counts";
  EXPECT_EQ(ok("msg:x;").flow, std::nullopt);
}

uint32_t compile_options(const SuricataPcre& p) {
  uint32_t options = 0;
  pcre2_pattern_info(p.pattern.get(), PCRE2_INFO_ARGOPTIONS, &options);
  return options;
}

bool matches(const SuricataPcre& p, std::string_view subject) {
  pcre2_match_context* context = pcre2_match_context_create(nullptr);
  pcre2_set_match_limit(context, 10000);
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(p.pattern.get(), nullptr);
  int rc =
      pcre2_match(p.pattern.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, data, context);
  pcre2_match_data_free(data);
  pcre2_match_context_free(context);
  return rc >= 0;
}

TEST_F(Rules, PcreOptionsAreCompiledInByteMode) {
  SuricataRule rule = ok("pcre:\"/abc/im\";");
  ASSERT_EQ(rule.pcres.size(), 1u);
  EXPECT_FALSE(rule.pcres[0].negated);
  EXPECT_EQ(compile_options(rule.pcres[0]), uint32_t{PCRE2_CASELESS | PCRE2_MULTILINE});
  EXPECT_TRUE(matches(rule.pcres[0], "x\nABC"));

  rule = ok("pcre:!\"/a.c/sG\"; pcre:\"/x|abc/AB\";");
  ASSERT_EQ(rule.pcres.size(), 2u);
  EXPECT_TRUE(rule.pcres[0].negated);
  EXPECT_EQ(compile_options(rule.pcres[0]), uint32_t{PCRE2_DOTALL | PCRE2_UNGREEDY});
  // Anchoring binds every alternative, not only the first.
  EXPECT_EQ(compile_options(rule.pcres[1]), uint32_t{PCRE2_ANCHORED});
  EXPECT_TRUE(matches(rule.pcres[1], "abcd"));
  EXPECT_FALSE(matches(rule.pcres[1], "zabc"));
  EXPECT_TRUE(ok("pcre:\"/^abc/A\";").pcres.size() == 1);
  EXPECT_FALSE(matches(ok("pcre:\"/b/Am\";").pcres[0], "a\nb")) << "anchored at the start only, not at lines";

  auto& logs = testing::LogCapture::get();
  logs.clear();
  rule = ok("pcre:\"/abc/x\";");
  EXPECT_TRUE(rule.pcres.empty());
  EXPECT_EQ(names(rule), "pcre");
  EXPECT_TRUE(logs.contains("DEBUG Unsupported PCRE flags: /abc/x"));

  EXPECT_EQ(parse("pcre:\"/a(/\";").error().to_string(),
            "PCRE2: error compiling pattern at offset 2: missing closing parenthesis");
  EXPECT_EQ(parse("pcre:\"/a(/\";").error().kind(), SuricataError::Kind::Pcre);
  rule = ok("pcre:\"/a(/\";", false);
  EXPECT_TRUE(rule.pcres.empty()) << "with pcre off the option is only kept";
  EXPECT_EQ(names(rule), "pcre");
  EXPECT_EQ(rule.pcres.size(), 0u);
}

TEST_F(Rules, AcceptanceForNetworkAndDnsMatching) {
  auto& logs = testing::LogCapture::get();
  struct Case {
    std::string_view options;
    bool net, dns;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"msg:x; threshold:t; reference:r; classtype:c; sid:1; rev:2; metadata:m; flow:established; target:t; "
            "flowbits:f; nocase;",
            true, true},
           {"msg:x; dns_query; content:\"a\"; pcre:\"/a/\";", false, true},
           {"dnsquery;", false, false},
           {"severity:3;", false, false},
           {"MSG:x;", false, false},
           {"http_uri;", false, false},
           {"ttl:3;", false, false},
       }) {
    SuricataRule rule = ok(c.options);
    EXPECT_EQ(rule.is_acceptable_for_net(true), c.net) << c.options;
    EXPECT_EQ(rule.is_acceptable_for_dns(true), c.dns) << c.options;
  }
  SuricataRule rule = ok("msg:x; ttl:3; window:4;");
  EXPECT_EQ(rule.has_blacklisted_flags(), "ttl");
  logs.clear();
  EXPECT_FALSE(rule.is_acceptable_for_dns(false));
  EXPECT_TRUE(
      logs.contains("DEBUG Rule is not acceptable because consists a BLACKLISTED flag: ttl, Rule: " + rule.raw));
  logs.clear();
  EXPECT_FALSE(rule.is_acceptable_for_net(true));
  EXPECT_TRUE(
      logs.contains("DEBUG Rule is not acceptable because consists a unsupported flag: ttl, Rule: " + rule.raw));
  EXPECT_EQ(ok("msg:x; sid:1;").has_blacklisted_flags(), std::nullopt);
}

}  // namespace
}  // namespace zoral::suricata
