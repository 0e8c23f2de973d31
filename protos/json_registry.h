// json_registry.h — the JSON side of packed messages: the process-wide JSON reader
// registry (entries by type URL, turned into a sorted name index on first use) and the
// tagged JSON form of a boxed message, {"@type": URL, ...its own members}.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/serde/reader.h"
#include "core/serde/value.h"
#include "protos/type_registry.h"

namespace zoral::protos {

struct JsonReaderEntry;
// Reads the members of one object (without "@type") as a boxed message.
using JsonReadFn = bool (*)(const JsonReaderEntry& entry, const serde::Value& members,
                            std::unique_ptr<MessageSerde>& out, serde::Ctx& ctx);

struct JsonReaderEntry {
  std::string name;  // the registered name: the type URL
  const DecoderEntry* decoder = nullptr;
  JsonReadFn read = nullptr;
  JsonReaderEntry* next = nullptr;
};

// Adds an entry at the head of the process-wide list (atomic, never removed).
void register_json_reader(JsonReaderEntry* entry);
// The head, with the engine's own entries registered on first use.
const JsonReaderEntry* json_reader_registry_head();

// Names to readers; a name registered twice maps to null (ambiguous).
struct JsonReaderIndex {
  std::map<std::string, const JsonReaderEntry*, std::less<>> by_name;
  std::vector<std::string> names;  // every registered name, ascending bytes
  std::vector<std::string_view> name_views;
};
JsonReaderIndex build_json_reader_index(const JsonReaderEntry* head);
// The index of the process-wide registry, built by the first caller.
const JsonReaderIndex& json_reader_index();

// Finds the reader of a name, or fails with "non-unique tag of ..." or "unknown variant ...".
const JsonReaderEntry* find_json_reader(const JsonReaderIndex& index, const serde::Value& name, serde::Ctx& ctx);

// {"@type": registry name, then the members of the message's own form}; forms that are not
// objects (a timestamp's text, a Value, a ListValue) go under "value".
void write_boxed_json(const MessageSerde& message, std::string& out);
// Reads the tagged form; "@type" may stand anywhere among the members. With "@type" first
// the message reads on in `ctx`'s input; otherwise all its members are read as buffered
// content (serde::Policy::packed()).
bool read_boxed_json(const serde::Value& value, std::unique_ptr<MessageSerde>& out, serde::Ctx& ctx);
bool read_boxed_json(const JsonReaderIndex& index, const serde::Value& value, std::unique_ptr<MessageSerde>& out,
                     serde::Ctx& ctx);

}  // namespace zoral::protos
