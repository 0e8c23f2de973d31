#include "server/engine/batch.h"

namespace zoral::server {

bool Batch::has_five_fields(std::string_view line) {
  int spaces = 0;
  for (char c : line) {
    if (c == ' ' && ++spaces == 4) return true;
  }
  return false;
}

std::string_view Batch::field(int k) const {
  std::string_view rest = line_;
  for (int i = 0; i < k; ++i) {
    size_t sp = rest.find(' ');
    if (sp == std::string_view::npos) return {};
    rest.remove_prefix(sp + 1);
  }
  if (k == 4) return rest;
  return rest.substr(0, rest.find(' '));
}

std::string_view Batch::raw_events() const {
  std::string_view raw = field(4);
  while (!raw.empty() && raw.back() == '\n') raw.remove_suffix(1);
  return raw;
}

std::optional<std::string> Batch::first_event_id() const {
  static constexpr std::string_view kMarker = "\"EventId\":";
  size_t at = line_.find(kMarker);
  if (at == std::string::npos) return std::nullopt;
  size_t begin = at + kMarker.size() + 1;
  if (begin + 36 >= line_.size()) return std::nullopt;
  return line_.substr(begin, 36);
}

uint64_t Batch::count_events() const {
  static constexpr std::string_view kHeader = "\"Header\"";
  std::string_view raw = raw_events();
  uint64_t n = 0;
  for (size_t at = raw.find(kHeader); at != std::string_view::npos; at = raw.find(kHeader, at + kHeader.size())) ++n;
  return n;
}

}  // namespace zoral::server
