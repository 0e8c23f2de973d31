#include "core/suricata/grammar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error/debug_text.h"

namespace zoral::suricata {
namespace {

// Nodes as "name" or "name(children)", with the text of addresses and ports: addr"1.2.3.4".
template <class R>
std::string render(const std::vector<peg::Node>& nodes, std::string_view input) {
  std::string out;
  for (const peg::Node& n : nodes) {
    if (!out.empty()) out += ' ';
    std::string_view name = name_of(static_cast<R>(n.rule));
    out += name;
    if (n.children.empty()) {
      if (name.starts_with("port") || name == "addr") out += '"' + std::string(n.text(input)) + '"';
    } else {
      out += '(' + render<R>(n.children, input) + ')';
    }
  }
  return out;
}

std::string addr_tree(std::string_view text) {
  auto nodes = AddrParser::parse(AddrRule::addrs, text);
  return nodes ? render<AddrRule>(*nodes, text) : nodes.error().to_string();
}

std::string port_tree(std::string_view text) {
  auto nodes = PortParser::parse(PortRule::ports, text);
  return nodes ? render<PortRule>(*nodes, text) : nodes.error().to_string();
}

TEST(AddressGrammar, TreesOfAddressTexts) {
  struct Case {
    std::string_view text, tree;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"any", "addr\"any\" EOI"},
           {"$HOME_NET", "addr\"$HOME_NET\" EOI"},
           {"10.0.0.0/8", "addr\"10.0.0.0/8\" EOI"},
           {"!\"$HOME_NET\"", "addr\"!\"$HOME_NET\"\" EOI"},
           {"\"!$HOME_NET\"", "addr\"\"!$HOME_NET\"\" EOI"},
           {"[1.2.3.4, !5.6.7.8]", "multiple(addr\"1.2.3.4\" addr\"!5.6.7.8\") EOI"},
           {"![1.1.1.1,2.2.2.2]", "multiple_not(addr\"1.1.1.1\" addr\"2.2.2.2\") EOI"},
           {"!1.2.3.4", "addr\"!1.2.3.4\" EOI"},
           {"[1.2.3.4,[5.6.7.8,!9.9.9.9]]", "multiple(addr\"1.2.3.4\" multiple(addr\"5.6.7.8\" addr\"!9.9.9.9\")) EOI"},
           {"1.1.1.1,2.2.2.2", "addr\"1.1.1.1\" addr\"2.2.2.2\" EOI"},
           {"[]", "multiple EOI"},
           {"[ \t\n\u00a0]", "multiple EOI"},
           {"[,,]", "multiple EOI"},
           {"", "EOI"},
           {",,,", "EOI"},
       }) {
    EXPECT_EQ(addr_tree(c.text), c.tree) << c.text;
  }
}

TEST(PortGrammar, TreesOfPortTexts) {
  struct Case {
    std::string_view text, tree;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"80", "port\"80\" EOI"},
           {"80:90", "port_range(port\"80\" port\"90\") EOI"},
           {":90", "port_range(port\"90\") EOI"},
           {"80:", "port_range(port\"80\") EOI"},
           {":", "port_range\":\" EOI"},
           // The opening quote is the range's; the closing one is taken by the second port.
           {"\"80:90\"", "port_range(port\"80\" port\"90\"\") EOI"},
           {"[80:90, 443]", "multiple(port_range(port\"80\" port\"90\") port\"443\") EOI"},
           {"![22,[80,!81]]", "multiple_not(port\"22\" multiple(port\"80\" port\"!81\")) EOI"},
           {"$HTTP_PORTS:8080", "port_range(port\"$HTTP_PORTS\" port\"8080\") EOI"},
       }) {
    EXPECT_EQ(port_tree(c.text), c.tree) << c.text;
  }
}

TEST(ExpressionGrammars, RefuseTextsOutsideTheGrammarNamingPositionAndExpectedRules) {
  struct Case {
    std::string_view text, error;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"1.2.3.4 5.6.7.8", "expected EOI, addr, multiple or multiple_not at 1:8: \"1.2.3.4 5.6.7.8\""},
           {"fe80::1", "expected EOI, addr, multiple or multiple_not at 1:5: \"fe80::1\""},
           {"10.0.0.1-10.0.0.9", "expected EOI, addr, multiple or multiple_not at 1:9: \"10.0.0.1-10.0.0.9\""},
           {"[1.2.3.4", "expected addr, multiple or multiple_not at 1:9: \"[1.2.3.4\""},
       }) {
    EXPECT_EQ(addr_tree(c.text), "A custom error occurred: Suricata PEST error: " + std::string(c.error)) << c.text;
  }
  EXPECT_EQ(port_tree("80 443"),
            "A custom error occurred: Suricata PEST error: expected EOI, port, port_range, multiple or multiple_not "
            "at 1:3: \"80 443\"");
  EXPECT_EQ(port_tree("[80"),
            "A custom error occurred: Suricata PEST error: expected port, port_range, multiple or multiple_not at 1:4: "
            "\"[80\"");
}

TEST(ExpressionGrammars, NestingDeeperThanTheLimitFailsLikeMalformedText) {
  std::string fits(peg::kMaxNesting, '[');
  fits += std::string(peg::kMaxNesting, ']');
  EXPECT_TRUE(AddrParser::parse(AddrRule::addrs, fits).ok());
  EXPECT_FALSE(AddrParser::parse(AddrRule::addrs, "[" + fits + "]").ok());
  EXPECT_FALSE(PortParser::parse(PortRule::ports, std::string(100000, '[')).ok());
}

