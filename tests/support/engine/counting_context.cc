#include "tests/support/engine/counting_context.h"

#include <fmt/format.h>

#include "core/serde/json.h"

namespace zoral::server {
namespace {

using serde::Kind;
using serde::Value;

class CountingContext : public HostContext {
 public:
  CountingContext(HostPlatformType p, std::string schema) : platform_(p), schema_(std::move(schema)) {}

  HostPlatformType platform() const override { return platform_; }
  std::string schema_version() const override { return schema_; }
  void set_processed_at(std::chrono::system_clock::time_point t) override { processed_at_ = t; }

  Result<std::optional<ProcessOutput>> process(const Batch& batch, const ProcessOptions&) override {
    uint64_t events = batch.count_events();
    ++batches_;
    events_ += events;
    ProcessOutput out;
    out.external_events = events;
    return std::optional<ProcessOutput>(std::move(out));
  }

  std::string to_json() const override {
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(processed_at_.time_since_epoch()).count();
    std::string out = fmt::format(R"({{"inner":{{"platform":{},"batches":{},"events":{}}},)",
                                  static_cast<int>(platform_), batches_, events_);
    out += R"("plugins":{"helpers":{"plugins":{}},"monitors":{"plugins":{}},"signatures":{"plugins":{}},)"
           R"("scoring":{"plugins":{}},"reporting":{"plugins":{}}},"schema_version":)";
    serde::write_string(out, schema_);
    out += fmt::format(R"(,"processed_at":{{"secs_since_epoch":{},"nanos_since_epoch":0}}}})", secs < 0 ? 0 : secs);
    return out;
  }

  // It holds none of a real context's parts, so they all measure 0.
  std::optional<ContextSizes> sizes() const override {
    ContextSizes z;
    z.total = sizeof(*this) + schema_.capacity();
    if (platform_ == HostPlatformType::Windows) z.files = z.msi = z.registry = z.services = z.groups = 0;
    return z;
  }

  uint64_t batches_ = 0;
  uint64_t events_ = 0;

 private:
  HostPlatformType platform_;
  std::string schema_;
  std::chrono::system_clock::time_point processed_at_{};
};

// The required member `key` of an object, once.
Result<const Value*> member(const Value& object, std::string_view key) {
  const Value* found = nullptr;
  for (const serde::Member& m : object.members) {
    if (m.key != key) continue;
    if (found) return Error::msg(serde::text::duplicate_field(key));
    found = &m.value;
  }
  if (!found) return Error::msg(serde::text::missing_field(key));
  return found;
}

class CountingFactory : public HostContextFactory {
 public:
  std::unique_ptr<HostContext> make_default(HostPlatformType p) const override {
    return std::make_unique<CountingContext>(p, std::string(kSchemaVersion));
  }

  Result<std::unique_ptr<HostContext>> load(std::string_view text) const override {
    auto doc = serde::parse_json(text);
    if (!doc) return Error::msg(serde::with_position(doc.error(), text));
    if (doc->kind != Kind::Object) return Error::msg("invalid type: expected struct HostContextHelper");
    auto inner = member(*doc, "inner");
    if (!inner) return std::move(inner).error();
    auto plugins = member(*doc, "plugins");
    if (!plugins) return std::move(plugins).error();
    auto schema = member(*doc, "schema_version");
    if (!schema) return std::move(schema).error();
    if ((*schema)->kind != Kind::String) return Error::msg("invalid type: expected a string for `schema_version`");
    if ((*inner)->kind != Kind::Object) return Error::msg("invalid type: expected an object for `inner`");
    auto platform = member(**inner, "platform");
    if (!platform) return std::move(platform).error();
    if ((*platform)->kind != Kind::U64 || (*platform)->u > 2) return Error::msg("invalid value for `platform`");
    auto ctx = std::make_unique<CountingContext>(static_cast<HostPlatformType>((*platform)->u), (*schema)->s);
    if (const Value* b = (*inner)->find("batches"); b && b->kind == Kind::U64) ctx->batches_ = b->u;
    if (const Value* e = (*inner)->find("events"); e && e->kind == Kind::U64) ctx->events_ = e->u;
    return std::unique_ptr<HostContext>(std::move(ctx));
  }
};

}  // namespace

std::shared_ptr<const HostContextFactory> make_counting_context_factory() {
  return std::make_shared<CountingFactory>();
}

}  // namespace zoral::server
