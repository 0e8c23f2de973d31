// A bounded run of the grammar's fuzz entry: seeds, then mutations of them drawn with a fixed
// seed, so every run feeds the same inputs and ends by itself.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void feed(const std::string& s) { LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

TEST(LuceneFuzz, SurvivesMutatedQueries) {
  const std::vector<std::string> seeds{
      "a", "a AND b OR c", "NOT (a OR -b) && +c", "f.g:\"x \\\"y\\\"\"", "/ab\\/c.*/ OR t:te?t*", "process.name:bash",
      "((((a))))", "a\\:b \\(c\\)", "-5 OR 2.5", "NOTE ANDROID ORACLE", "é:ü", "/(unclosed/", "\"open", "a~2 b^3",
      "[a TO b]", "x:/[0-9]+/ AND y:\"p\" NOT z"};
  constexpr std::string_view kAlphabet = "aZ09_.:/\\\"()[]{}^~!+-*?&| \t\r\n\f\xC3\xA9\xE3\x80\x80\x80\xFF";
  std::mt19937 rng(42);
  auto roll = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  std::vector<std::string> pool = seeds;
  for (const std::string& s : seeds) feed(s);
  for (int i = 0; i < 100000; ++i) {
    std::string s = pool[roll(pool.size())];
    for (size_t edits = 1 + roll(4); edits > 0; --edits) {
      size_t at = s.empty() ? 0 : roll(s.size() + 1);
      switch (roll(5)) {
        case 0: s.insert(at, 1, kAlphabet[roll(kAlphabet.size())]); break;
        case 1:
          if (!s.empty()) s.erase(std::min(at, s.size() - 1), 1 + roll(3));
          break;
        case 2: s.insert(at, pool[roll(pool.size())]); break;
        case 3:
          if (!s.empty()) s[std::min(at, s.size() - 1)] = static_cast<char>(roll(256));
          break;
        default: s.insert(at, s.substr(0, roll(s.size() + 1))); break;
      }
    }
    if (s.size() > 4096) s.resize(4096);
    feed(s);
    if (pool.size() < 512) pool.push_back(std::move(s));
    else pool[roll(pool.size())] = std::move(s);
  }
}

TEST(LuceneFuzz, LongAndDeepInputsEnd) {
  for (std::string unit : {"(", "\"", "/", "a ", "NOT ", "a AND ", "\\", "((a OR ", "f:", "-"}) {
    std::string s;
    while (s.size() < 200000) s += unit;
    feed(s);
  }
}

}  // namespace