// The rule line: "protocol|src_addr|src_port|dest_addr|dest_port" then the options as
// name=value (or name for an option without value).
std::string line_fields(std::string_view line) {
  auto alert = parse_rule_line(line);
  if (!alert) return alert.error().to_string();
  std::string out;
  for (const peg::Node& part : alert->children) {
    if (is(part, RuleLine::flags)) {
      out += " (";
      for (const peg::Node& option : part.children) {
        out += std::string(name_of(static_cast<RuleLine>(option.rule))) + ":" +
               std::string(option.children[0].text(line));
        if (option.children.size() > 1) {
          const peg::Node& value = option.children[1].children.front();
          std::string_view text = is(value, RuleLine::string) ? value.children.front().text(line) : value.text(line);
          out += (is(value, RuleLine::string) ? "=string[" : "=raw[") + std::string(text) + "]";
        }
        out += ";";
      }
      out += ")";
    } else {
      if (!out.empty()) out += '|';
      out += std::string(part.text(line));
    }
  }
  return out;
}

TEST(RuleGrammar, HeaderFieldsAndOptionValues) {
  struct Case {
    std::string_view line, fields;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"alert tcp any any -> any any (msg:\"Test\"; sid:1;)",
            "tcp|any|any|any|any (flag_pair:msg=string[Test];flag_pair:sid=raw[1];)"},
           {"alert tcp any any->any any(sid:1;)", "tcp|any|any|any|any (flag_pair:sid=raw[1];)"},
           {"alerttcp any any -> any any (sid:1;)", "tcp|any|any|any|any (flag_pair:sid=raw[1];)"},
           {"alert\ttcp\t$HOME_NET\t80\t<>\tany\tany\t()", "tcp|$HOME_NET|80|any|any ()"},
           {"alert tcp any any -> any any (sid:1;) trailing words", "tcp|any|any|any|any (flag_pair:sid=raw[1];)"},
           {"alert tcp any -> any any (sid:1;)", "tcp|any||any|any (flag_pair:sid=raw[1];)"},
           {"alert tcp -> any any ()", "tcp|||any|any ()"},
           {"alert tcp $HOME_NET80 -> any any ()", "tcp|$HOME_NET80||any|any ()"},
           {"alert udp [1.1.1.1, !2.2.2.2] ![80,81] -> any any ()", "udp|[1.1.1.1, !2.2.2.2]|![80,81]|any|any ()"},
           {"alert tcp any any -> any any (nocase;)", "tcp|any|any|any|any (flag_once:nocase;)"},
           {"alert tcp any any -> any any (nocase ;)", "tcp|any|any|any|any (flag_once:nocase;)"},
           {"alert tcp any any -> any any (msg : \"x\";)", "tcp|any|any|any|any (flag_pair:msg=string[x];)"},
           {"alert tcp any any -> any any (msg:  \"x\";)", "tcp|any|any|any|any (flag_pair:msg=raw[ \"x\"];)"},
           {"alert tcp any any -> any any (msg:;)", "tcp|any|any|any|any (flag_pair:msg;)"},
           {"alert tcp any any -> any any (msg:\"\";)", "tcp|any|any|any|any (flag_pair:msg=string[];)"},
           {"alert tcp any any -> any any (msg:\"a;b\";)", "tcp|any|any|any|any (flag_pair:msg=string[a;b];)"},
           {"alert tcp any any -> any any (msg:\"say \"hi\" now\";)",
            "tcp|any|any|any|any (flag_pair:msg=string[say \"hi\" now];)"},
           {"alert tcp any any -> any any (msg:\"a\\\";b\";)", "tcp|any|any|any|any (flag_pair:msg=string[a\\\";b];)"},
           {"alert tcp any any -> any any (msg:\"a\\\\\";)", "tcp|any|any|any|any (flag_pair:msg=string[a\\\\];)"},
           {"alert tcp any any -> any any (sid:1 ;)", "tcp|any|any|any|any (flag_pair:sid=raw[1 ];)"},
           {"alert tcp any any -> any any (sid:1;sid:2;  rev:3;)",
            "tcp|any|any|any|any (flag_pair:sid=raw[1];flag_pair:sid=raw[2];flag_pair:rev=raw[3];)"},
       }) {
    EXPECT_EQ(line_fields(c.line), c.fields) << c.line;
  }
}

TEST(RuleGrammar, LinesOutsideTheGrammarNameTheRulesExpected) {
  struct Case {
    std::string_view line, error;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"drop tcp any any -> any any (msg:x;)", "expected alert at 1:1"},
           {"Alert tcp any any -> any any (msg:x;)", "expected alert at 1:1"},
           {"alert tcp any any <- any any (msg:x;)", "expected alert at 1:1 (text fits up to 1:19)"},
           // The colons are taken as port ranges: the text stops fitting at "any".
           {"alert tcp fe80::1 any -> any any ()", "expected alert at 1:1 (text fits up to 1:19)"},
           {"alert tcp any any -> any any (nocase  ;)",
            "expected flag_pair or flag_once at 1:31 (text fits up to 1:38)"},
           {"alert tcp any any -> any any (msg:abc)", "expected string at 1:35 (text fits up to 1:39)"},
           {"alert tcp any any -> any any (msg:\"a\\\";)",
            "expected raw_string, string or flag_value at 1:35 (text fits up to 1:41)"},
           {"alert +tcp any any -> any any ()", "expected protocol at 1:7"},
       }) {
    auto alert = parse_rule_line(c.line);
    ASSERT_FALSE(alert.ok()) << c.line;
    EXPECT_EQ(alert.error().to_string(),
              "A custom error occurred: Suricata PEST error: " + std::string(c.error) + ": " + debug_quote(c.line))
        << c.line;
  }
}

}  // namespace
}  // namespace zoral::suricata
