#include "meta-lang/document/yaml_events.h"

#include <yaml.h>

#include <unordered_map>

namespace zoral::sigma::yaml {
namespace {

Mark mark_of(const yaml_mark_t& m) { return {m.index, m.line, m.column}; }

std::string position(const yaml_mark_t& m) {
  return " at line " + std::to_string(m.line + 1) + " column " + std::to_string(m.column + 1);
}

}  // namespace

struct DocumentStream::Parser {
  yaml_parser_t parser;
  std::string text;
  bool done = false;

  explicit Parser(std::string_view t) : text(t) {
    yaml_parser_initialize(&parser);
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    yaml_parser_set_encoding(&parser, YAML_UTF8_ENCODING);
  }
  ~Parser() { yaml_parser_delete(&parser); }

  YamlError syntax_error() {
    done = true;
    std::string message = parser.problem ? parser.problem : "unknown YAML syntax error";
    if (parser.error == YAML_READER_ERROR) {
      if (parser.problem_value != -1) message += " (byte " + std::to_string(parser.problem_value) + ")";
      return {message + " at byte offset " + std::to_string(parser.problem_offset)};
    }
    message += position(parser.problem_mark);
    if (parser.context) message += std::string(", ") + parser.context + position(parser.context_mark);
    return {message};
  }
};

DocumentStream::DocumentStream(std::string_view text) : parser_(std::make_unique<Parser>(text)) {}
DocumentStream::~DocumentStream() = default;

std::optional<Expected<Document, YamlError>> DocumentStream::next() {
  if (parser_->done) return std::nullopt;
  Document doc;
  std::vector<std::size_t> open;  // indexes of start events not yet closed
  std::unordered_map<std::string, std::size_t> anchors;
  bool in_document = false;
  for (;;) {
    yaml_event_t ev;
    if (!yaml_parser_parse(&parser_->parser, &ev)) return Expected<Document, YamlError>(parser_->syntax_error());
    struct Release {
      yaml_event_t* e;
      ~Release() { yaml_event_delete(e); }
    } release{&ev};

    Event out;
    out.mark = mark_of(ev.start_mark);
    auto remember_anchor = [&](const yaml_char_t* anchor) {
      if (anchor) anchors[reinterpret_cast<const char*>(anchor)] = doc.events.size();
    };
    auto set_tag = [&](const yaml_char_t* tag) {
      if (tag) out.tag = reinterpret_cast<const char*>(tag);
    };
    switch (ev.type) {
      case YAML_STREAM_START_EVENT:
      case YAML_NO_EVENT:
        continue;
      case YAML_STREAM_END_EVENT:
        parser_->done = true;
        if (!in_document) return std::nullopt;
        return Expected<Document, YamlError>(std::move(doc));
      case YAML_DOCUMENT_START_EVENT:
        in_document = true;
        continue;
      case YAML_DOCUMENT_END_EVENT:
        return Expected<Document, YamlError>(std::move(doc));
      case YAML_SCALAR_EVENT:
        out.kind = EventKind::Scalar;
        out.value.assign(reinterpret_cast<const char*>(ev.data.scalar.value), ev.data.scalar.length);
        out.style = ev.data.scalar.style == YAML_PLAIN_SCALAR_STYLE    ? ScalarStyle::Plain
                    : ev.data.scalar.style == YAML_LITERAL_SCALAR_STYLE ||
                            ev.data.scalar.style == YAML_FOLDED_SCALAR_STYLE
                        ? ScalarStyle::Block
                        : ScalarStyle::Quoted;
        set_tag(ev.data.scalar.tag);
        out.link = doc.events.size();
        remember_anchor(ev.data.scalar.anchor);
        break;
      case YAML_ALIAS_EVENT: {
        out.kind = EventKind::Alias;
        out.value = reinterpret_cast<const char*>(ev.data.alias.anchor);
        auto it = anchors.find(out.value);
        out.link = it == anchors.end() ? kNoAnchor : it->second;
        break;
      }
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT: {
        bool seq = ev.type == YAML_SEQUENCE_START_EVENT;
        out.kind = seq ? EventKind::SequenceStart : EventKind::MappingStart;
        set_tag(seq ? ev.data.sequence_start.tag : ev.data.mapping_start.tag);
        remember_anchor(seq ? ev.data.sequence_start.anchor : ev.data.mapping_start.anchor);
        open.push_back(doc.events.size());
        break;
      }
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT:
        out.kind = ev.type == YAML_SEQUENCE_END_EVENT ? EventKind::SequenceEnd : EventKind::MappingEnd;
        out.link = doc.events.size();
        if (!open.empty()) {
          doc.events[open.back()].link = doc.events.size();
          open.pop_back();
        }
        break;
    }
    doc.events.push_back(std::move(out));
  }
}

}  // namespace zoral::sigma::yaml
