#include "edr/core/error.h"

#include <cstring>

namespace travik {

Error::Error(std::string text) : node_(std::make_shared<Node>(Node{std::move(text), nullptr, {}, false})) {}

Error Error::WithCause(std::string text, const Error& cause) {
  return Error(std::make_shared<Node>(Node{std::move(text), cause.node_, {}, false}));
}

Error Error::Wrap(std::string_view msg) const {
  std::string text(msg);
  text += ": ";
  text += node_->text;
  return WithCause(std::move(text), *this);
}

std::optional<Error> Error::cause() const {
  if (!node_->cause) return std::nullopt;
  return Error(node_->cause);
}

bool Error::Is(const Error& target) const {
  const Node* t = target.node_.get();
  for (const Node* n = node_.get(); n; n = n->cause.get()) {
    if (n == t) return true;
    if (t->match_by_type && t->detail.has_value() && n->detail.type() == t->detail.type()) return true;
  }
  return false;
}

Error ErrnoError(std::string_view what, int err) {
  std::string text(what);
  text += ": ";
  text += std::strerror(err);
  return Error(std::move(text));
}

}  // namespace travik
