// A bounded run of the fuzz entry: seed rules, then mutations of them drawn with a fixed seed,
// so every run feeds the same inputs and ends by itself.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void feed(const std::string& s) { LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

const std::vector<std::string> kSeeds = {
    "alert tcp any any -> any any (msg:\"x\"; sid:1;)",
    "alert udp $HOME_NET [53,5353] <> !$EXTERNAL_NET any (msg:\"dns\"; dns_query; content:!\"|01 02|evil\"; "
    "pcre:\"/a(b|c)*/iG\"; flow:established,to_server; metadata:created_at 2020, severity 3; sid:2;)",
    "alert tcp [10.0.0.0/8,![1.1.1.1,\"!2.2.2.2\"]] \"80:90\" -> any ![1024:,$HTTP_PORTS] (nocase; ttl:3;)",
    "alert http any $HTTP_PORTS:8095 -> any :1023 (msg:\"a\\\";b\"; msg : \"c\";)",
    "[[1.2.3.4,!5.6.7.8],$home_net]",
    "![80,[81:82,!83]],443",
    "|41 42|c|4",
    "!/^abc$/smAB",
};

TEST(SuricataFuzz, SurvivesMutatedRules) {
  constexpr std::string_view kAlphabet = "aZ09$_-./:;,!\"\\[]()|<>- \t\r\n\xC2\xA0\xE3\x80\x80\xFF";
  std::mt19937 rng(1729);
  auto roll = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  std::vector<std::string> pool = kSeeds;
  for (const std::string& s : kSeeds) feed(s);
  for (int i = 0; i < 60000; ++i) {
    std::string s = pool[roll(pool.size())];
    for (size_t edits = 1 + roll(4); edits > 0; --edits) {
      size_t at = roll(s.size() + 1);
      switch (roll(4)) {
        case 0: s.insert(at, 1, kAlphabet[roll(kAlphabet.size())]); break;
        case 1: s.erase(std::min(at, s.size()), 1 + roll(4)); break;
        case 2: {
          const std::string& seed = kSeeds[roll(kSeeds.size())];
          s.insert(at, seed.substr(roll(seed.size() + 1)));
          break;
        }
        default:
          if (!s.empty()) s[std::min(at, s.size() - 1)] = static_cast<char>(roll(256));
          break;
      }
    }
    if (s.size() > 2048) s.resize(2048);
    feed(s);
    pool[roll(pool.size())] = std::move(s);
    if (pool.size() < 256) pool.push_back(kSeeds[roll(kSeeds.size())]);
  }
}

TEST(SuricataFuzz, LongAndDeepInputsEnd) {
  for (std::string unit : {"[", "![", "\"", "alert tcp ", "(msg:\"", "a;", "|4", ",", ":", "!", "[1.1.1.1,"}) {
    std::string s;
    while (s.size() < 200000) s += unit;
    feed(s);
    feed("alert tcp " + s + " any -> any any ()");
    feed("alert tcp any any -> any any (msg:" + s + ";)");
  }
}

}  // namespace
