// The matcher's fast evaluation against a plain walk of the condition trees,
// written here from the language's rules, over many generated events.
#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <random>
#include <set>

#include "edr/filters/builtin_filters.h"
#include "proto/filter/kql.h"
#include "proto/filter/log.h"
#include "proto/filter/unicode.h"
#include "qor/xdr/endpoint/endpoint.pb.h"

namespace travik::filters {
namespace {

using filter::kql::Extracted;
using filter::kql::KeyMapCacher;
using filter::kql::KQLMatcher;
using filter::kql::NewProtoExtractor;
using filter::kql::PrebuiltAccessCacher;
using filter::kql::ProtoExtractor;
using namespace filter::querystring;
using google::protobuf::FieldDescriptor;
using qor::xdr::endpoint::Event;

// ---- the plain walk: every leaf looks its field up itself, OR evaluates
// both operands, errors count as false ----

struct Out {
  bool value = false, error = false;
};

bool IsInteger(int kind) {
  using namespace filter::kql;
  return kind == kKindInt32 || kind == kKindInt64 || kind == kKindSint32 || kind == kKindSint64 ||
         kind == kKindUint32 || kind == kKindUint64;
}

Out Walk(const Condition* c, const ProtoExtractor& extractor, bool lower);

// A chain as the right-grouped pairs it stands for: op(a, op(b, c)).
Out WalkPairs(const std::vector<ConditionPtr>& ops, size_t i, ConditionKind kind, const ProtoExtractor& extractor,
              bool lower) {
  if (i + 1 == ops.size()) return Walk(ops[i].get(), extractor, lower);
  Out l = Walk(ops[i].get(), extractor, lower);
  if (kind == ConditionKind::kAnd) {
    if (l.error) return {false, true};
    if (!l.value) return {};
    return WalkPairs(ops, i + 1, kind, extractor, lower);
  }
  Out r = WalkPairs(ops, i + 1, kind, extractor, lower);
  return {(l.value && !l.error) || (r.value && !r.error), false};
}

Out Walk(const Condition* c, const ProtoExtractor& extractor, bool lower) {
  if (c == nullptr) return {};
  switch (c->kind) {
    case ConditionKind::kNot: {
      Out o = Walk(static_cast<const NotCondition*>(c)->Condition_.get(), extractor, lower);
      return o.error ? Out{false, true} : Out{!o.value, false};
    }
    case ConditionKind::kAnd:
    case ConditionKind::kOr:
      return WalkPairs(static_cast<const ChainCondition*>(c)->Operands, 0, c->kind, extractor, lower);
    case ConditionKind::kTimeRange: return {};
    default: break;
  }
  auto* leaf = static_cast<const FieldableCondition*>(c);
  ProtoExtractor e = extractor;
  Extracted x = e.ExtractValue(leaf->GetField());
  if (!x.found) return {};
  std::string scratch;
  auto text = [&]() -> std::string { return x.value.Text(&scratch); };
  switch (leaf->kind) {
    case ConditionKind::kNumberRange: {
      auto* r = static_cast<const NumberRangeCondition*>(leaf);
      __int128 v = IsInteger(x.kind) ? x.value.Int() : 0;
      __int128 lo = r->Start ? *r->Start : -9223372036854775807LL;
      __int128 hi = r->End ? *r->End : 9223372036854775806LL;
      if (r->IncludeStart) --lo;
      if (r->IncludeEnd) ++hi;
      return {lo < v && v < hi, false};
    }
    case ConditionKind::kMatch: {
      auto* m = static_cast<const MatchCondition*>(leaf);
      if (IsInteger(x.kind)) {
        auto n = ParseInt64(m->Value);
        if (!n) return {false, true};
        return {*n == x.value.Int(), false};
      }
      if (x.kind != filter::kql::kKindString) return {false, true};
      return {text() == m->Value, false};
    }
    case ConditionKind::kRegexp:
      if (x.kind != filter::kql::kKindString) return {false, true};
      return {RE2::PartialMatch(text(), *static_cast<const RegexpCondition*>(leaf)->Value), false};
    case ConditionKind::kWildcard: {
      if (x.kind != filter::kql::kKindString) return {false, true};
      std::string t = text();
      if (lower) t = filter::ToLower(t);
      return {static_cast<const WildcardCondition*>(leaf)->Value->Match(t), false};
    }
    default: return {};
  }
}

struct Answers {
  bool first = false, all = false;
  int count = 0;
  bool operator==(const Answers&) const = default;
};

Answers Reference(const KQLMatcher& m, const ProtoExtractor& extractor) {
  Answers a{m.RootConditionsCount() == 0, true, 0};
  for (const auto& root : m.GetConditions()) {
    Out o = Walk(root.get(), extractor, m.Config().CaseInsensitiveWildcard);
    bool holds = o.value && !o.error;
    a.first = a.first || holds;
    a.all = a.all && holds;
    a.count += holds;
  }
  return a;
}

Answers Fast(const KQLMatcher& m, const ProtoExtractor& extractor) {
  return {*m.MatchesFirst(extractor), *m.MatchesAll(extractor), *m.Matches(extractor)};
}

// ---- generated events ----

void Patterns(const Condition* c, std::set<std::string>* out) {
  if (c == nullptr) return;
  switch (c->kind) {
    case ConditionKind::kAnd:
    case ConditionKind::kOr:
      for (const auto& op : static_cast<const ChainCondition*>(c)->Operands) Patterns(op.get(), out);
      return;
    case ConditionKind::kNot: Patterns(static_cast<const NotCondition*>(c)->Condition_.get(), out); return;
    case ConditionKind::kWildcard:
      out->insert(static_cast<const WildcardCondition*>(c)->Value->pattern());
      return;
    case ConditionKind::kMatch: out->insert(static_cast<const MatchCondition*>(c)->Value); return;
    default: return;
  }
}

class Generator {
 public:
  Generator(const std::vector<const KQLMatcher*>& matchers, uint32_t seed) : rng_(seed) {
    std::set<std::string> patterns;
    for (const KQLMatcher* m : matchers) {
      for (const auto& r : m->GetConditions()) Patterns(r.get(), &patterns);
    }
    // Texts that match each pattern, and near misses of them.
    for (const std::string& p : patterns) {
      for (int k = 0; k < 3; ++k) {
        std::string t = Instance(p);
        texts_.push_back(t);
        if (!t.empty()) texts_.push_back(t.substr(0, t.size() - 1));
        texts_.push_back(t + "x");
        texts_.push_back("/" + t);
      }
    }
    for (const char* t : {"", "/", "/var/log/syslog", "/etc/passwd", "/home/u/.cache/x/y", "LC_ALL", "LANG", "TZ",
                          "TZX", "_", "PATH", "zabbix", "swift", "/usr/bin/logrotate", "/usr/sbin/logrotate",
                          "/var/log/app.log", "/var/log/app.log.1.gz", "/usr/bin/bash", "\xff\xfe/bad"}) {
      texts_.push_back(t);
    }
  }

