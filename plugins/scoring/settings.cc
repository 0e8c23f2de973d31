#include "plugins/scoring/settings.h"

#include <mutex>
#include <shared_mutex>

#include "core/settings/record.h"

namespace zoral::plugins::scoring {
namespace {

struct RequiredSettings {
  static constexpr std::string_view kRecordName = "Settings";
  float threshold = 0;
  template <class Self, class V>
  static void fields(Self& s, V& v) {
    v("threshold", s.threshold);
  }
};

struct OptionalSettings {
  static constexpr std::string_view kRecordName = "Settings";
  std::optional<float> threshold;
  template <class Self, class V>
  static void fields(Self& s, V& v) {
    v("threshold", s.threshold);
  }
};

template <class T>
struct Store {
  mutable std::shared_mutex mu;
  T value;
  T get() const {
    std::shared_lock lock(mu);
    return value;
  }
  void set(T v) {
    std::unique_lock lock(mu);
    value = v;
  }
};

Store<float>& simple_store() {
  static Store<float> store{{}, kSimpleDefaultThreshold};
  return store;
}

Store<std::optional<float>>& user_sigma_store() {
  static Store<std::optional<float>> store{{}, kUserSigmaDefaultThreshold};
  return store;
}

}  // namespace

settings::Value to_settings_value(const serde::Value& v) {
  switch (v.kind) {
    case serde::Kind::Null: return settings::Value();
    case serde::Kind::Bool: return settings::Value(v.b);
    case serde::Kind::U64: return settings::Value(v.u);
    case serde::Kind::I64: return settings::Value(v.i);
    case serde::Kind::F64: return settings::Value(v.f);
    case serde::Kind::String: return settings::Value(v.s);
    case serde::Kind::Array: {
      settings::Array items;
      items.reserve(v.items.size());
      for (const auto& item : v.items) items.push_back(to_settings_value(item));
      return settings::Value(std::move(items));
    }
    case serde::Kind::Object: {
      settings::Table table;
      table.reserve(v.members.size());
      for (const auto& m : v.members) table.emplace_back(m.key, to_settings_value(m.value));
      return settings::Value(std::move(table));
    }
  }
  return settings::Value();
}

Result<std::optional<float>> read_threshold(const serde::Value& value, bool required) {
  const settings::Value tree = to_settings_value(value);
  if (required) {
    auto r = settings::read_record<RequiredSettings>(tree);
    if (!r) return std::move(r).error();
    return std::optional<float>(r->threshold);
  }
  auto r = settings::read_record<OptionalSettings>(tree);
  if (!r) return std::move(r).error();
  return r->threshold;
}

float simple_threshold() { return simple_store().get(); }
void set_simple_threshold(float threshold) { simple_store().set(threshold); }
std::optional<float> user_sigma_threshold() { return user_sigma_store().get(); }
void set_user_sigma_threshold(std::optional<float> threshold) { user_sigma_store().set(threshold); }

}  // namespace zoral::plugins::scoring
