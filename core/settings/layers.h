// layers.h — finding, reading and merging the layers of the settings tree.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/settings/value.h"

namespace zoral::settings {

enum class Format { Toml, Json, Yaml };

// The outcome of reading one named source of a directory: "dir/name", either exactly
// (its extension picks the format) or with each format's extensions appended.
struct SourceOutcome {
  enum class Status { Ok, NotFound, NoFormat, Unreadable, NotUtf8, ParseFailed };
  Status status = Status::NotFound;
  Value value;               // Ok: the document (null when it contributes nothing)
  std::string description;   // otherwise: what went wrong, naming the file
};

SourceOutcome load_source(std::string_view dir, std::string_view name);

// Reads one document of a known format; a parse failure gives ParseFailed.
SourceOutcome parse_document(std::string_view text, Format format, std::string_view origin);

// Keys of every table, at any depth, in lower case.
void lowercase_keys(Value& v);

// Merges `src` into `acc`: tables merge key by key at every depth, any other value replaces
// the accumulated one whole. A key given twice within `src` stays twice, for the readers to refuse.
void merge_into(Value& acc, const Value& src);

// The layer of the variables "APP_..." (prefix in any case): the rest of the name in lower
// case is a key path split at dots, the value the variable's text. Entries are "NAME=value".
Value environment_layer(const std::vector<std::string>& environment);

}  // namespace zoral::settings
