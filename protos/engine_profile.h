// engine_profile.h — where the engine's forms of the shared schema differ from the agent's:
// members and messages it does not know, record field names, messages whose failures add
// no path pair, and the packages it registers. Data only; the codec reads it once.
#pragma once

#include <span>
#include <string_view>

namespace google::protobuf {
class Descriptor;
class FieldDescriptor;
}  // namespace google::protobuf

namespace zoral::protos {

// Fields (full names) the engine's schema lacks: skipped when read, never written.
std::span<const std::string_view> masked_fields();
// Messages (full names) the engine's schema lacks: no codec entry, no type URL.
std::span<const std::string_view> masked_messages();
// The well-known types the engine registers, besides its own packages.
std::span<const std::string_view> registered_well_known_types();
// The packages whose every (unmasked) top-level message the engine registers.
std::span<const std::string_view> registered_packages();

bool is_masked_field(const google::protobuf::FieldDescriptor* field);
bool is_masked_message(const google::protobuf::Descriptor* message);
bool is_registered_message(const google::protobuf::Descriptor* message);

// The field's name in decode errors and the other record facets: the oneof's name for a
// oneof member, "r#type" for a schema field named `type` (likewise override, async).
std::string_view record_field_name(const google::protobuf::FieldDescriptor* field);

// Whether a failure inside this message adds its (message, field) pair: not for map entries
// (the map field's own pair stands for them) nor for the text wrapper.
bool adds_path_pair(const google::protobuf::Descriptor* message);

}  // namespace zoral::protos
