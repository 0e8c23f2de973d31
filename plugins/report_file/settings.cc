#include "plugins/report_file/settings.h"

#include <mutex>
#include <utility>

namespace zoral::plugins::report_file {
namespace {

// The section arrives as a JSON tree; the settings reader works on the settings tree.
settings::Value to_settings_value(const serde::Value& v) {
  switch (v.kind) {
    case serde::Kind::Null: return {};
    case serde::Kind::Bool: return settings::Value(v.b);
    case serde::Kind::U64: return settings::Value(v.u);
    case serde::Kind::I64: return settings::Value(v.i);
    case serde::Kind::F64: return settings::Value(v.f);
    case serde::Kind::String: return settings::Value(v.s);
    case serde::Kind::Array: {
      settings::Array items;
      items.reserve(v.items.size());
      for (const serde::Value& item : v.items) items.push_back(to_settings_value(item));
      return settings::Value(std::move(items));
    }
    case serde::Kind::Object: {
      settings::Table table;  // duplicates kept, so the reader can refuse them
      table.reserve(v.members.size());
      for (const serde::Member& m : v.members) table.emplace_back(m.key, to_settings_value(m.value));
      return settings::Value(std::move(table));
    }
  }
  return {};
}

}  // namespace

Result<Settings> read_settings(const serde::Value& section) {
  return settings::read_record<Settings>(to_settings_value(section));
}

SettingsStore& SettingsStore::instance() {
  static SettingsStore store;
  return store;
}

void SettingsStore::replace(Settings settings) {
  std::unique_lock lock(mutex_);
  settings_ = std::move(settings);
}

Settings SettingsStore::copy() const {
  std::shared_lock lock(mutex_);
  return settings_;
}

}  // namespace zoral::plugins::report_file
