#include "plugins/loader/catalogue_signature.h"

namespace zoral::plugins {
namespace {

std::vector<std::string> copy(std::span<const std::string_view> texts) { return {texts.begin(), texts.end()}; }

}  // namespace

types::LazyString CatalogueSignature::description(const MarkList&) const {
  return types::LazyString::new_(std::string(identity_->description));
}

std::vector<std::string> CatalogueSignature::families(const MarkList&) const { return copy(identity_->families); }

std::vector<std::string> CatalogueSignature::mitre(const MarkList&) const { return copy(identity_->mitre); }

}  // namespace zoral::plugins
