#include "edr/filters/builtin_filters.h"

#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include <set>

#include "proto/filter/kql.h"
#include "qor/xdr/endpoint/endpoint.pb.h"

namespace travik::filters {
namespace {

using filter::kql::KQLMatcher;
using filter::kql::NewProtoExtractor;
using filter::kql::PrebuiltAccessCacher;
using filter::querystring::AndCondition;
using filter::querystring::Condition;
using filter::querystring::ConditionKind;
using filter::querystring::DebugString;
using qor::xdr::endpoint::Event;

const KQLMatcher& Builtin() {
  static const KQLMatcher* m = [] {
    auto r = filter::kql::compile(builtinNegativeFilters);
    if (!r) ADD_FAILURE() << r.error().message();
    return new KQLMatcher(r ? std::move(*r) : KQLMatcher());
  }();
  return *m;
}

const PrebuiltAccessCacher& Index() {
  static const PrebuiltAccessCacher* index = [] {
    auto* i = new PrebuiltAccessCacher();
    i->Build(Event::default_instance());
    return i;
  }();
  return *index;
}

Event FromJson(std::string_view json) {
  Event e;
  auto status = google::protobuf::util::JsonStringToMessage(std::string(json), &e);
  EXPECT_TRUE(status.ok()) << status.ToString() << ": " << json;
  return e;
}

// The event_type condition that opens every root condition.
std::string Opening(const Condition* c) {
  while (c->kind == ConditionKind::kAnd) c = static_cast<const AndCondition*>(c)->Operands.front().get();
  return DebugString(c);
}

void Fields(const Condition* c, std::set<std::string>* out) {
  switch (c->kind) {
    case ConditionKind::kAnd:
    case ConditionKind::kOr:
      for (const auto& op : static_cast<const filter::querystring::ChainCondition*>(c)->Operands) Fields(op.get(), out);
      return;
    case ConditionKind::kNot:
      Fields(static_cast<const filter::querystring::NotCondition*>(c)->Condition_.get(), out);
      return;
    default:
      out->insert(static_cast<const filter::querystring::FieldableCondition*>(c)->GetField());
  }
}

TEST(BuiltinFilters, CompilesToTheRootConditionsInOrder) {
  const auto& roots = Builtin().GetConditions();
  ASSERT_EQ(roots.size(), 93u);
  for (size_t i = 0; i < roots.size(); ++i) {
    std::string expected;
    if (i == 11 || i == 60) expected = "RANGE(event_type, [10102, 10199])";
    else if (i <= 65) expected = "RANGE(event_type, [10101, 10199])";
    else if (i <= 69) expected = "RANGE(event_type, [10103, 10103])";
    else if (i <= 73) expected = "RANGE(event_type, [10101, 10101])";
    else if (i <= 83) expected = "RANGE(event_type, [10206, 10207])";
    else if (i <= 86) expected = "RANGE(event_type, [11000, 11000])";
    else expected = "RANGE(event_type, [10300, 10300])";
    EXPECT_EQ(Opening(roots[i].get()), expected) << "root " << i << ": " << Builtin().RawRootConditions()[i];
  }
  // Every field the set reads exists in the event, by declared names.
  std::set<std::string> fields;
  for (const auto& r : roots) Fields(r.get(), &fields);
  EXPECT_EQ(fields.size(), 19u);
  for (const std::string& f : fields) {
    auto check = filter::kql::ProtoExtractor(Event::default_instance()).Check(f);
    EXPECT_EQ(check.error, filter::kql::CheckError::kNone) << f << ": " << check.rest;
  }
  const auto& raw = Builtin().RawRootConditions();
  EXPECT_EQ(raw[0], "event_type: [10101 TO 10199] AND @AnyFileTarget: /var/log/*.log*");
  EXPECT_EQ(raw[42],
            "event_type: [10101 TO 10199] AND process.image.file.path: */bin/logrotate AND "
            "data.file_rename.source.path: */*\\\\.log AND data.file_rename.destination.file.path: */*\\\\.gz*");
  const char* f[] = {"data.file_read.target.path", "data.file_open.file.path", "data.file_close.target.path",
                     "data.file_rename.source.path", "data.file_owner_changed.target.path",
                     "data.file_write.target.path", "data.file_rename.destination.file.path",
                     "data.file_rename.destination.new_path.filename", "data.file_close.target.path",
                     "data.file_delete.target.path", "data.file_attributes_changed.target.path",
                     "data.file_create.destination.file.path", "data.file_create.destination.new_path.filename"};
  // The alias of 13 fields expands into a chain of 12 ORs.
  auto tree = [&](const char* p) {
    auto w = [&](int k) { return std::string("WILDCARD(") + f[k] + ", \"" + p + "\")"; };
    std::string s = "OR(" + w(12) + ", " + w(11) + ")";
    for (int k = 10; k >= 0; --k) s = "OR(" + w(k) + ", " + s + ")";
    return s;
  };
  std::string opensearch = "AND(RANGE(event_type, [10101, 10199]), AND(WILDCARD(process.image.file.path, "
                           "\"*opensearch*java*\"), OR(" + tree("*/opensearch/data/nodes/*") + ", " +
                           tree("/tmp/metricsdb*") + ")))";
  EXPECT_EQ(DebugString(roots[31].get()), opensearch);
  EXPECT_EQ(DebugString(roots[88].get()),
            "AND(RANGE(event_type, [10300, 10300]), MATCH(process.group.name, \"zabbix\"))");
  EXPECT_EQ(DebugString(roots[90].get()),
            "AND(RANGE(event_type, [10300, 10300]), AND(WILDCARD(process.image.file.path, \"*/consul*\"), "
            "OR(RANGE(data.network_connection_established.connection.local.port, [8300, 8302]), "
            "RANGE(data.network_connection_established.connection.remote.port, [8300, 8302]))))");
}

std::string FileEvent(int type, std::string_view member, std::string_view target, std::string_view process) {
  std::string path_field = member == "file_open" ? R"({"file": {"path": "%"}})" : R"({"target": {"path": "%"}})";
  path_field.replace(path_field.find('%'), 1, target);
  return "{\"event_type\": " + std::to_string(type) + ", \"process\": {\"image\": {\"file\": {\"path\": \"" +
         std::string(process) + "\"}}}, \"data\": {\"" + std::string(member) + "\": " + path_field + "}}";
}

std::string EnvEvent(int type, std::string_view name) {
  return "{\"event_type\": " + std::to_string(type) + ", \"process\": {\"image\": {\"file\": {\"path\": \"/bin/bash\"}}}, " +
         "\"data\": {\"" + (type == 10206 ? "process_env_set" : "process_env_unset") + "\": {\"name\": \"" +
         std::string(name) + "\"}}}";
}

std::string NetEvent(std::string_view process, int local, int remote, std::string_view group = "") {
  return "{\"event_type\": 10300, \"process\": {\"image\": {\"file\": {\"path\": \"" + std::string(process) +
         "\"}}, \"group\": {\"name\": \"" + std::string(group) + "\"}}, \"data\": " +
         "{\"network_connection_established\": {\"connection\": {\"local\": {\"port\": " + std::to_string(local) +
         "}, \"remote\": {\"port\": " + std::to_string(remote) + "}}}}}";
}

std::string RenameEvent(std::string_view process, std::string_view source, std::string_view dest) {
  return "{\"event_type\": 10108, \"process\": {\"image\": {\"file\": {\"path\": \"" + std::string(process) +
         "\"}}}, \"data\": {\"file_rename\": {\"source\": {\"path\": \"" + std::string(source) +
         "\"}, \"destination\": {\"file\": {\"path\": \"" + std::string(dest) + "\"}}}}}";
}

TEST(BuiltinFilters, DropsAndKeepsTheListedEvents) {
  struct Case {
    std::string name, json;
    bool dropped;
  };
  const std::string java = "/usr/share/elasticsearch/jdk/bin/java";
  std::vector<Case> cases = {
      {"write of a rotated log", FileEvent(10102, "file_write", "/var/log/auth.log.1", "/usr/bin/x"), true},
      {"open of a log", FileEvent(10100, "file_open", "/var/log/auth.log", "/usr/bin/x"), false},
      {"read of /etc/passwd", FileEvent(10103, "file_read", "/etc/passwd", "/usr/bin/id"), true},
      {"write of /etc/passwd", FileEvent(10102, "file_write", "/etc/passwd", "/usr/bin/id"), false},
      {"close of /etc/hosts", FileEvent(10101, "file_close", "/etc/hosts", "/usr/bin/curl"), true},
      {"resolved closes", FileEvent(10101, "file_close", "/run/systemd/resolve/stub", "/usr/lib/systemd/systemd-resolved"),
       false},
      {"resolved writes", FileEvent(10102, "file_write", "/run/systemd/resolve/stub", "/usr/lib/systemd/systemd-resolved"),
       true},
      {"elastic data", FileEvent(10102, "file_write", "/var/lib/elasticsearch/nodes/0/x", java), true},
      {"elastic settings", FileEvent(10102, "file_write", "/etc/elasticsearch/jvm.options", java), false},
      {"metricsdb of another process", FileEvent(10102, "file_write", "/tmp/metricsdb1", "/usr/bin/python3"), false},
      {"metricsdb of opensearch", FileEvent(10102, "file_write", "/tmp/metricsdb1", "/opt/opensearch/jdk/bin/java"), true},
      {"rename by logrotate", RenameEvent("/usr/bin/logrotate", "/srv/app/app.log", "/srv/app/app.log.1.gz"), true},
      {"rename by sbin logrotate", RenameEvent("/usr/sbin/logrotate", "/srv/app/app.log", "/srv/app/app.log.1.gz"), false},
      {"dpkg-new rename source", RenameEvent("/usr/bin/dpkg", "/etc/x.dpkg-new", "/etc/x"), false},
      {"dpkg-new rename target", RenameEvent("/usr/bin/dpkg", "/etc/x", "/etc/x.dpkg-new"), true},
      {"chrome temp", FileEvent(10102, "file_write", "/tmp/.com.google.Chrome.aB3dE9", "/opt/google/chrome/chrome"), true},
      {"chrome temp too long", FileEvent(10102, "file_write", "/tmp/.com.google.Chrome.aB3dE9x", "/opt/google/chrome/chrome"),
       false},
      {"slack local storage", FileEvent(10102, "file_write",
                                        "/home/u/.var/app/com.slack.Slack/config/Slack/Local Storage/leveldb/000.log",
                                        "/app/extra/slack"), true},
      {"env LC_ALL", EnvEvent(10206, "LC_ALL"), true},
      {"env LANG", EnvEvent(10206, "LANG"), true},
      {"env TZ", EnvEvent(10207, "TZ"), true},
      {"env _", EnvEvent(10206, "_"), true},
      {"env PATH", EnvEvent(10206, "PATH"), false},
      {"env TZX", EnvEvent(10206, "TZX"), false},
      {"haproxy", NetEvent("/usr/sbin/haproxy", 1234, 443), true},
      {"zabbix agent local 10050", NetEvent("/usr/sbin/zabbix_agentd", 10050, 50000), true},
      {"zabbix agent remote 10050", NetEvent("/usr/sbin/zabbix_agentd", 50000, 10050), true},
      {"zabbix agent 443", NetEvent("/usr/sbin/zabbix_agentd", 50000, 443), false},
      {"zabbix group", NetEvent("/usr/bin/curl", 50000, 443, "zabbix"), true},
      {"zabbix-like group", NetEvent("/usr/bin/curl", 50000, 443, "zabbix2"), false},
      {"consul 8301", NetEvent("/usr/bin/consul", 8301, 40000), true},
      {"consul 8500", NetEvent("/usr/bin/consul", 8500, 40000), false},
      {"envoy 9950", NetEvent("/usr/local/bin/envoy", 40000, 9950), true},
      {"firefox dlsym", R"({"event_type": 11000, "process": {"image": {"file": {"path": "/usr/lib/firefox/firefox"}}}})",
       true},
      {"process creation", R"({"event_type": 10200, "process": {"image": {"file": {"path": "/usr/sbin/haproxy"}}},
          "data": {"process_exec": {"target": {"image": {"file": {"path": "/var/log/x.log"}}}}}})", false},
      {"dns query", R"({"event_type": 10301, "process": {"image": {"file": {"path": "/usr/sbin/haproxy"}}}})", false},
  };
  for (const Case& c : cases) {
    Event e = FromJson(c.json);
    EXPECT_EQ(*Builtin().MatchesFirst(NewProtoExtractor(e, Index())), c.dropped) << c.name;
  }
}

TEST(BuiltinFilters, LogrotateExpressionNeedsTheWholeProcessPath) {
  // A rename of a file under /var/log is dropped by the log rule whatever the
  // process; the logrotate rule alone requires ".../bin/logrotate".
  for (auto [process, match] : {std::pair{"/usr/bin/logrotate", true}, std::pair{"/usr/sbin/logrotate", false}}) {
    Event e = FromJson(RenameEvent(process, "/var/log/app.log", "/var/log/app.log.1.gz"));
    EXPECT_EQ(Builtin().EvaluateRoot(42, NewProtoExtractor(e, Index())), match) << process;
    EXPECT_TRUE(*Builtin().MatchesFirst(NewProtoExtractor(e, Index()))) << process;
  }
}

}  // namespace
}  // namespace travik::filters
