// Events per second through the agent's event filters, one core, over a mixed
// corpus of process, file and network events.
#include <benchmark/benchmark.h>
#include <google/protobuf/util/json_util.h>
#include <unistd.h>

#include <cstdlib>

#include <string>
#include <vector>

#include "edr/filters/builtin_filters.h"
#include "edr/filters/event_filters.h"
#include "proto/filter/kql.h"
#include "qor/xdr/endpoint/endpoint.pb.h"

namespace {

using qor::xdr::endpoint::Event;

Event FromJson(const std::string& json) {
  Event e;
  if (!google::protobuf::util::JsonStringToMessage(json, &e).ok()) abort();
  return e;
}

std::string Proc(const std::string& path, int pid) {
  return "\"process\": {\"process_id\": " + std::to_string(pid) + ", \"process_uuid\": \"u" + std::to_string(pid) +
         "\", \"cmdline\": \"" + path + " --flag\", \"image\": {\"file\": {\"path\": \"" + path +
         "\"}}, \"group\": {\"name\": \"users\"}}";
}

std::vector<Event> Corpus() {
  const char* procs[] = {"/usr/bin/bash", "/usr/sbin/nginx", "/usr/bin/python3", "/usr/lib/systemd/systemd",
                         "/usr/bin/dockerd", "/usr/share/elasticsearch/jdk/bin/java", "/usr/sbin/rsyslogd",
                         "/usr/bin/curl"};
  const char* paths[] = {"/var/log/syslog", "/etc/passwd", "/home/u/.cache/x/y", "/tmp/build/a.o",
                         "/var/lib/docker/overlay2/abc/merged/etc/hosts", "/srv/data/file.bin",
                         "/var/lib/elasticsearch/nodes/0/index", "/usr/share/locale/de/LC_MESSAGES/x.mo"};
  std::vector<Event> out;
  for (int i = 0; i < 64; ++i) {
    std::string p = Proc(procs[i % 8], 1000 + i);
    std::string target = paths[(i + i / 8) % 8];
    std::string json;
    switch (i % 8) {
      case 0: json = "{\"event_type\": 10200, " + p + ", \"data\": {\"process_exec\": {\"target\": {\"process_uuid\": \"c" +
                     std::to_string(i) + "\", \"image\": {\"file\": {\"path\": \"/usr/bin/ls\"}}}}}}"; break;
      case 1: json = "{\"event_type\": 10102, " + p + ", \"data\": {\"file_write\": {\"target\": {\"path\": \"" + target + "\"}}}}"; break;
      case 2: json = "{\"event_type\": 10103, " + p + ", \"data\": {\"file_read\": {\"target\": {\"path\": \"" + target + "\"}}}}"; break;
      case 3: json = "{\"event_type\": 10100, " + p + ", \"data\": {\"file_open\": {\"file\": {\"path\": \"" + target + "\"}}}}"; break;
      case 4: json = "{\"event_type\": 10101, " + p + ", \"data\": {\"file_close\": {\"target\": {\"path\": \"" + target + "\"}}}}"; break;
      case 5: json = "{\"event_type\": 10108, " + p + ", \"data\": {\"file_rename\": {\"source\": {\"path\": \"" + target +
                     "\"}, \"destination\": {\"file\": {\"path\": \"" + target + ".1\"}}}}}"; break;
      case 6:
      case 7: json = "{\"event_type\": 10300, " + p + ", \"data\": {\"network_connection_established\": {\"connection\": "
                     "{\"local\": {\"address\": \"10.0.0.2\", \"port\": " + std::to_string(40000 + i) +
                     "}, \"remote\": {\"address\": \"10.0.0.9\", \"port\": " + std::to_string(i % 2 ? 443 : 10050) + "}}}}}"; break;
    }
    out.push_back(FromJson(json));
  }
  return out;
}

// A server filter of 50 expressions that ordinary events all satisfy, so
// every expression is evaluated for every event.
std::string ServerFilter50() {
  std::string text =
      "#!alias: @AnyPath=data.file_read.target.path,data.file_write.target.path,data.file_open.file.path,"
      "data.file_close.target.path,data.file_rename.source.path\n";
  for (int i = 0; i < 50; ++i) {
    switch (i % 5) {
      case 0: text += "NOT process.image.file.path: */opt/vendor" + std::to_string(i) + "/*;\n"; break;
      case 1: text += "NOT @AnyPath: /mnt/scratch" + std::to_string(i) + "/*;\n"; break;
      case 2: text += "event_type:[10000 TO 20000] OR process.cmdline:*secret" + std::to_string(i) + "*;\n"; break;
      case 3: text += "NOT (event_type:10300 AND data.network_connection_established.connection.remote.port:" +
                      std::to_string(60000 + i) + ");\n"; break;
      case 4: text += "NOT process.group.name:nobody" + std::to_string(i) + ";\n"; break;
    }
  }
  return text;
}

const std::vector<Event>& TheCorpus() {
  static const auto* c = new std::vector<Event>(Corpus());
  return *c;
}

void BM_BuiltinNegativeFilters(benchmark::State& state) {
  auto m = filter::kql::compile(travik::filters::builtinNegativeFilters);
  filter::kql::PrebuiltAccessCacher index;
  index.Build(Event::default_instance());
  const auto& corpus = TheCorpus();
  size_t i = 0, dropped = 0;
  for (auto _ : state) {
    const Event& e = corpus[i++ % corpus.size()];
    dropped += *m->MatchesFirst(filter::kql::NewProtoExtractor(e, index));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["dropped_share"] = static_cast<double>(dropped) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BuiltinNegativeFilters);

void BM_ServerFilter50(benchmark::State& state) {
  auto m = filter::kql::compile(ServerFilter50());
  if (!m || m->RootConditionsCount() != 50) abort();
  filter::kql::PrebuiltAccessCacher index;
  index.Build(Event::default_instance());
  const auto& corpus = TheCorpus();
  size_t i = 0, passed = 0;
  for (auto _ : state) {
    const Event& e = corpus[i++ % corpus.size()];
    passed += *m->MatchesAll(filter::kql::NewProtoExtractor(e, index));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["passed_share"] = static_cast<double>(passed) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ServerFilter50);

class QuietHost : public travik::filters::FilterHost {
 public:
  int64_t OwnProcessId() const override { return 1; }
  bool FiltersDebug() const override { return false; }
  bool EventsDebug() const override { return false; }
  void PrintEventWithFilter(const google::protobuf::Message&, travik::filters::EventProcessingResult,
                            std::string_view) override {}
};

// The whole acceptance step: built-in negative set plus the 50-expression
// server filter, as the agent runs it per event.
void BM_OnEvent(benchmark::State& state) {
  QuietHost host;
  travik::filters::EventFilters filters(Event::default_instance(), host);
  if (!filters.LoadFilterBuiltinExpressions(travik::filters::builtinNegativeFilters, 0).ok()) abort();
  char path[] = "/tmp/filter_bench_XXXXXX";
  int fd = mkstemp(path);
  std::string text = ServerFilter50();
  if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) abort();
  close(fd);
  if (!filters.reloadExternalFilter(path).ok()) abort();
  unlink(path);
  const auto& corpus = TheCorpus();
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(filters.OnEvent(corpus[i++ % corpus.size()]));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_OnEvent);

}  // namespace
