// plugin_config.cc — YAML documents to value trees with libyaml.
#include "edr/plugin/plugin_config.h"

#include <fcntl.h>
#include <unistd.h>
#include <yaml.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <vector>

#include <fmt/format.h>

namespace travik::plugin {
namespace {

nlohmann::json PlainScalar(const std::string& s) {
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return nullptr;
  if (s == "true" || s == "True" || s == "TRUE") return true;
  if (s == "false" || s == "False" || s == "FALSE") return false;
  int64_t i = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), i);
  if (ec == std::errc() && p == s.data() + s.size()) return i;
  double d = 0;
  auto [pd, ecd] = std::from_chars(s.data(), s.data() + s.size(), d);
  if (ecd == std::errc() && pd == s.data() + s.size()) return d;
  return s;
}

// Deeper documents are refused: the reader descends one call per level.
constexpr int kMaxDepth = 128;

class YamlReader {
 public:
  YamlReader(std::string_view text, YamlLines* lines) : lines_(lines) {
    yaml_parser_initialize(&parser_);
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }
  ~YamlReader() { yaml_parser_delete(&parser_); }

  Result<nlohmann::json> Document() {
    nlohmann::json out;
    bool have_doc = false;
    for (;;) {
      yaml_event_t ev;
      if (!Next(ev)) return Failure();
      const auto type = ev.type;
      if (type == YAML_STREAM_END_EVENT) {
        yaml_event_delete(&ev);
        break;
      }
      if (type == YAML_DOCUMENT_START_EVENT && !have_doc) {
        yaml_event_delete(&ev);
        auto node = Node("", 1);
        if (!node) return node.error();
        out = std::move(*node);
        have_doc = true;
        continue;
      }
      yaml_event_delete(&ev);
    }
    return out;
  }

 private:
  bool Next(yaml_event_t& ev) {
    if (pending_) {
      ev = *pending_;
      pending_.reset();
      return true;
    }
    return yaml_parser_parse(&parser_, &ev) == 1;
  }
  Error Failure() const {
    return Error(fmt::format("yaml: line {}: {}", parser_.problem_mark.line + 1,
                             parser_.problem ? parser_.problem : "unknown error"));
  }

  // The node starting at the next event, `depth` levels down; the document end is consumed.
  // `path` is where the node sits: "/plugin/name", "/config/ports/0"; a
  // mapping's keys are not recorded.
  Result<nlohmann::json> Node(const std::string& path, int depth, bool record = true) {
    yaml_event_t ev;
    if (!Next(ev)) return Failure();
    if ((ev.type == YAML_SEQUENCE_START_EVENT || ev.type == YAML_MAPPING_START_EVENT) && depth > kMaxDepth) {
      const size_t line = ev.start_mark.line + 1;
      yaml_event_delete(&ev);
      return Error(fmt::format("yaml: line {}: nesting deeper than {} levels", line, kMaxDepth));
    }
    if (lines_ && record && ev.type != YAML_DOCUMENT_END_EVENT) {
      (*lines_)[path] = static_cast<int>(ev.start_mark.line) + 1;
    }
    nlohmann::json out;
    switch (ev.type) {
      case YAML_DOCUMENT_END_EVENT:
        yaml_event_delete(&ev);
        return nlohmann::json();  // empty document
      case YAML_SCALAR_EVENT: {
        std::string s(reinterpret_cast<const char*>(ev.data.scalar.value), ev.data.scalar.length);
        out = ev.data.scalar.style == YAML_PLAIN_SCALAR_STYLE ? PlainScalar(s) : nlohmann::json(s);
        break;
      }
      case YAML_SEQUENCE_START_EVENT: {
        yaml_event_delete(&ev);
        out = nlohmann::json::array();
        for (;;) {
          if (auto end = PeekEnd(YAML_SEQUENCE_END_EVENT); !end) {
            return end.error();
          } else if (*end) {
            break;
          }
          auto item = Node(path + "/" + std::to_string(out.size()), depth + 1);
          if (!item) return item.error();
          out.push_back(std::move(*item));
        }
        return out;
      }
      case YAML_MAPPING_START_EVENT: {
        yaml_event_delete(&ev);
        out = nlohmann::json::object();
        for (;;) {
          if (auto end = PeekEnd(YAML_MAPPING_END_EVENT); !end) {
            return end.error();
          } else if (*end) {
            break;
          }
          auto key = Node(path, depth + 1, false);
          if (!key) return key.error();
          const std::string name = key->is_string() ? key->get<std::string>() : key->dump();
          auto value = Node(path + "/" + name, depth + 1);
          if (!value) return value.error();
          out[name] = std::move(*value);
        }
        return out;
      }
      case YAML_ALIAS_EVENT:
        yaml_event_delete(&ev);
        return Error("yaml: aliases are not supported");
      default:
        break;
    }
    yaml_event_delete(&ev);
    return out;
  }