  Event Next() {
    static const int64_t kTypes[] = {0,     1,     10003, 10100, 10101, 10102, 10103, 10104, 10105,
                                     10106, 10107, 10108, 10109, 10112, 10199, 10200, 10201, 10205,
                                     10206, 10207, 10208, 10300, 10301, 11000, 13000, -5, 9223372036854775807};
    static const char* kStrings[] = {
        "process.image.file.path", "process.group.name", "process.cmdline", "process.process_uuid",
        "data.file_read.target.path", "data.file_open.file.path", "data.file_close.target.path",
        "data.file_rename.source.path", "data.file_owner_changed.target.path", "data.file_write.target.path",
        "data.file_rename.destination.file.path", "data.file_rename.destination.new_path.filename",
        "data.file_delete.target.path", "data.file_attributes_changed.target.path",
        "data.file_create.destination.file.path", "data.file_create.destination.new_path.filename",
        "data.process_env_set.name", "data.process_env_unset.name"};
    static const char* kPorts[] = {"data.network_connection_established.connection.remote.port",
                                   "data.network_connection_established.connection.local.port"};
    static const int64_t kPortValues[] = {0, 443, 8299, 8300, 8301, 8302, 8303, 9899, 9900, 9999, 10000, 10050};
    Event e;
    if (Pick(10) != 0) e.set_event_type(kTypes[Pick(std::size(kTypes))]);
    int fields = static_cast<int>(Pick(6));
    for (int k = 0; k < fields; ++k) Set(&e, kStrings[Pick(std::size(kStrings))], texts_[Pick(texts_.size())]);
    if (Pick(2) == 0) Set(&e, kStrings[0], texts_[Pick(texts_.size())]);
    if (Pick(3) == 0) {
      for (const char* port : kPorts) {
        if (Pick(2) == 0) SetInt(&e, port, kPortValues[Pick(std::size(kPortValues))]);
      }
    }
    return e;
  }

 private:
  size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

