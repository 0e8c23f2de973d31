// content.h — the value of a content option: literal text with runs of hexadecimal bytes between
// vertical bars ("GET |20 2F|"), optionally negated by a leading "!".
#pragma once

#include <string>
#include <string_view>

#include "core/suricata/error.h"
#include "core/suricata/expression.h"

namespace zoral::suricata {

struct SuricataContent {
  std::string text;  // every hexadecimal run replaced by the characters its bytes encode
  Polarity polarity = Polarity::Plain;

  static SuricataResult<SuricataContent> from_str(std::string_view value);
  bool operator==(const SuricataContent&) const = default;
};

}  // namespace zoral::suricata
