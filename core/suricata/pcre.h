// pcre.h — a pcre option ("/pattern/flags", "!" for negated) compiled with PCRE2.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "core/suricata/error.h"

struct pcre2_real_code_8;

namespace zoral::suricata {

// A compiled pcre option, in byte mode. It is compiled and held; nothing in the engine runs it.
struct SuricataPcre {
  std::shared_ptr<const pcre2_real_code_8> pattern;  // read-only once compiled, shared by copies
  bool negated = false;

  // Not applicable (nothing) for a value outside "/pattern/flags", after a debug line.
  static SuricataResult<std::optional<SuricataPcre>> from_str(std::string_view value);
};

}  // namespace zoral::suricata
