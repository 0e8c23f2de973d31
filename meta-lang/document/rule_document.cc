#include "meta-lang/document/rule_document.h"

#include "meta-lang/document/readers.h"
#include "meta-lang/text/unicode_text.h"

namespace zoral::sigma {
namespace {

using yaml::EventKind;
using yaml::PathScope;
using yaml::Reader;

LogSourceInput read_logsource(Reader& r) {
  LogSourceInput out;
  yaml::read_record(r, "struct LogSourceInput", {"category", "events", "product"}, {"product"},
                    [&](const std::string& key, const yaml::Mark&) {
                      if (key == "category") out.category = yaml::read_text(r, true);
                      if (key == "events") out.events = yaml::read_string_list(r, true);
                      if (key == "product") out.product = *yaml::read_text(r, false);
                      return true;
                    });
  return out;
}

std::optional<std::vector<std::pair<std::string, std::vector<std::string>>>> read_globals(Reader& r) {
  const yaml::Event& start = r.peek();
  if (yaml::is_null(r, start)) {
    r.next();
    return std::nullopt;
  }
  if (start.kind != EventKind::MappingStart) {
    r.invalid_type(yaml::peek_node(r), "a map", start.mark);
  }
  r.next();
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  while (r.peek().kind != EventKind::MappingEnd) {
    std::string name = *yaml::read_text(r, false);
    PathScope scope(r, name);
    std::vector<std::string> values = *yaml::read_string_list(r, false);
    std::erase_if(out, [&](const auto& entry) { return entry.first == name; });
    out.emplace_back(std::move(name), std::move(values));
  }
  r.next();
  return out;
}

std::optional<std::vector<std::string>> read_text_list(Reader& r) {
  std::vector<std::string> out;
  if (!yaml::read_list(r, true, [&](std::size_t) { out.push_back(*yaml::read_text(r, false)); })) return std::nullopt;
  return out;
}

SignatureSigmaInput read_signature(Reader& r) {
  SignatureSigmaInput out;
  static const std::vector<std::string_view> kKeys = {
      "title", "id",      "_references", "_status", "tags",   "_description", "author",
      "date",  "mitre",   "families",    "ti_malware_id",   "iocs", "modified", "level",
      "logsource", "filters", "globals", "detection", "is_displayed"};
  yaml::read_record(r, "struct SignatureSigmaInput", kKeys, {"title", "logsource", "detection"},
                    [&](const std::string& key, const yaml::Mark&) {
                      if (key == "title") out.title = *yaml::read_text(r, false);
                      else if (key == "id") out.id = yaml::read_text(r, true);
                      else if (key == "_references") out._references = read_text_list(r);
                      else if (key == "_status") out._status = yaml::read_text(r, true);
                      else if (key == "tags") out.tags = yaml::read_string_list(r, true);
                      else if (key == "_description") out._description = yaml::read_text(r, true);
                      else if (key == "author") out.author = yaml::read_text(r, true);
                      else if (key == "date") out.date = yaml::read_text(r, true);
                      else if (key == "mitre") out.mitre = yaml::read_string_list(r, true);
                      else if (key == "families") out.families = yaml::read_string_list(r, true);
                      else if (key == "ti_malware_id") out.ti_malware_id = yaml::read_string_list(r, true);
                      else if (key == "iocs") {
                        std::vector<IocInput> iocs;
                        if (yaml::read_list(r, true, [&](std::size_t) { iocs.push_back(readers::read_direct_ioc(r)); })) {
                          out.iocs = std::move(iocs);
                        }
                      } else if (key == "modified") out.modified = yaml::read_text(r, true);
                      else if (key == "level") out.level = readers::read_severity(r);
                      else if (key == "logsource") out.logsource = read_logsource(r);
                      else if (key == "filters") out.filters = yaml::read_string_list(r, true);
                      else if (key == "globals") out.globals = read_globals(r);
                      else if (key == "detection") {
                        out.detection = readers::read_blocks<DetectionInput>(r, "struct DetectionInput", true);
                      } else if (key == "is_displayed") out.is_displayed = yaml::read_bool(r, true);
                      return true;
                    });
  return out;
}

bool blank(std::string_view s) { return trim_white_space(s).empty(); }

bool empty_or_blank_element(const std::optional<std::vector<std::string>>& list) {
  if (!list) return false;
  if (list->empty()) return true;
  for (const std::string& s : *list) {
    if (blank(s)) return true;
  }
  return false;
}

}  // namespace

Expected<void, SigmaError> SignatureSigmaInput::verify() const {
  if (blank(title)) return SigmaError::from("title cannot be empty");
  if (empty_or_blank_element(filters)) return SigmaError::from("filters cannot be empty or contain empty elements");
  if (empty_or_blank_element(ti_malware_id)) {
    return SigmaError::from("ti_malware_id cannot be empty or contain empty elements");
  }
  if (empty_or_blank_element(mitre)) return SigmaError::from("mitre cannot be empty or contain empty elements");
  if (empty_or_blank_element(tags)) return SigmaError::from("tags cannot be empty or contain empty elements");
  return {};
}

Expected<SignatureSigmaInput, YamlError> read_rule_document(std::string_view text) {
  try {
    yaml::DocumentStream stream(text);
    auto first = stream.next();
    yaml::Document doc;
    if (first) {
      if (!first->ok()) return std::move(*first).error();
      doc = std::move(*first).value();
    }
    Reader reader(doc);
    SignatureSigmaInput out = read_signature(reader);
    if (first) {
      if (auto second = stream.next()) {
        if (!second->ok()) return std::move(*second).error();
        return YamlError{"deserializing from YAML containing more than one document is not supported"};
      }
    }
    return out;
  } catch (const yaml::Failure& f) {
    return YamlError{f.message};
  }
}

}  // namespace zoral::sigma
