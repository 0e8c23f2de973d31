#include "server/engine/persistent_state.h"

#include <mutex>

#include <fmt/format.h>

#include "core/logging/log.h"
#include "core/serde/json.h"
#include "core/serde/reader.h"

namespace zoral::server {
namespace {

using serde::Kind;
using serde::Value;

constexpr std::string_view kKeys[] = {"marks", "requests", "ip_addresses", "reports_counter", "solvane_verdicts",
                                      "live_config", "last_queue_dump_at"};

void write_results(std::string& out, const std::vector<StoredResult>& items) {
  out += "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ",";
    serde::write_value(out, items[i].value);
  }
  out += "]";
}

Result<std::vector<StoredResult>> read_results(const Value& v, std::string_view key) {
  if (v.kind != Kind::Array) return Error::msg(fmt::format("invalid type for `{}`: expected a sequence", key));
  std::vector<StoredResult> out;
  out.reserve(v.items.size());
  for (const Value& item : v.items) out.push_back(StoredResult{item});
  return out;
}

Result<std::optional<std::chrono::system_clock::time_point>> read_time(const Value& v) {
  if (v.kind == Kind::Null) return std::optional<std::chrono::system_clock::time_point>{};
  const Value* secs = v.kind == Kind::Object ? v.find("secs_since_epoch") : nullptr;
  const Value* nanos = v.kind == Kind::Object ? v.find("nanos_since_epoch") : nullptr;
  if (v.kind == Kind::Array && v.items.size() == 2) secs = &v.items[0], nanos = &v.items[1];
  if (!secs || !nanos || secs->kind != Kind::U64 || nanos->kind != Kind::U64 || nanos->u >= 1000000000u ||
      secs->u > 9000000000ull) {
    return Error::msg("invalid value for `last_queue_dump_at`: expected struct SystemTime");
  }
  return std::optional(std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(secs->u) +
                                                                      std::chrono::nanoseconds(nanos->u))));
}

bool read_ip_entry(const Value& v, std::map<std::string, std::set<std::string>>& out) {
  if (v.kind != Kind::Object) return false;
  for (const serde::Member& m : v.members) {
    if (m.value.kind != Kind::Array) return false;
    std::set<std::string>& set = out[m.key];
    for (const Value& s : m.value.items) {
      if (s.kind != Kind::String) return false;
      set.insert(s.s);
    }
  }
  return true;
}

}  // namespace

std::string PersistentSharedState::to_json() const {
  std::string out;
  out.reserve(128);
  out += R"({"marks":)";
  write_results(out, marks);
  out += R"(,"requests":)";
  write_results(out, requests);
  out += R"(,"ip_addresses":{)";
  bool first = true;
  for (const auto& [k1, second] : ip_addresses) {
    if (!first) out += ",";
    first = false;
    serde::write_string(out, k1);
    out += ":{";
    bool first2 = true;
    for (const auto& [k2, set] : second) {
      if (!first2) out += ",";
      first2 = false;
      serde::write_string(out, k2);
      out += ":[";
      bool first3 = true;
      for (const std::string& s : set) {
        if (!first3) out += ",";
        first3 = false;
        serde::write_string(out, s);
      }
      out += "]";
    }
    out += "}";
  }
  out += R"(},"reports_counter":)";
  serde::write_u64(out, reports_counter);
  out += R"(,"solvane_verdicts":)";
  write_results(out, solvane_verdicts);
  out += R"(,"live_config":{)";
  first = true;
  for (const auto& [key, value] : live_config) {
    if (!first) out += ",";
    first = false;
    serde::write_string(out, key);
    out += ":";
    value.write_json(out);
  }
  out += R"(},"last_queue_dump_at":)";
  if (!last_queue_dump_at) {
    out += "null";
  } else {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(last_queue_dump_at->time_since_epoch()).count();
    if (ns < 0) {
      // One odd time must not cost the whole dump.
      log::warn("last_queue_dump_at lies before 1970, written as the epoch");
      ns = 0;
    }
    out += fmt::format(R"({{"secs_since_epoch":{},"nanos_since_epoch":{}}})", ns / 1000000000, ns % 1000000000);
  }
  out += "}";
  return out;
}

