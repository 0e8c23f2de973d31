#include "meta-lang/document/mark_filter_document.h"

#include "meta-lang/document/readers.h"

namespace zoral::sigma {
namespace {

using yaml::Reader;

CompactLogSourceInput read_logsource(Reader& r) {
  CompactLogSourceInput out;
  yaml::read_record(r, "struct CompactLogSourceInput", {"category", "events"}, {},
                    [&](const std::string& key, const yaml::Mark&) {
                      if (key == "category") out.category = yaml::read_text(r, true);
                      if (key == "events") out.events = yaml::read_string_list(r, true);
                      return true;
                    });
  return out;
}

template <class F>
auto guarded(F read) -> Expected<decltype(read()), YamlError> {
  try {
    return read();
  } catch (const yaml::Failure& f) {
    return YamlError{f.message};
  }
}

}  // namespace

Expected<MarkFilterInput, YamlError> read_mark_filter(const yaml::Document& document) {
  return guarded([&] {
    Reader r(document);
    MarkFilterInput out;
    yaml::read_record(r, "struct MarkFilterInput", {"name", "is_disabled", "signatures", "logsource", "filter"},
                      {"name", "signatures", "logsource", "filter"}, [&](const std::string& key, const yaml::Mark&) {
                        if (key == "name") out.name = *yaml::read_text(r, false);
                        if (key == "is_disabled") out.is_disabled = yaml::read_bool(r, true).value_or(false);
                        if (key == "signatures") out.signatures = *yaml::read_string_list(r, false);
                        if (key == "logsource") out.logsource = read_logsource(r);
                        if (key == "filter") {
                          out.filter = readers::read_blocks<FilteringBlockInput>(r, "struct FilteringBlockInput", false);
                        }
                        return true;
                      });
    return out;
  });
}

Expected<EmptyDocumentWithName, YamlError> read_document_name(const yaml::Document& document) {
  return guarded([&] {
    Reader r(document);
    EmptyDocumentWithName out;
    yaml::read_record(r, "struct EmptyDocumentWithName", {"name"}, {"name"},
                      [&](const std::string& key, const yaml::Mark&) {
                        if (key == "name") out.name = *yaml::read_text(r, false);
                        return true;
                      });
    return out;
  });
}

}  // namespace zoral::sigma
