#include "plugins/loader/catalogue_signature.h"

#include <algorithm>
#include <utility>

namespace zoral::plugins {
namespace {

std::vector<std::string> copy(std::span<const std::string_view> texts) { return {texts.begin(), texts.end()}; }

// The process-group signatures and the category of the completing mark that makes each count.
// A transfer-tool signature counts on a changed mode only: a run of the created file alone is
// reported but not scored.
std::string_view trigger_category_of(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kGroupSignatures[] = {
      {"curl_shell_group", "shell_from_net"},
      {"base64_shell", "decode_shell"},
      {"mitre_t1105_ingress_tool_transfer", "chattr_created"},
  };
  for (const auto& [signature, category] : kGroupSignatures)
    if (signature == name) return category;
  return {};
}

}  // namespace

CatalogueSignature::CatalogueSignature(const catalogue::SignatureIdentity& identity)
    : identity_(&identity), trigger_category_(trigger_category_of(identity.name)) {}

bool CatalogueSignature::is_triggered(const MarkList& marks) const {
  if (trigger_category_.empty()) return Signature::is_triggered(marks);
  return std::any_of(marks.begin(), marks.end(),
                     [&](const auto& m) { return m && m->category && *m->category == trigger_category_; });
}

types::LazyString CatalogueSignature::description(const MarkList&) const {
  return types::LazyString::new_(std::string(identity_->description));
}

std::vector<std::string> CatalogueSignature::families(const MarkList&) const { return copy(identity_->families); }

std::vector<std::string> CatalogueSignature::mitre(const MarkList&) const { return copy(identity_->mitre); }

}  // namespace zoral::plugins
