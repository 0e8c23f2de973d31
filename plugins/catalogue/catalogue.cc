#include "plugins/catalogue/catalogue.h"

namespace zoral::plugins::catalogue {

const SignatureIdentity* find_builtin_signature(std::string_view name) {
  // 345 short names, asked rarely (set-up and tests): a scan is enough.
  for (const SignatureIdentity& s : builtin_signatures()) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

}  // namespace zoral::plugins::catalogue
