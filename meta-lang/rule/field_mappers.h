// field_mappers.h — what the rule conversion needs of the engine's field mappers: the
// Linux lookup tables per platform, and field resolution against the event schemas, which
// the rule runtime supplies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "meta-lang/error/sigma_error.h"
#include "meta-lang/reflect/sigma_type.h"
#include "plugins/lin/sigma_mappers.h"

namespace zoral::sigma {

enum class PlatformType : std::uint8_t { Windows = 0, Linux = 1, Macos = 2 };
std::string_view platform_text(PlatformType p);  // "windows", "linux", "macos"

enum class EventFamily : std::uint8_t { Internal = 0, Proto = 1 };
std::string_view family_text(EventFamily f);  // "internal", "protobuf"

struct EventRef {
  std::string name;  // without its "internal." or "proto." prefix
  EventFamily family = EventFamily::Internal;
  friend bool operator==(const EventRef&, const EventRef&) = default;
};

// One step of a resolved field path.
struct ResolvedStep {
  std::string name;
  std::int64_t ordinal = -1;
  std::optional<SigmaTypeDecl> type;
};

class FieldResolver {
 public:
  virtual ~FieldResolver() = default;
  // Whether the event schemas know `name` as an event of the family.
  virtual bool event_exists(EventFamily family, std::string_view name) const = 0;
  // A field name as a rule writes it, on one event, through the mappers' shortcuts.
  virtual SigmaResult<std::vector<ResolvedStep>> resolve_nested_field(const plugins::lin::SigmaMappers& tables,
                                                                      PlatformType platform, const EventRef& event,
                                                                      std::string_view field) const = 0;
  // A path of field names on one event.
  virtual SigmaResult<std::vector<ResolvedStep>> resolve_field_path(PlatformType platform, const EventRef& event,
                                                                    const std::vector<std::string>& path) const = 0;
};

struct FieldMappers {
  const plugins::lin::SigmaMappers& tables;
  const FieldResolver& resolver;

  const plugins::lin::PlatformMappers& of(PlatformType p) const {
    return tables.platforms[static_cast<std::size_t>(p)];
  }
};

}  // namespace zoral::sigma
