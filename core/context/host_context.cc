#include "core/context/host_context.h"

#include <fmt/format.h>

#include "core/logging/log.h"

namespace zoral::context {

namespace {

constexpr std::string_view kTables[] = {"helpers", "monitors", "signatures", "scoring", "reporting"};
constexpr std::string_view kPluginsTarget = "zoral::plugins";

// Visits the five tables in their fixed order with the table's name.
template <class P, class Fn>
void each_table(P& p, Fn&& fn) {
  fn(std::string_view("helpers"), p.helpers);
  fn(std::string_view("monitors"), p.monitors);
  fn(std::string_view("signatures"), p.signatures);
  fn(std::string_view("scoring"), p.scoring);
  fn(std::string_view("reporting"), p.reporting);
}

template <class Table>
std::uint64_t table_size(const Table& t) {
  std::uint64_t n = sizeof(Table);
  for (const auto& [name, plugin] : t) n += sizeof(plugin) + plugin->deep_size_of();
  return n;
}

template <class C>
void measure_posix(const C& c, std::unordered_map<std::string, std::uint64_t>& out) {
  auto one = [&](const char* key, const auto& part) {
    sz::SizeCtx ctx;  // a fresh record of shared values per figure
    using T = std::remove_cvref_t<decltype(part)>;
    out[key] = sizeof(T) + sz::Codec<T>::children(part, ctx);
  };
  one("delayed", c.delayed);
  one("domains", c.domains);
  one("solvane", c.solvane);
  out["info"] = 2 * sizeof(Info);  // its texts are not counted
  one("marks", c.marks);
  out["processes"] = c.processes.memory_size();
  one("requests", c.requests.value);
}

void measure_windows(const WindowsHostContext& c, std::unordered_map<std::string, std::uint64_t>& out) {
  auto one = [&](const char* key, const auto& part) {
    sz::SizeCtx ctx;
    using T = std::remove_cvref_t<decltype(part)>;
    out[key] = sizeof(T) + sz::Codec<T>::children(part, ctx);
  };
  one("delayed", c.delayed);
  one("domains", c.domains);
  one("solvane", c.solvane);
  one("files", c.files);
  out["info"] = 2 * sizeof(windows::Info);  // its texts are not counted
  one("marks", c.marks);
  out["msi"] = sizeof(windows::Msi) + (c.msi.blocked_process ? c.msi.blocked_process->capacity() : 0);
  one("processes", c.processes);
  one("requests", c.requests.value);
  one("registry", c.registry);
  one("services", c.services);
  one("groups", c.groups);
}

void write_plugins(const PluginsContext& p, std::string& out) {
  out += '{';
  bool first = true;
  if (!p.disabled_signatures.empty()) {
    out += "\"disabled_signatures\":";
    sz::Codec<std::vector<std::string>>::write(p.disabled_signatures, out);
    first = false;
  }
  each_table(p, [&](std::string_view name, const auto& t) {
    if (!first) out += ',';
    first = false;
    sz::write_string(out, name);
    out += ':';
    if (t.empty()) {
      out += "{}";
      return;
    }
    out += "{\"plugins\":{";
    bool f = true;
    for (const auto& [pname, plugin] : t) {
      if (!f) out += ',';
      f = false;
      sz::write_string(out, pname);
      out += ':';
      sz::write_value(out, plugin->serialize_erased());  // null for a plugin without state
    }
    out += "}}";
  });
  out += '}';
}

// A plugin's state schema may bring named schemas of its own under "definitions": they join the
// document's, so its references resolve there. A name the document already holds keeps its schema.
sz::Value adopt_definitions(sz::Value schema, sz::SchemaGenerator& g) {
  if (schema.kind != sz::Kind::Object) return schema;
  std::vector<sz::Member> kept;
  for (sz::Member& m : schema.members) {
    if (m.key == "definitions" && m.value.kind == sz::Kind::Object) {
      for (sz::Member& d : m.value.members) g.definitions().try_emplace(d.key, std::move(d.value));
      continue;
    }
    kept.push_back(std::move(m));
  }
  schema.members = std::move(kept);
  return schema;
}

template <class Table>
void load_table_states(Table& table, std::map<std::string, sz::Value>& stored) {
  for (const auto& [name, plugin] : table) {
    auto it = stored.find(name);
    if (it == stored.end()) continue;
    sz::Value value = std::move(it->second);
    stored.erase(it);
    if (value.kind == sz::Kind::Null) continue;
    if (auto r = plugin->load_state(std::move(value)); !r && log::enabled(log::Level::Error)) {
      log::event(log::Level::Error, fmt::format("Error while loading plugin: {}: {}", name, r.error().to_string()), {},
                 std::source_location::current(), kPluginsTarget);
    }
  }
  stored.clear();  // states of plugins this context no longer has
}

}  // namespace

HostContext::HostContext() = default;
HostContext::HostContext(HostContext&& o) = default;
HostContext& HostContext::operator=(HostContext&& o) = default;
HostContext::~HostContext() = default;

void PluginsContext::update(types::SystemTime now) {
  each_table(*this, [&](std::string_view, auto& t) {
    for (const auto& [name, plugin] : t) plugin->update(now);
  });
}

void PluginsContext::set_settings(const PluginsSettingsView& settings) {
  each_table(*this, [&](std::string_view table, auto& t) {
    auto map = settings.find(std::string(table));
    if (map == settings.end() || map->second.empty()) return;
    for (const auto& [name, plugin] : t) {
      auto entry = map->second.find(name);
      if (entry == map->second.end()) continue;
      if (auto r = plugin->set_settings(entry->second); !r && log::enabled(log::Level::Warn))
        log::event(log::Level::Warn, r.error().to_string(), {}, std::source_location::current(), kPluginsTarget);
    }
  });
}

void PluginsContext::load_states(StoredPluginStates stored) {
  each_table(*this, [&](std::string_view table, auto& t) {
    auto it = stored.find(std::string(table));
    if (it != stored.end()) load_table_states(t, it->second);
  });
}

HostContextSizes HostContextSizes::new_(const HostContext& context) {
  HostContextSizes s;
  if (const auto* l = context.generic().linux_part()) measure_posix(*l, s.inner);
  else if (const auto* m = context.generic().macos_part()) measure_posix(*m, s.inner);
  else if (const auto* w = context.generic().windows_part()) measure_windows(*w, s.inner);
  {
    sz::SizeCtx ctx;
    s.plugins["disabled_signatures"] =
        sizeof(std::vector<std::string>) + sz::Codec<std::vector<std::string>>::children(context.plugins.disabled_signatures, ctx);
  }
  each_table(context.plugins, [&](std::string_view name, const auto& t) {
    s.plugins[std::string(name)] = table_size(t);
    auto& inner = s.plugins_inner[std::string(name)];
    for (const auto& [pname, plugin] : t) inner[pname] = plugin->deep_size_of();
  });
  return s;
}

HostContext HostContext::default_for_platform(HostPlatformType platform) {
  HostContext c;
  c.inner.value = GenericHostContext::default_for_platform(platform);
  return c;
}

Result<HostContext> HostContext::from_json(std::string_view text) {
  auto doc = sz::parse_json(text);
  if (!doc) return Error::msg(sz::with_position(doc.error(), text));
  if (doc->kind != sz::Kind::Object) return Error::msg("invalid type: expected struct HostContextHelper");
  const sz::Value* inner = doc->find("inner");
  const sz::Value* plugins = doc->find("plugins");
  const sz::Value* schema = doc->find("schema_version");
  if (!plugins) return Error::msg(sz::text::missing_field("plugins"));
  if (!inner) return Error::msg(sz::text::missing_field("inner"));
  if (!schema) return Error::msg(sz::text::missing_field("schema_version"));
  HostContext c;
  sz::Ctx ctx(sz::Policy::json_text(), text);
  if (!sz::Codec<InnerHostContextEnum>::read(*inner, c.inner, ctx)) return Error::msg(sz::with_position(ctx.error, text));
  if (schema->kind != sz::Kind::String) return Error::msg("invalid type: expected a string for `schema_version`");
  c.schema_version = schema->s;
  if (plugins->kind != sz::Kind::Object) return Error::msg("invalid type: expected struct PluginsContextHelper");
  for (std::string_view table : kTables) {
    const sz::Value* t = plugins->find(table);
    const sz::Value* stored = t && t->kind == sz::Kind::Object ? t->find("plugins") : nullptr;
    auto& out = c.stored_plugins[std::string(table)];
    if (stored && stored->kind == sz::Kind::Object)
      for (const sz::Member& m : stored->members) out[m.key] = m.value;
  }
  return c;
}

void HostContext::update(types::SystemTime now) {
  generic().update(now);
  plugins.update(now);
  if (!created_at) created_at = now;
}

void HostContext::restore_plugin_states() { plugins.load_states(std::exchange(stored_plugins, {})); }

void HostContext::on_before_dump() { sizes = HostContextSizes::new_(*this); }

std::vector<std::pair<std::string, std::vector<std::string>>> HostContext::mitre_support() const {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  for (const auto& [name, sig] : plugins.signatures) out.emplace_back(name, sig->mitre({}));
  return out;
}

sz::Value HostContext::root_json_schema() const {
  sz::SchemaGenerator g;
  sz::Value props = sz::Value::object();
  props.set("inner", g.subschema_for<InnerHostContextEnum>());
  sz::Value plugin_props = sz::Value::object();
  sz::Value plugin_required = sz::Value::array();
  each_table(plugins, [&](std::string_view name, const auto& t) {
    sz::Value table = sz::type_schema("object");
    sz::Value tp = sz::Value::object(), tr = sz::Value::array();
    for (const auto& [pname, plugin] : t) {
      if (auto s = plugin->state_schema()) {
        tp.set(pname, adopt_definitions(std::move(*s), g));
        tr.push(sz::Value::string(pname));
      }
    }
    if (!tr.items.empty()) {
      table.set("required", std::move(tr));
      table.set("properties", std::move(tp));
    }
    sz::order_schema(table);
    plugin_props.set(std::string(name), std::move(table));
    plugin_required.push(sz::Value::string(std::string(name)));
  });
  sz::Value plugins_schema = sz::type_schema("object");
  plugins_schema.set("required", std::move(plugin_required));
  plugins_schema.set("properties", std::move(plugin_props));
  sz::order_schema(plugins_schema);
  props.set("plugins", std::move(plugins_schema));
  props.set("schema_version", sz::type_schema("string"));

  sz::Value root = sz::Value::object();
  root.set("title", sz::Value::string("HostContext"));
  root.set("description", sz::Value::string("Host context. Seed: 0"));
  root.set("type", sz::Value::string("object"));
  sz::Value required = sz::Value::array();
  for (const char* k : {"inner", "plugins", "schema_version"}) required.push(sz::Value::string(k));
  root.set("required", std::move(required));
  root.set("properties", std::move(props));
  sz::order_schema(root);

  sz::Value doc = sz::Value::object();
  doc.set("$schema", sz::Value::string(std::string(sz::SchemaGenerator::kMetaSchema)));
  for (sz::Member& m : root.members) doc.members.push_back(std::move(m));
  if (!g.definitions().empty()) {
    sz::Value defs = sz::Value::object();
    for (auto& [name, s] : g.definitions()) defs.members.push_back(sz::Member{name, std::move(s), 0});
    doc.set("definitions", std::move(defs));
  }
  return doc;
}

std::string HostContext::to_json() const {
  std::string out = "{\"inner\":";
  sz::Codec<InnerHostContextEnum>::write(inner, out);
  out += ",\"plugins\":";
  write_plugins(plugins, out);
  if (!schema_version.empty()) {
    out += ",\"schema_version\":";
    sz::write_string(out, schema_version);
  }
  if (created_at) { out += ",\"created_at\":"; sz::Codec<types::SystemTime>::write(*created_at, out); }
  if (processed_at) { out += ",\"processed_at\":"; sz::Codec<types::SystemTime>::write(*processed_at, out); }
  out += ",\"sizes\":{";
  bool first = true;
  auto map = [&](const char* key, const auto& m) {
    if (m.empty()) return;
    if (!first) out += ',';
    first = false;
    sz::write_string(out, key);
    out += ':';
    sz::Codec<std::remove_cvref_t<decltype(m)>>::write(m, out);
  };
  map("inner", sizes.inner);
  map("plugins", sizes.plugins);
  map("plugins_inner", sizes.plugins_inner);
  out += "}}";
  return out;
}

}  // namespace zoral::context