  // Reads one event ahead: true (consumed) when it is `end`, otherwise it is
  // kept for the next Node().
  Result<bool> PeekEnd(yaml_event_type_t end) {
    if (!pending_) {
      pending_.emplace();
      if (!yaml_parser_parse(&parser_, &*pending_)) {
        pending_.reset();
        return Failure();
      }
    }
    if (pending_->type == end) {
      yaml_event_delete(&*pending_);
      pending_.reset();
      return true;
    }
    return false;
  }

  yaml_parser_t parser_;
  std::optional<yaml_event_t> pending_;
  YamlLines* lines_;
};

}  // namespace

Result<nlohmann::json> ParseYaml(std::string_view text, YamlLines* lines) {
  YamlReader reader(text, lines);
  return reader.Document();
}

Result<PluginConfig> ParsePluginConfig(std::string_view text) {
  YamlLines lines;
  auto doc = ParseYaml(text, &lines);
  if (!doc) return doc.error();
  if (!doc->is_object()) return Error("yaml: the plugin configuration is not a mapping");
  PluginConfig out;
  auto text_of = [](const nlohmann::json& v) -> std::string {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return "";
    return v.dump();
  };
  if (auto it = doc->find("plugin"); it != doc->end() && it->is_object()) {
    if (auto n = it->find("name"); n != it->end()) {
      out.name = text_of(*n);
      if (auto line = lines.find("/plugin/name"); line != lines.end()) out.name_line = line->second;
    }
    if (auto n = it->find("path"); n != it->end()) out.path = text_of(*n);
    if (auto m = it->find("meta"); m != it->end() && m->is_object()) {
      PluginMeta meta;
      if (auto f = m->find("load"); f != m->end()) meta.load = text_of(*f);
      if (auto f = m->find("type"); f != m->end()) meta.type = text_of(*f);
      if (auto f = m->find("on_panic"); f != m->end()) meta.on_panic = text_of(*f);
      if (auto f = m->find("is_bpf"); f != m->end()) {
        if (!f->is_boolean() && !f->is_null()) return Error("yaml: plugin.meta.is_bpf is not a boolean");
        meta.is_bpf = f->is_boolean() && f->get<bool>();
      }
      out.meta = meta;
    }
  }
  if (auto it = doc->find("config"); it != doc->end() && it->is_object()) out.config = *it;
  if (auto it = doc->find("status"); it != doc->end()) out.status = *it;
  return out;
}

Result<std::string> ReadPluginFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return ErrnoError("open " + path.string(), errno);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

Result<void> SavePluginConfigSection(const std::filesystem::path& path, const nlohmann::json& value) {
  auto text = ReadPluginFile(path);
  if (!text) return text.error();
  auto doc = ParseYaml(*text);
  if (!doc) return doc.error();
  if (!doc->is_object()) return Error("yaml: unmarshal errors: the file is not a mapping");
  (*doc)["config"] = value;
  // Never created: the file must already be there.
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return ErrnoError("open " + path.string(), errno);
  // JSON text is a YAML document, and keeps every value's type.
  const std::string out = doc->dump(2) + "\n";
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::write(fd, out.data() + done, out.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return ErrnoError("write " + path.string(), err);
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return ErrnoError("close " + path.string(), errno);
  return Ok();
}

}  // namespace travik::plugin
