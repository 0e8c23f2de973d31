#include "edr/plugins/bpf/event_channel.h"

#include <bpf/libbpf.h>
#include <fmt/format.h>
#include <linux/perf_event.h>

#include <algorithm>

#include "edr/core/log.h"
#include "edr/plugins/bpf/include/qor_records.h"
#include "edr/plugins/bpf/record_view.h"

namespace travik::bpf {
using namespace ::travik::log;

std::atomic<uint64_t> MonotonicTimeBase{0};

namespace {
std::atomic<EventTimeChecker*> g_time_checker{nullptr};
}

void SetTimeChecker(EventTimeChecker* checker) { g_time_checker.store(checker); }

uint64_t RawBPFEvent::GetCreateTime() const {
  return MonotonicTimeBase.load() + RecordView(bytes).Get<uint64_t>(offsetof(qor_event_header, ctime));
}

std::string EventTypeConstantName(uint32_t type) {
  switch (type) {
    case EVENT_TYPE_PROCESS_EXEC: return "EVENT_TYPE_PROCESS_EXEC";
    case EVENT_TYPE_PROCESS_FORK: return "EVENT_TYPE_PROCESS_FORK";
    case EVENT_TYPE_PROCESS_EXIT: return "EVENT_TYPE_PROCESS_EXIT";
    case EVENT_TYPE_PROCESS_CREDS_CHANGED: return "EVENT_TYPE_PROCESS_CREDS_CHANGED";
    case EVENT_TYPE_PROCESS_MMAP: return "EVENT_TYPE_PROCESS_MMAP";
    case EVENT_TYPE_PROCESS_MPROTECT: return "EVENT_TYPE_PROCESS_MPROTECT";
    case EVENT_TYPE_FILE_READ: return "EVENT_TYPE_FILE_READ";
    case EVENT_TYPE_FILE_WRITE: return "EVENT_TYPE_FILE_WRITE";
    case EVENT_TYPE_FILE_CREATE: return "EVENT_TYPE_FILE_CREATE";
    case EVENT_TYPE_FILE_REMOVE: return "EVENT_TYPE_FILE_REMOVE";
    case EVENT_TYPE_FILE_RENAME: return "EVENT_TYPE_FILE_RENAME";
    case EVENT_TYPE_FILE_CHMOD: return "EVENT_TYPE_FILE_CHMOD";
    case EVENT_TYPE_FILE_CHOWN: return "EVENT_TYPE_FILE_CHOWN";
    case EVENT_TYPE_FILE_OPEN: return "EVENT_TYPE_FILE_OPEN";
    case EVENT_TYPE_FILE_CLOSE: return "EVENT_TYPE_FILE_CLOSE";
    case EVENT_TYPE_UPROBE_SERVICE: return "EVENT_TYPE_UPROBE_SERVICE";
    case EVENT_TYPE_UPROBE_DLSYM: return "EVENT_TYPE_UPROBE_DLSYM";
    case EVENT_TYPE_UPROBE_SETENV: return "EVENT_TYPE_UPROBE_SETENV";
    case EVENT_TYPE_UPROBE_PUTENV: return "EVENT_TYPE_UPROBE_PUTENV";
    case EVENT_TYPE_NET_GENERIC: return "EVENT_TYPE_NET_GENERIC";
    case EVENT_TYPE_NET_SEND: return "EVENT_TYPE_NET_SEND";
    case EVENT_TYPE_NET_RECV: return "EVENT_TYPE_NET_RECV";
    case EVENT_TYPE_NET_CONN_IN: return "EVENT_TYPE_NET_CONN_IN";
    case EVENT_TYPE_NET_CONN_OUT: return "EVENT_TYPE_NET_CONN_OUT";
    case EVENT_TYPE_NET_DNS: return "EVENT_TYPE_NET_DNS";
    case EVENT_TYPE_NET_LISTEN: return "EVENT_TYPE_NET_LISTEN";
    case EVENT_TYPE_NET_SERVICE: return "EVENT_TYPE_NET_SERVICE";
    case EVENT_TYPE_AUDIT_NETLINK_MSG: return "EVENT_TYPE_AUDIT_NETLINK_MSG";
    default: return "";
  }
}

std::string RawBPFEvent::GetDescription() const {
  RecordView r(bytes);
  uint32_t type = r.Get<uint32_t>(offsetof(qor_event_header, type));
  int32_t tgid = r.Get<int32_t>(offsetof(qor_event_header, task.tgid));
  if (type == EVENT_TYPE_PROCESS_EXEC) {
    uint32_t argc = r.Get<uint32_t>(offsetof(qor_exec_event, args.argv_size));
    std::string cli(r.Bytes(offsetof(qor_exec_event, args.argv), std::min<uint32_t>(argc, QOR_ARGS_LEN)));
    for (char& c : cli)
      if (c == '\0') c = ' ';
    return fmt::format("EVENT_TYPE_PROCESS_EXEC(pid={}, process {})", tgid, cli);
  }
  if (type == EVENT_TYPE_PROCESS_FORK) {
    return fmt::format("EVENT_TYPE_PROCESS_FORK(pid={}, tgid_child={}, pid_child={})", tgid, r.Get<int32_t>(212),
                       r.Get<int32_t>(208));
  }
  return fmt::format("{}(pid={})", EventTypeConstantName(type), tgid);
}

EventChannel::~EventChannel() { Close(); }

int EventChannel::OnEvent(void* ctx, int, perf_event_header* event) {
  auto* ch = static_cast<EventChannel*>(ctx);
  if (event->type == PERF_RECORD_SAMPLE) {
    struct Sample {
      perf_event_header header;
      uint32_t size;
      char data[];
    };
    const auto* s = reinterpret_cast<const Sample*>(event);
    // A raw sample never claims more than its record holds.
    if (event->size < sizeof(Sample) || s->size > event->size - sizeof(Sample)) return LIBBPF_PERF_EVENT_CONT;
    ch->received_.fetch_add(1, std::memory_order_relaxed);
    ch->on_record_(std::string_view(s->data, s->size));
  } else if (event->type == PERF_RECORD_LOST) {
    struct Lost {
      perf_event_header header;
      uint64_t id;
      uint64_t lost;
    };
    const auto* l = reinterpret_cast<const Lost*>(event);
    ch->lost_.fetch_add(l->lost);
    if (ch->on_lost_) ch->on_lost_(l->lost);
  }
  return LIBBPF_PERF_EVENT_CONT;
}

// The kernel wakes the reader only after `wakeup_bytes` of records (or at
// every record when 0): a wake-up per record costs the producing task an
// interrupt and the reader a context switch, which under a burst of short
// processes costs more than the probes themselves. Records below the mark
// are read when the poll times out.
Result<std::unique_ptr<EventChannel>> EventChannel::NewPerfChannel(bpf_object* module, const std::string& name,
                                                                    size_t pages, RecordFn on_record, LostFn on_lost,
                                                                    size_t wakeup_bytes) {
  bpf_map* map = bpf_object__find_map_by_name(module, name.c_str());
  if (!map) return Error("map " + name + " not found");
  std::unique_ptr<EventChannel> ch(new EventChannel());
  ch->name_ = name;
  ch->on_record_ = std::move(on_record);
  ch->on_lost_ = std::move(on_lost);
  perf_event_attr attr{};
  attr.size = sizeof(attr);
  attr.type = PERF_TYPE_SOFTWARE;
  attr.config = PERF_COUNT_SW_BPF_OUTPUT;
  attr.sample_type = PERF_SAMPLE_RAW;
  attr.sample_period = 1;
  if (wakeup_bytes > 0) {
    attr.watermark = 1;
    attr.wakeup_watermark = static_cast<uint32_t>(std::min(wakeup_bytes, pages * 4096 / 2));
  } else {
    attr.wakeup_events = 1;
  }
  ch->batched_ = wakeup_bytes > 0;
  ch->pb_ = perf_buffer__new_raw(
      bpf_map__fd(map), pages, &attr,
      [](void* ctx, int cpu, perf_event_header* e) { return static_cast<bpf_perf_event_ret>(OnEvent(ctx, cpu, e)); },
      ch.get(), nullptr);
  if (!ch->pb_) return ErrnoError("perf buffer " + name, errno);
  return ch;
}

Result<std::unique_ptr<EventChannel>> EventChannel::NewEventChannel(bpf_object* module, const std::string& name,
                                                                     size_t pages, int priority, Pool* pool,
                                                                     ProcessEventCallback callback) {
  auto handle = std::make_shared<ProcessEventCallback>(std::move(callback));
  auto on_lost = [name, priority](uint64_t n) { Debug("Channel {} (priority {}) lost {} events", name, priority, n); };
  auto on_record = [name, pool, handle](std::string_view data) {
    uint64_t magic = RecordView(data).Get<uint64_t>(0);
    if (magic != QOR_BPF_MAGIC) {
      Err("Received corrupted BPF event from channel {}, magic: {:04X}", name, magic);
      return;
    }
    RawBPFEvent event{std::string(data)};
    if (auto* tk = g_time_checker.load()) tk->CheckEventTime(event);
    pool->Push(std::make_unique<TimestampedRawEbpfEvent>(std::move(event), handle));
  };
  auto ch = NewPerfChannel(module, name, pages, std::move(on_record), std::move(on_lost), pages * 4096 / 8);
  if (!ch) return ch;
  (*ch)->priority_ = priority;
  return ch;
}

void EventChannel::Start(int timeout_ms) {
  if (reader_.joinable() || !pb_) return;
  reader_ = std::jthread([this, timeout_ms](std::stop_token stop) {
    while (!stop.stop_requested()) {
      int n = perf_buffer__poll(pb_, timeout_ms);
      if (n < 0 && n != -EINTR) break;
      // Records below the wake-up mark: read them at each quiet timeout.
      if (n == 0 && batched_) perf_buffer__consume(pb_);
    }
  });
}

void EventChannel::Close() {
  if (reader_.joinable()) {
    reader_.request_stop();
    reader_.join();
  }
  if (pb_) {
    perf_buffer__free(pb_);
    pb_ = nullptr;
  }
}

}  // namespace travik::bpf
