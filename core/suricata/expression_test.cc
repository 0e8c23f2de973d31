// Address and port expressions, with and without variables.
#include <gtest/gtest.h>

#include "core/suricata/groups.h"
#include "core/suricata/patterns.h"
#include "core/suricata/text.h"

namespace zoral::suricata {
namespace {

// Values as short texts: "any", "!1.2.3.4", "[80 !1024:2048]", "?any" for any with a polarity.
std::string polarity_mark(Polarity p, bool any) {
  if (p == Polarity::Negated) return "!";
  return any == (p == Polarity::Unset) ? "" : "?";
}

std::string show(const SuricataIp& ip) {
  std::string mark = polarity_mark(ip.polarity, std::holds_alternative<SuricataIp::Any>(ip.shape));
  if (const auto* net = std::get_if<IpNetWrap>(&ip.shape)) return mark + net->to_string();
  if (const auto* list = std::get_if<SuricataIp::List>(&ip.shape)) {
    std::string out = mark + "[";
    for (size_t i = 0; i < list->size(); ++i) out += (i ? " " : "") + show((*list)[i]);
    return out + "]";
  }
  return mark + "any";
}

std::string show(const SuricataPort& port) {
  std::string mark = polarity_mark(port.polarity, std::holds_alternative<SuricataPort::Any>(port.shape));
  if (const auto* n = std::get_if<uint16_t>(&port.shape)) return mark + std::to_string(*n);
  if (const auto* r = std::get_if<SuricataPort::Range>(&port.shape)) {
    return mark + std::to_string(r->low) + ":" + std::to_string(r->high);
  }
  if (const auto* list = std::get_if<SuricataPort::List>(&port.shape)) {
    std::string out = mark + "[";
    for (size_t i = 0; i < list->size(); ++i) out += (i ? " " : "") + show((*list)[i]);
    return out + "]";
  }
  return mark + "any";
}

template <class R>
std::string outcome(const R& r) {
  return r ? show(*r) : r.error().to_string();
}

class Expressions : public ::testing::Test {
 protected:
  Expressions() {
    addresses.safe_set("$HOME_NET", "![10.0.0.0/8,192.168.0.0/16]");
    addresses.safe_set("$EXTERNAL_NET", "any");
    addresses.safe_set("$DNS_SERVERS", "8.8.8.8");
    ports.safe_set("$HTTP_PORTS", "8080");
    ports.safe_set("$SSH_PORTS", "[22,2222]");
    ports.safe_set("$ORACLE_PORTS", "1521:1530");
    ports.safe_set("$SHELLCODE_PORTS", "!80");
  }
  std::string ip(std::string_view text) { return outcome(SuricataIp::from_str(text, addresses)); }
  std::string port(std::string_view text) { return outcome(SuricataPort::from_str(text, ports)); }
  SuricataAddressGroups addresses;
  SuricataPortGroups ports;
};

const std::string kCustom = "A custom error occurred: ";
const std::string kBadIp = "A regular error occurred: suricata rule has invalid or unsupported IP address: ";
const std::string kBadPort = "A regular error occurred: suricata rule has invalid or unsupported Port number: ";

TEST_F(Expressions, Addresses) {
  struct Case {
    std::string_view text, value;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"any", "any"},
           {"!any", "any"},
           {"  any\t", "any"},
           {"1.2.3.4", "1.2.3.4"},
           {"!1.2.3.4", "!1.2.3.4"},
           {"!\"1.2.3.4\"", "!1.2.3.4"},
           {"!\"!1.2.3.4\"", "!1.2.3.4"},
           {"\"1.2.3.4\"", "1.2.3.4"},
           {"1.2.3.4/24", "1.2.3.4/24"},
           {"0.0.0.0/0", "0.0.0.0/0"},
           {"[10.0.0.0/8, 192.168.0.0/16]", "[10.0.0.0/8 192.168.0.0/16]"},
           {"[10.0.0.0/8 192.168.0.0/16]", "[10.0.0.0/8 192.168.0.0/16]"},
           {"[]", "[]"},
           {"![1.1.1.1,[2.2.2.2,!3.3.3.3]]", "![1.1.1.1 [2.2.2.2 !3.3.3.3]]"},
           // Items one after another at the top level are all kept, as a plain list.
           {"10.0.0.1,10.0.0.2", "[10.0.0.1 10.0.0.2]"},
           {"$HOME_NET", "![10.0.0.0/8 192.168.0.0/16]"},
           {"!$HOME_NET", "[10.0.0.0/8 192.168.0.0/16]"},
           {"$home_net", "![10.0.0.0/8 192.168.0.0/16]"},
           {"!$DNS_SERVERS", "!8.8.8.8"},
           {"!$EXTERNAL_NET", "!any"},
           {"[$DNS_SERVERS, !$HOME_NET]", "[8.8.8.8 [10.0.0.0/8 192.168.0.0/16]]"},
       }) {
    EXPECT_EQ(ip(c.text), c.value) << c.text;
  }
}

