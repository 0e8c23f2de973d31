// Bounded random mutation of whole rule documents, mark-filter texts and condition texts:
// every input ends in a value or one error, within the address-space limit set here.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>
#include <random>
#include <sstream>

#include "meta-lang/condition/condition_parser.h"
#include "meta-lang/document/mark_filter_document.h"
#include "meta-lang/rule/test_mappers.h"
#include "meta-lang/rule/test_rules.h"

namespace zoral::sigma {
namespace {

class AddressSpaceLimit : public ::testing::Environment {
 public:
  void SetUp() override {
#if !defined(__SANITIZE_ADDRESS__)
    rlimit limit{4ull << 30, 4ull << 30};  // a blow-up fails the test instead of the machine
    setrlimit(RLIMIT_AS, &limit);
#endif
  }
};
const auto* const kLimit = ::testing::AddGlobalTestEnvironment(new AddressSpaceLimit);

std::string read_file(const std::string& name) {
  std::ifstream in(std::string(TEST_DATA_DIR) + "/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Mutator {
 public:
  explicit Mutator(std::uint32_t seed) : rng_(seed) {}

  std::string mutate(std::string s, const std::vector<std::string>& dictionary) {
    int rounds = 1 + pick(4);
    for (int i = 0; i < rounds; ++i) {
      std::size_t at = s.empty() ? 0 : pick(s.size());
      switch (pick(6)) {
        case 0:  // flip a byte
          if (!s.empty()) s[at] = static_cast<char>(pick(256));
          break;
        case 1:  // insert a token
          s.insert(at, dictionary[pick(dictionary.size())]);
          break;
        case 2:  // delete a range
          s.erase(at, pick(16));
          break;
        case 3: {  // repeat a range
          std::string piece = s.substr(at, pick(32));
          for (int k = pick(8); k > 0; --k) s.insert(at, piece);
          break;
        }
        case 4:  // nest deeply
          s.insert(at, std::string(pick(300), dictionary[0][0]));
          break;
        default:  // cut the end
          s.resize(at);
          break;
      }
    }
    return s;
  }

 private:
  std::size_t pick(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  int pick(int n) { return static_cast<int>(pick(static_cast<std::size_t>(n))); }
  std::mt19937 rng_;
};

TEST(RuleFuzz, DocumentsEndInARuleOrOneError) {
  const std::vector<std::string> seeds = {read_file("web_shell.yml"), read_file("miner.yml"),
                                          read_file("web_shell.doc.json")};
  const std::vector<std::string> dictionary = {
      "[", "{", "]", "}", ":", "- ", "\n", "  ", "&a ", "*a", "!!int ", "!!null ", "!tag ", "'", "\"", "|", "?",
      "~", "0x1F", "18446744073709551616", "condition: ", "detection:", "sel|contains|all", "|global", "not ",
      " of them", "all of ", "level: ", "max_of_marks_or_default(", "recommendations: ", "- remove_file: ",
      "mark_properties: ", "iocs: ", "---\n", "\t", "\xc3\xa9", "\xff", "*"};
  testing::EngineMappers m;
  Mutator mutator(20240611);
  std::size_t converted = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string text = mutator.mutate(seeds[static_cast<std::size_t>(i) % seeds.size()], dictionary);
    auto r = testing::convert(text, m.mappers);
    if (r) {
      ++converted;
      (void)r->validate();
    } else {
      EXPECT_FALSE(r.error().to_string().empty());
    }
    yaml::DocumentStream stream(text);
    for (int docs = 0; docs < 4; ++docs) {
      auto doc = stream.next();
      if (!doc || !doc->ok()) break;
      if (!read_mark_filter(doc->value())) (void)read_document_name(doc->value());
    }
  }
  EXPECT_GT(converted, 0u);
}

TEST(RuleFuzz, ConditionsEndInATreeOrOneError) {
  const std::vector<std::string> seeds = {"sel_parent and 1 of sel_* and not filter_health",
                                          "(a or b) | all of them and not (c and 007 of *x*)", "not 1 of them"};
  const std::vector<std::string> dictionary = {"(", ")", " and ", " or ", "not ", " of ", "them", "all", "|", "*",
                                               "a", "9", " ", "\u3000", "\xe2", "99999999999"};
  Mutator mutator(7);
  for (int i = 0; i < 50000; ++i) {
    std::string text = mutator.mutate(seeds[static_cast<std::size_t>(i) % seeds.size()], dictionary);
    auto r = parse_condition(text);
    if (r) {
      EXPECT_LE((*r)->depth(), kMaxConditionDepth);
      (void)DetectionCondition::identifiers(**r);
    } else {
      EXPECT_FALSE(r.error().to_string().empty());
    }
  }
}

}  // namespace
}  // namespace zoral::sigma