  std::string Instance(const std::string& p) {
    static const char* kFill[] = {"", "a", "b/c", "/", "x.log", "."};
    std::string out;
    for (size_t i = 0; i < p.size(); ++i) {
      if (p[i] == '*') out += kFill[Pick(std::size(kFill))];
      else if (p[i] == '?') out += static_cast<char>('a' + Pick(26));
      else if (p[i] == '\\' && i + 1 < p.size()) out += p[++i];
      else out += p[i];
    }
    return out;
  }

  static google::protobuf::Message* Parent(Event* e, std::string_view path, const FieldDescriptor** leaf) {
    google::protobuf::Message* m = e;
    for (;;) {
      size_t dot = path.find('.');
      const FieldDescriptor* f = m->GetDescriptor()->FindFieldByName(std::string(path.substr(0, dot)));
      if (f == nullptr || f->is_repeated()) return nullptr;
      if (dot == std::string_view::npos) {
        *leaf = f;
        return m;
      }
      if (f->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) return nullptr;
      m = m->GetReflection()->MutableMessage(m, f);
      path.remove_prefix(dot + 1);
    }
  }
  static void Set(Event* e, std::string_view path, const std::string& value) {
    const FieldDescriptor* f = nullptr;
    auto* m = Parent(e, path, &f);
    if (m != nullptr && f->cpp_type() == FieldDescriptor::CPPTYPE_STRING) m->GetReflection()->SetString(m, f, value);
  }
  static void SetInt(Event* e, std::string_view path, int64_t value) {
    const FieldDescriptor* f = nullptr;
    auto* m = Parent(e, path, &f);
    if (m == nullptr) return;
    if (f->cpp_type() == FieldDescriptor::CPPTYPE_UINT32) m->GetReflection()->SetUInt32(m, f, static_cast<uint32_t>(value));
    else if (f->cpp_type() == FieldDescriptor::CPPTYPE_INT64) m->GetReflection()->SetInt64(m, f, value);
    else if (f->cpp_type() == FieldDescriptor::CPPTYPE_INT32) m->GetReflection()->SetInt32(m, f, static_cast<int32_t>(value));
    else if (f->cpp_type() == FieldDescriptor::CPPTYPE_UINT64) m->GetReflection()->SetUInt64(m, f, static_cast<uint64_t>(value));
  }