TEST_F(Expressions, AddressErrors) {
  struct Case {
    std::string_view text;
    std::string error;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"ANY", kBadIp + "ANY. invalid IP address syntax "},
           {"1.2.3.4/33", kBadIp + "1.2.3.4/33. invalid IP address syntax "},
           {"1.2.3.256", kBadIp + "1.2.3.256. invalid IP address syntax "},
           {"01.2.3.4", kBadIp + "01.2.3.4. invalid IP address syntax "},
           {"\"1.2.3.4", kBadIp + "\"1.2.3.4. invalid IP address syntax "},
           {"$NOSUCH", kCustom + "The rule has unrecognized IP group: $NOSUCH."},
           {"!\"$NoSuch\"", kCustom + "The rule has unrecognized IP group: $NoSuch."},
           {"[1.1.1.1, $NOSUCH]", kCustom + "The rule has unrecognized IP group: $NOSUCH."},
           {"", kCustom + "Suricata address expression holds no address: \"\""},
           {",,", kCustom + "Suricata address expression holds no address: \",,\""},
           {"1.1.1.1,2.2.2.x", kBadIp + "2.2.2.x. invalid IP address syntax "},
           {"10.0.0.1 10.0.0.2",
            kCustom +
                "Suricata PEST error: expected EOI, addr, multiple or multiple_not at 1:9: \"10.0.0.1 10.0.0.2\""},
       }) {
    EXPECT_EQ(ip(c.text), c.error) << c.text;
  }
}

TEST(IpNetWrap, NetworksAndSingleAddresses) {
  struct Case {
    std::string_view text, shown;
    bool network;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"1.2.3.4", "1.2.3.4", false},
           {"1.2.3.4/24", "1.2.3.4/24", true},
           {"fe80::1", "fe80::1", false},
           {"fe80::1/64", "fe80::1/64", true},
           {"::ffff:1.2.3.4", "::ffff:1.2.3.4", false},
       }) {
    auto net = IpNetWrap::from_str(c.text);
    ASSERT_TRUE(net) << c.text;
    EXPECT_EQ(net->to_string(), c.shown);
    EXPECT_EQ(net->prefix.has_value(), c.network) << c.text;
  }
  for (std::string_view bad : {"fe80::1/129", "1.2.3", "1.2.3.4.5", "1.2.3.4/", "1.2.3.4/+8", "", "fe80::1%eth0"}) {
    EXPECT_FALSE(IpNetWrap::from_str(bad)) << bad;
  }
}

TEST_F(Expressions, Ports) {
  struct Case {
    std::string_view text, value;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"any", "any"},
           {"!any", "any"},
           {"80", "80"},
           {"!80", "!80"},
           {"\"80\"", "80"},
           {"!\"!80\"", "!80"},
           {"0", "0"},
           {"00080", "80"},
           {"65535", "65535"},
           {":1024", "0:1024"},
           {"1024:", "1024:65535"},
           {":", "0:65535"},
           {"90:80", "90:80"},
           {"!1024:2048", "!1024:2048"},
           {"\"80:90\"", "80:90"},
           {"[80,443]", "[80 443]"},
           {"[80, 443]", "[80 443]"},
           {"[]", "[]"},
           {"![80,[81,!82]]", "![80 [81 !82]]"},
           {"80,443", "[80 443]"},
           {"$HTTP_PORTS:8090", "8080:8090"},
           {"1:$http_ports", "1:8080"},
           {"$ssh_ports", "[22 2222]"},
           {"!$SHELLCODE_PORTS", "80"},
       }) {
    EXPECT_EQ(port(c.text), c.value) << c.text;
  }
}

