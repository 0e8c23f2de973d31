// test_rules.h — reads and converts a rule text for tests.
#pragma once

#include <string>
#include <string_view>

#include "meta-lang/rule/model.h"

namespace zoral::sigma::testing {

inline SigmaResult<SignatureSigma> convert(std::string_view text, const FieldMappers& mappers) {
  auto input = read_rule_document(text);
  if (!input) return SigmaError(std::move(input).error());
  return SignatureSigma::try_from(std::move(input).value(), &mappers);
}

inline std::string error_of(const SigmaResult<SignatureSigma>& r) {
  return r ? std::string("<converted>") : r.error().to_string();
}

}  // namespace zoral::sigma::testing
