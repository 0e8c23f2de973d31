// expression.h — what address and port expressions share: the three-state polarity and the
// reading of one written item ("!" marks, double quotes, references to variables).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/debug_text.h"
#include "core/suricata/error.h"
#include "core/suricata/peg.h"

namespace zoral::suricata {

// `Unset` belongs to "any"; every other value is plain or negated.
enum class Polarity : uint8_t { Unset, Plain, Negated };

// The text of one item without its marks, and the polarity they give: a leading "!", then
// double quotes around the whole text, then a second "!" (which negates again, it does not
// cancel the first). `second_mark` false reads ranges, which take no mark inside quotes.
struct MarkedText {
  std::string_view text;
  Polarity polarity = Polarity::Plain;
};
MarkedText strip_marks(std::string_view item, bool second_mark = true);

// The polarity of a variable's value where a rule refers to it: a negated reference turns it
// (negated becomes plain, plain and unset become negated); a plain one keeps it.
inline Polarity referenced(Polarity stored, Polarity reference) {
  if (reference != Polarity::Negated) return stored;
  return stored == Polarity::Negated ? Polarity::Plain : Polarity::Negated;
}

// The value of a list node: its items converted in order, the first failure ending it.
template <class V, class Convert>
SuricataResult<V> convert_list(const peg::Node& list, Polarity polarity, Convert&& convert) {
  typename V::List items;
  items.reserve(list.children.size());
  for (const peg::Node& child : list.children) {
    auto value = convert(child);
    if (!value) return std::move(value).error();
    items.push_back(std::move(value).value());
  }
  return V{std::move(items), polarity};
}

// The value of a whole expression from its top-level nodes (the last is EOI): one item gives
// its own value, several give a plain list of them, none is refused.
template <class V, class Convert>
SuricataResult<V> convert_expression(const std::vector<peg::Node>& nodes, std::string_view text, std::string_view what,
                                     Convert&& convert) {
  size_t items = nodes.empty() ? 0 : nodes.size() - 1;
  if (items == 0) {
    return SuricataError::custom("Suricata " + std::string(what) + " expression holds no " + std::string(what) + ": " +
                                 debug_quote(text));
  }
  if (items == 1) return convert(nodes.front());
  peg::Node all{0, 0, text.size(), std::vector<peg::Node>(nodes.begin(), nodes.end() - 1)};
  return convert_list<V>(all, Polarity::Plain, convert);
}

}  // namespace zoral::suricata
