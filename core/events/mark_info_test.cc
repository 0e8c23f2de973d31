#include "core/events/mark_info.h"

#include <gtest/gtest.h>

namespace zoral::types::events {
namespace {

class FakeHost : public MarkInfoSource {
 public:
  linux::Process process;
  std::optional<GenericProcessRef> find_process(std::string_view uid) const override {
    if (uid != "known") return std::nullopt;
    return refer_to(process);
  }
  std::optional<File> find_windows_file(std::string_view path) const override {
    if (path != "C:\\a.exe") return std::nullopt;
    File f;
    f.path = "C:\\a.exe";
    return f;
  }
};

template <std::size_t K>
Events raw(std::string_view body) {
  Events e;
  e.v.template emplace<K>();
  std::get<K>(e.v).value = *sz::parse_json(body);
  return e;
}

TEST(MarkInfo, ByKind) {
  FakeHost host;
  host.process.id = 9;
  host.process.cmdline = "sh";
  Events exit_;
  exit_.v.emplace<28>();
  std::get<28>(exit_.v).process_id = 5;
  Events content;
  content.v.emplace<16>();
  std::get<16>(content.v).path = "C:\\a.exe";
  Events checked;
  checked.v.emplace<10>();
  std::get<10>(checked.v).file.path = "C:\\dir\\b.dll";
  struct Case { std::string name; Events payload; int platform; std::string json; };
  for (const Case& c : std::initializer_list<Case>{
           {"network", raw<23>(R"({"connection":{"remote_ip":"1.2.3.4","remote_port":80,"local_ip":"10.0.0.1","local_port":5,"protocol":"tcp"}})"), 1,
            R"([{"network_info":{"application_protocol":"tcp","source":{"ip":"10.0.0.1","port":5},"destination":{"ip":"1.2.3.4","port":80}}}])"},
           {"port opened", raw<24>(R"({"local_port":22,"local_address":"0.0.0.0","protocol":"tcp","address_family":"inet"})"), 1,
            R"([{"network_info":{"transport_protocol":"tcp","source":{"ip":"0.0.0.0","port":22},"address_family":"inet"}}])"},
           {"file checked", checked, 0, R"([{"files_info":{"name":"b.dll","path":"C:\\dir\\b.dll"}}])"},
           {"renamed", raw<14>(R"({"old":{"path":"C:\\x\\old.txt"},"new":"new.txt"})"), 0,
            R"([{"files_info":{"name":"old.txt","path":"C:\\x\\old.txt","new_name":"new.txt"}}])"},
           {"content checked on Windows", content, 0, R"([{"files_info":{"name":"a.exe","path":"C:\\a.exe"}}])"},
           {"content checked on Linux", content, 1, "[]"},
           {"process exit", exit_, 0, R"([{"process_info":{"pid":5}}])"},
           {"registry", raw<38>(R"({"reg":{"key":"HKLM\\Run","value_name":"X","value":"y"}})"), 0,
            R"([{"registry_info":{"name":"X","value":"y","value_type":"0"}}])"},
           {"other kinds", Events{}, 0, "[]"},
       }) {
    EXPECT_EQ(sz::to_json(mark_info(c.payload, c.platform, host)), c.json) << c.name;
  }
}

TEST(MarkInfo, EventAddsTheKnownProcessLast) {
  FakeHost host;
  host.process.id = 9;
  host.process.cmdline = "sh";
  Event e;
  e.e.v.emplace<28>();
  std::get<28>(e.e.v).process_id = 5;
  e.meta.process_unique_id = "known";
  EXPECT_EQ(sz::to_json(mark_info(e, 1, host)), R"([{"process_info":{"pid":5}},{"process_info":{"cmd":"sh","pid":9}}])");
  e.meta.process_unique_id = "unknown";
  EXPECT_EQ(sz::to_json(mark_info(e, 1, host)), R"([{"process_info":{"pid":5}}])");
}

}  // namespace
}  // namespace zoral::types::events
