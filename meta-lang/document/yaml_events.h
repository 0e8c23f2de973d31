// yaml_events.h — a YAML text cut into documents, each a list of parse events with their
// styles, tags, anchors and positions. Aliases are not expanded here; each knows the
// event its anchor names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "meta-lang/error/expected.h"
#include "meta-lang/error/sigma_error.h"

namespace zoral::sigma::yaml {

// Where a node starts: byte offset into the whole text, and 0-based line and column.
struct Mark {
  std::size_t index = 0;
  std::size_t line = 0;
  std::size_t column = 0;
};

enum class EventKind : std::uint8_t { Scalar, Alias, SequenceStart, SequenceEnd, MappingStart, MappingEnd };
enum class ScalarStyle : std::uint8_t { Plain, Quoted, Block };

inline constexpr std::size_t kNoAnchor = static_cast<std::size_t>(-1);

struct Event {
  EventKind kind = EventKind::Scalar;
  ScalarStyle style = ScalarStyle::Plain;
  std::string value;  // a scalar's text
  std::string tag;    // resolved tag, empty when none
  Mark mark;
  // A start event: the index of its end event. An alias: the index of the node its anchor
  // names, or kNoAnchor.
  std::size_t link = 0;
};

struct Document {
  std::vector<Event> events;  // empty when the document has no content
};

// Reads documents one at a time; a syntax error ends the stream.
class DocumentStream {
 public:
  explicit DocumentStream(std::string_view text);
  ~DocumentStream();
  DocumentStream(const DocumentStream&) = delete;
  DocumentStream& operator=(const DocumentStream&) = delete;

  // The next document, nullopt at the end of the text, or the parser's syntax error.
  std::optional<Expected<Document, YamlError>> next();

 private:
  struct Parser;
  std::unique_ptr<Parser> parser_;
};

}  // namespace zoral::sigma::yaml
