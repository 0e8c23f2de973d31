// solvane.h — the records of the file-verdict exchange (a file as the verdict
// service knows it, a verdict, a verdict report and the queue item) and the
// two-level counter of requests the engine awaits.
#pragma once

#include <unordered_map>

#include "core/shared/file.h"

namespace zoral::types {

struct SolvaneFile {
  std::string path;
  Hash hash;
  static constexpr auto serde = sz::record<SolvaneFile>("SolvaneFile", "zoral::types",
      sz::field(&SolvaneFile::path, "path").omit_if_empty(), sz::field(&SolvaneFile::hash, "hash")).defaulted();
};

enum class SolvaneFileVerdict : std::uint8_t { Upload, Delete };

}  // namespace zoral::types

template <>
struct zoral::serde::EnumTraits<zoral::types::SolvaneFileVerdict> {
  static constexpr std::string_view kName = "SolvaneFileVerdict", kNamespace = "zoral::types";
  static constexpr std::string_view kVariants[] = {"upload", "delete"};
  static constexpr std::string_view kDebugNames[] = {"Upload", "Delete"};
};

namespace zoral::types {

struct SolvaneFileVerdictReport {
  std::optional<std::string> machine_id;
  std::string path;
  std::string sha1;
  SolvaneFileVerdict verdict = SolvaneFileVerdict::Upload;
  static constexpr auto serde = sz::record<SolvaneFileVerdictReport>("SolvaneFileVerdictReport", "zoral::types",
      sz::field(&SolvaneFileVerdictReport::machine_id, "machine_id").omit_if_absent(),
      sz::field(&SolvaneFileVerdictReport::path, "path").omit_if_empty().loose(),
      sz::field(&SolvaneFileVerdictReport::sha1, "sha1").omit_if_empty().loose(),
      sz::field(&SolvaneFileVerdictReport::verdict, "verdict"));
};

struct SolvaneVerdictReportTag {
  static constexpr std::string_view kName = "SolvaneVerdictReport", kNamespace = "zoral::types";
};
using SolvaneVerdictReport =
    sz::Tagged<SolvaneVerdictReportTag, sz::Case<"FileVerdict", SolvaneFileVerdictReport>, sz::Unit<"Dummy">>;

// Counts of awaited requests by two opaque keys. Not synchronised: owners
// guard it (a host context's lock, or the shared state's write lock).
class AwaitRequestsCounter {
 public:
  using Inner = std::unordered_map<std::string, std::uint64_t>;
  using Table = std::unordered_map<std::string, Inner>;

  // Adds n under the two keys (creating them) and returns the new count.
  std::uint64_t add_requests_counter(const std::string& first, const std::string& second, std::uint64_t n) {
    std::uint64_t& count = table_[first][second];
    count += n;  // wraps past 2^64-1; counts that large do not occur
    return count;
  }
  void clear() { table_.clear(); }
  void merge_with(const AwaitRequestsCounter& other) {
    for (const auto& [first, inner] : other.table_)
      for (const auto& [second, n] : inner) add_requests_counter(first, second, n);
  }
  const Table& table() const { return table_; }
  Table& table() { return table_; }

  struct CounterCodec;
  using serde_codec = CounterCodec;

 private:
  Table table_;
};

// Written as the bare two-level map.
struct AwaitRequestsCounter::CounterCodec : sz::Codec<Table> {
  using M = sz::Codec<Table>;
  static constexpr std::string_view kName = "AwaitRequestsCounter";
  static constexpr bool kReferenceable = true;
  static void write(const AwaitRequestsCounter& c, std::string& out) { M::write(c.table_, out); }
  static bool read(const sz::Value& v, AwaitRequestsCounter& out, sz::Ctx& ctx) { return M::read(v, out.table_, ctx); }
  static sz::Value schema(sz::SchemaGenerator& g) {
    sz::Value s = M::schema(g);
    s.set("description", sz::Value::string("Await requests counter;"));
    sz::order_schema(s);
    return s;
  }
  static sigma::RuntimeValue lens(const AwaitRequestsCounter&, sigma::OffsetPath) { return sigma::RuntimeValue::missing(); }
  static void feed(const AwaitRequestsCounter& c, sz::Hasher& h) { M::feed(c.table_, h); }
  static bool eq(const AwaitRequestsCounter& a, const AwaitRequestsCounter& b) { return M::eq(a.table_, b.table_); }
  static std::size_t children(const AwaitRequestsCounter& c, sz::SizeCtx& s) { return M::children(c.table_, s); }
  static void debug(const AwaitRequestsCounter& c, std::string& out) {
    out += "AwaitRequestsCounter(";
    M::debug(c.table_, out);
    out += ')';
  }
  static bool empty(const AwaitRequestsCounter& c) { return c.table_.empty(); }
};

}  // namespace zoral::types

// Compiled once, in solvane.cc.
namespace zoral::serde {
extern template struct Codec<types::SolvaneFile>;
extern template struct Codec<types::SolvaneFileVerdictReport>;
extern template struct Codec<types::SolvaneVerdictReport>;
}  // namespace zoral::serde
