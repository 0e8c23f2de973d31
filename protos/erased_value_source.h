// erased_value_source.h — a source over the engine's value tree (parsed JSON, or entries the
// packed-message reader set aside): numbers, texts, arrays and objects are offered as they
// are; null is an absent value to an option and the unit value otherwise; a variant is an
// object of one key or a bare text. Once a reader returns, a sequence or map it left
// unfinished is refused as too long.
#pragma once

#include "core/serde/value.h"
#include "protos/erased_reader.h"

namespace zoral::protos {

class ValueTreeSource final : public ErasedSource {
 public:
  explicit ValueTreeSource(const serde::Value& value) : value_(value) {}

  ErasedResult read_any(ErasedVisitor& v) override;
  ErasedResult read_enum(std::string_view name, std::span<const std::string_view> variants,
                         ErasedVisitor& v) override;
  ErasedResult read_option(ErasedVisitor& v) override;
  ErasedResult read_ignored(ErasedVisitor& v) override;

 private:
  const serde::Value& value_;
};

// How the value tree names a value's shape in a refusal made by the source itself.
std::string tree_shape(const serde::Value& value);

}  // namespace zoral::protos