TEST_F(Expressions, PortErrors) {
  struct Case {
    std::string_view text;
    std::string error;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"65536", kBadPort + "65536. number too large to fit in target type "},
           {"99999999x", kBadPort + "99999999x. number too large to fit in target type "},
           {"8o", kBadPort + "8o. invalid digit found in string "},
           {"ANY", kBadPort + "ANY. invalid digit found in string "},
           {"80:!90", kCustom + "Suricata rule have invalid port range format: !90"},
           {"any:90", kCustom + "Suricata rule have invalid port range format: any"},
           {"$SSH_PORTS:8080", kCustom + "Suricata rule have invalid port range format (0): $SSH_PORTS"},
           {"1:$ORACLE_PORTS", kCustom + "Suricata rule have invalid port range format (1): $ORACLE_PORTS"},
           {"$SHELLCODE_PORTS:90", kCustom + "Suricata rule have invalid port range format: $SHELLCODE_PORTS"},
           {"$NOSUCH", kCustom + "The rule has unrecognized Port group: $NOSUCH."},
           {"[80, 65536]", kBadPort + "65536. number too large to fit in target type "},
           {"[80",
            kCustom + "Suricata PEST error: expected port, port_range, multiple or multiple_not at 1:4: \"[80\""},
           {"80 443",
            kCustom +
                "Suricata PEST error: expected EOI, port, port_range, multiple or multiple_not at 1:3: \"80 443\""},
           {"", kCustom + "Suricata port expression holds no port: \"\""},
       }) {
    EXPECT_EQ(port(c.text), c.error) << c.text;
  }
}

TEST(SharedPatterns, UnquoteAndMetadataPairs) {
  EXPECT_EQ(patterns::unquoted("\"a b\""), "a b");
  EXPECT_EQ(patterns::unquoted("\"\""), "");
  EXPECT_EQ(patterns::unquoted("\"a"), std::nullopt);
  EXPECT_EQ(patterns::unquoted("a\""), std::nullopt);
  EXPECT_EQ(patterns::unquoted("\""), std::nullopt);
  using Pairs = std::vector<std::pair<std::string_view, std::string_view>>;
  EXPECT_EQ(patterns::metadata_pairs("created_at 2020_01_01, severity 3"),
            (Pairs{{"created_at", "2020_01_01"}, {"severity", "3"}}));
  EXPECT_EQ(patterns::metadata_pairs("note \"a, b\", severity 3 "), (Pairs{{"note", "\"a, b\""}, {"severity", "3 "}}));
  EXPECT_EQ(patterns::metadata_pairs("severity\u00a03"), (Pairs{{"severity", "3"}}));
  EXPECT_EQ(patterns::metadata_pairs("severity:3"), Pairs{});
}

TEST(Text, IntegersAndWhiteSpace) {
  EXPECT_EQ(*parse_i32("-2147483648"), INT32_MIN);
  EXPECT_EQ(*parse_i32("+7"), 7);
  EXPECT_EQ(parse_i32("-2147483649").error().to_string(), "number too small to fit in target type");
  EXPECT_EQ(parse_i32("").error().to_string(), "cannot parse integer from empty string");
  EXPECT_EQ(parse_i32("-").error().to_string(), "invalid digit found in string");
  EXPECT_EQ(parse_u16("-1").error().to_string(), "invalid digit found in string");
  EXPECT_EQ(trim_white_space("\u3000\t a b\u2028\r\n"), "a b");
  EXPECT_EQ(trim_white_space("\xff x \xc2"), "\xff x \xc2");
  EXPECT_EQ(to_upper_text("$home_net"), "$HOME_NET");
}

}  // namespace
}  // namespace zoral::suricata
