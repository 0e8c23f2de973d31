#include "core/logging/dispatcher.h"

#include <atomic>
#include <mutex>

#include "core/logging/format.h"
#include "core/logging/log.h"

namespace zoral::logging {
namespace {

std::atomic<const Dispatcher*> g_dispatcher{nullptr};
thread_local std::vector<SpanData> t_spans;

std::mutex& writers_lock() {
  static std::mutex m;
  return m;
}
std::vector<std::weak_ptr<NonBlockingWriter>>& writers() {
  static std::vector<std::weak_ptr<NonBlockingWriter>> w;
  return w;
}

}  // namespace

void Layer::on_event(const Event& event, std::chrono::system_clock::time_point now) const {
  if (!passes(event.level, threshold_)) return;
  std::string out;
  switch (format_) {
    case Format::Text: out = format_text_line(event, now); break;
    case Format::Json: out = format_json_record(event, now); break;
    case Format::Journal: out = format_journal(event); break;
  }
  if (!out.empty()) writer_->write(std::move(out));
}

bool install_dispatcher(std::unique_ptr<Dispatcher> dispatcher) {
  const Dispatcher* expected = nullptr;
  // Installed for the life of the process: events may arrive from any thread until exit.
  if (!g_dispatcher.compare_exchange_strong(expected, dispatcher.get())) return false;
  dispatcher.release();
  return true;
}

const Dispatcher* current_dispatcher() { return g_dispatcher.load(std::memory_order_acquire); }

void dispatch(Event& event) {
  const Dispatcher* d = current_dispatcher();
  if (d == nullptr || !passes(event.level, d->max)) return;
  if (event.spans == nullptr) event.spans = &t_spans;
  auto now = std::chrono::system_clock::now();
  for (const Layer& layer : d->layers) layer.on_event(event, now);
}

void register_writer(const std::shared_ptr<NonBlockingWriter>& writer) {
  std::lock_guard lock(writers_lock());
  writers().push_back(writer);
}

void flush_all(std::chrono::milliseconds timeout) {
  std::vector<std::shared_ptr<NonBlockingWriter>> live;
  {
    std::lock_guard lock(writers_lock());
    for (const auto& w : writers()) {
      if (auto p = w.lock()) live.push_back(std::move(p));
    }
  }
  for (const auto& w : live) w->flush(timeout);
}

}  // namespace zoral::logging

namespace zoral::log {

bool enabled(Level level) {
  const logging::Dispatcher* d = logging::current_dispatcher();
  return d != nullptr && logging::passes(level, d->max);
}

std::string module_path_of(std::string_view file) {
  size_t slash = file.rfind('/');
  std::string_view name = slash == std::string_view::npos ? file : file.substr(slash + 1);
  std::string_view dir;
  if (slash != std::string_view::npos) {
    std::string_view head = file.substr(0, slash);
    size_t prev = head.rfind('/');
    dir = prev == std::string_view::npos ? head : head.substr(prev + 1);
  }
  size_t dot = name.find('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  if (dir.empty()) return std::string(name);
  return std::string(dir) + "::" + std::string(name);
}

void event(Level level, std::string message, std::vector<Field> fields, std::source_location where,
           std::string_view target) {
  if (!enabled(level)) return;
  std::string module = module_path_of(where.file_name());
  logging::Event e;
  e.level = level;
  e.target = target.empty() ? std::string_view(module) : target;
  e.module_path = module;
  e.file = where.file_name();
  e.line = where.line();
  e.fields.reserve(fields.size() + 1);
  e.fields.push_back(Field{"message", std::move(message), true});
  for (auto& f : fields) e.fields.push_back(std::move(f));
  logging::dispatch(e);
}

Span::Span(std::string name, std::vector<Field> fields) {
  logging::t_spans.push_back(logging::SpanData{std::move(name), std::move(fields)});
}

Span::~Span() { logging::t_spans.pop_back(); }

}  // namespace zoral::log