Result<PersistentSharedState> PersistentSharedState::from_json(std::string_view text,
                                                               std::vector<std::string>* skipped) {
  auto doc = serde::parse_json(text);
  if (!doc) return Error::msg(serde::with_position(doc.error(), text));

  // The seven values by key, or by place in the array form.
  const Value* values[7] = {};
  if (doc->kind == Kind::Array) {
    if (doc->items.size() < 7) {
      return Error::msg(
          serde::text::invalid_length(doc->items.size(), serde::text::with_elements("struct PersistentSharedState", 7)));
    }
    for (size_t i = 0; i < 7 && i < doc->items.size(); ++i) values[i] = &doc->items[i];
  } else if (doc->kind == Kind::Object) {
    for (const serde::Member& m : doc->members) {
      for (size_t i = 0; i < 7; ++i) {
        if (m.key != kKeys[i]) continue;
        if (values[i]) return Error::msg(serde::text::duplicate_field(kKeys[i]));
        values[i] = &m.value;
      }
    }
    for (size_t i = 0; i < 6; ++i) {
      if (!values[i]) return Error::msg(serde::text::missing_field(kKeys[i]));
    }
  } else {
    serde::Ctx ctx(serde::Policy::json_text());
    ctx.invalid_type(*doc, "struct PersistentSharedState");
    return Error::msg(ctx.error.message());
  }

  // A value of the wrong kind costs only its own key, which keeps its default.
  auto note = [&](std::string what) {
    if (skipped) skipped->push_back(std::move(what));
  };
  auto results = [&](const Value& v, std::string_view key, std::vector<StoredResult>& out) {
    auto read = read_results(v, key);
    if (read) out = std::move(read).value();
    else note(read.error().to_string());
  };
  PersistentSharedState s;
  results(*values[0], "marks", s.marks);
  results(*values[1], "requests", s.requests);

  if (values[2]->kind != Kind::Object) {
    note("invalid type for `ip_addresses`: expected a map");
  } else {
    for (const serde::Member& m : values[2]->members) {
      std::map<std::string, std::set<std::string>> entry;
      if (read_ip_entry(m.value, entry)) s.ip_addresses[m.key] = std::move(entry);
      else note("ip_addresses." + m.key);
    }
  }

  if (values[3]->kind == Kind::U64) s.reports_counter = values[3]->u;
  else note("invalid type for `reports_counter`: expected u64");
  results(*values[4], "solvane_verdicts", s.solvane_verdicts);

  if (values[5]->kind != Kind::Object) {
    note("invalid type for `live_config`: expected a map");
  } else {
    for (const serde::Member& m : values[5]->members) {
      std::string why;
      if (auto v = LiveConfigValue::read_json(m.value, why)) s.live_config.insert_or_assign(m.key, std::move(*v));
      else note("live_config." + m.key + ": " + why);
    }
  }

  if (values[6]) {
    auto t = read_time(*values[6]);
    if (t) s.last_queue_dump_at = *t;
    else note(t.error().to_string());
  }
  return s;
}

void IpAddressTable::load(const IpAddressMap& file) {
  for (const auto& [first, second] : file) {
    std::unique_lock table(mu_);
    std::unique_ptr<Entry>& entry = entries_[first];
    if (!entry) entry = std::make_unique<Entry>();
    std::unique_lock forward(entry->forward_mu);
    std::unique_lock reverse(entry->reverse_mu);
    for (const auto& [k, set] : second) {
      entry->forward[k] = std::unordered_set<std::string>(set.begin(), set.end());
      for (const std::string& s : set) entry->reverse[s].insert(k);
    }
  }
}

IpAddressMap IpAddressTable::export_forward() const {
  IpAddressMap out;
  std::shared_lock table(mu_);
  for (const auto& [first, entry] : entries_) {
    std::shared_lock forward(entry->forward_mu);
    auto& second = out[first];
    for (const auto& [k, set] : entry->forward) second[k] = std::set<std::string>(set.begin(), set.end());
  }
  return out;
}

std::set<std::string> IpAddressTable::reverse(const std::string& first, const std::string& text) const {
  std::shared_lock table(mu_);
  auto it = entries_.find(first);
  if (it == entries_.end()) return {};
  std::shared_lock reverse(it->second->reverse_mu);
  auto r = it->second->reverse.find(text);
  if (r == it->second->reverse.end()) return {};
  return {r->second.begin(), r->second.end()};
}

}  // namespace zoral::server