  std::mt19937 rng_;
  std::vector<std::string> texts_;
};

// A server filter of 50 expressions of the kinds management servers send.
std::string ServerFilter50() {
  std::string text =
      "#!alias: @AnyPath=data.file_read.target.path,data.file_write.target.path,data.file_open.file.path,"
      "data.file_close.target.path,data.file_rename.source.path\n";
  for (int i = 0; i < 50; ++i) {
    std::string n = std::to_string(i);
    switch (i % 10) {
      case 0: text += "NOT process.image.file.path: */opt/vendor" + n + "/*;\n"; break;
      case 1: text += "NOT @AnyPath: /var/log/*" + n + "*;\n"; break;
      case 2: text += "event_type:[10000 TO 20000] OR process.cmdline:*secret" + n + "*;\n"; break;
      case 3: text += "NOT (event_type:10300 AND data.network_connection_established.connection.remote.port:" +
                      std::to_string(8290 + i) + ");\n"; break;
      case 4: text += "NOT process.group.name:zabbix OR event_type:>10200;\n"; break;
      case 5: text += "event_type:[10100 TO 10199] AND @AnyPath:/home/*;\n"; break;
      case 6: text += "event_type:10103 AND NOT data.file_read.target.path:/etc/*;\n"; break;
      case 7: text += "event_type:<=10300 AND process.image.file.path:/usr/*;\n"; break;
      case 8: text += "event_type:[10206 TO 10208] AND data.process_env_set.name:/LC_.*/;\n"; break;
      case 9: text += "event_type:abc OR event_type:1" + n + " OR process.group.name:swift;\n"; break;
    }
  }
  return text;
}

// Texts whose roots are keyed in unusual ways: by a field of another kind,
// by matches that are no integers, by open and empty ranges, by errors.
const char* kEdgeTexts[] = {
    "event_type:10102; event_type:10102 AND process.group.name:zabbix; event_type:abc AND process.group.name:*",
    "process.group.name:zabbix AND event_type:10300; process.group.name:swift; process.group.name:* AND event_type:<5",
    "event_type:>10200 AND event_type:<10300; event_type:[10300 TO 10100]; NOT event_type:10103; event_type:>=10100",
    "event_type:<-9223372036854775807; event_type:>9223372036854775806; event_type:9223372036854775807; "
    "event_type:[-9223372036854775808 TO -5]",
    "process.image.file.path:10 AND event_type:10102; process.image.file.path:[1 TO 5]; "
    "data.network_connection_established.connection.remote.port:[8300 TO 8302] AND event_type:10300",
    "#!alias: @P=process.image.file.path,process.group.name,process.cmdline,process.image.file.path\n"
    "event_type:[10101 TO 10199] AND @P:*bin*; @P:*; NOT @P:/x*; @P:\"\"; event_type:10300 AND (@P:*a* OR @P:*b*)",
    "#!alias: @T=process.image.file.path,event_type\nevent_type:10103 AND @T:*etc*; @T:10103; event_type:10103 AND "
    "@T:/^\\/etc/",
    "process:x; nosuch.field:1 AND event_type:1; NOT nosuch.field:1; event_type:10102 AND process:*; event_type:10102 AND NOT process:*",
};

class Differential : public ::testing::Test {
 protected:
  void Check(const std::vector<const KQLMatcher*>& matchers, uint32_t seed, int events) {
    PrebuiltAccessCacher index;
    index.Build(Event::default_instance());
    Generator gen(matchers, seed);
    std::vector<std::set<int>> counts(matchers.size());
    for (int i = 0; i < events; ++i) {
      Event e = gen.Next();
      for (size_t k = 0; k < matchers.size(); ++k) {
        const KQLMatcher* m = matchers[k];
        counts[k].insert(*m->Matches(NewProtoExtractor(e, index)));
        KeyMapCacher keys, keys_ref;
        ASSERT_EQ(Fast(*m, NewProtoExtractor(e, index)), Reference(*m, NewProtoExtractor(e, index)))
            << e.ShortDebugString();
        ASSERT_EQ(Fast(*m, NewProtoExtractor(e, keys)), Reference(*m, NewProtoExtractor(e, keys_ref)))
            << e.ShortDebugString();
        ASSERT_EQ(Fast(*m, NewProtoExtractor(e)), Reference(*m, NewProtoExtractor(e))) << e.ShortDebugString();
      }
    }
    // The events make the roots of every filter differ, or they test little.
    for (size_t k = 0; k < matchers.size(); ++k) EXPECT_GT(counts[k].size(), 1u) << "filter " << k;
  }
};

KQLMatcher Compiled(std::string_view text) {
  auto m = filter::kql::compile(text);
  EXPECT_TRUE(m.ok()) << text << ": " << (m.ok() ? "" : m.error().message());
  return m.ok() ? std::move(*m) : KQLMatcher();
}

TEST_F(Differential, BuiltinSetAndServerFilter) {
  KQLMatcher builtin = Compiled(builtinNegativeFilters);
  KQLMatcher server = Compiled(ServerFilter50());
  ASSERT_EQ(builtin.RootConditionsCount(), 93);
  ASSERT_EQ(server.RootConditionsCount(), 50);
  Check({&builtin, &server}, 1, 8000);
}

TEST_F(Differential, EdgeTexts) {
  std::vector<KQLMatcher> owned;
  for (const char* t : kEdgeTexts) owned.push_back(Compiled(t));
  KQLMatcher lower = Compiled(builtinNegativeFilters);
  lower.SetConfig({true});
  owned.push_back(std::move(lower));
  std::vector<const KQLMatcher*> matchers;
  for (const KQLMatcher& m : owned) matchers.push_back(&m);
  Check(matchers, 2, 3000);
}

// Every line the matcher logs is the same, whether it walks or skips roots.
TEST_F(Differential, LogLinesAreThoseOfTheWalk) {
  struct Lines : filter::kql::KQLLogger {
    void Debug(std::string_view l) override { lines.emplace_back(l); }
    void Error(std::string_view l) override { lines.emplace_back(l); }
    void Info(std::string_view l) override { lines.emplace_back(l); }
    void Warn(std::string_view l) override { lines.emplace_back(l); }
    std::vector<std::string> lines;
  } fast, walk;
  KQLMatcher builtin = Compiled(builtinNegativeFilters);
  PrebuiltAccessCacher index;
  index.Build(Event::default_instance());
  Generator gen({&builtin}, 3);
  for (int i = 0; i < 2000; ++i) {
    Event e = gen.Next();
    filter::kql::SetLogger(&fast);
    bool a = *builtin.MatchesFirst(NewProtoExtractor(e, index));
    filter::kql::SetLogger(&walk);
    bool b = *builtin.MatchesFirstByWalk(NewProtoExtractor(e, index));
    filter::kql::SetLogger(nullptr);
    ASSERT_EQ(a, b) << e.ShortDebugString();
    ASSERT_EQ(fast.lines, walk.lines) << e.ShortDebugString();
    fast.lines.clear();
    walk.lines.clear();
  }
}

}  // namespace
}  // namespace travik::filters
