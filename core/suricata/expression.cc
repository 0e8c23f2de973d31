#include "core/suricata/expression.h"

#include "core/suricata/patterns.h"

namespace zoral::suricata {

MarkedText strip_marks(std::string_view item, bool second_mark) {
  MarkedText out{item, Polarity::Plain};
  auto negation = [&] {
    if (!out.text.starts_with('!')) return;
    out.text.remove_prefix(1);
    out.polarity = Polarity::Negated;
  };
  negation();
  if (auto inside = patterns::unquoted(out.text)) out.text = *inside;
  if (second_mark) negation();
  return out;
}

}  // namespace zoral::suricata
