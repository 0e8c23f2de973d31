// catalogue_signature.h — a built-in signature known only by its identity: it answers name,
// type name, uuid, severity, description, families and techniques from its catalogue row and
// matches no event. It holds the place of a signature whose rules are not in the engine yet,
// so the tables, settings, stored states and reports already see every built-in name.
#pragma once

#include "core/plugin/plugin.h"
#include "plugins/catalogue/catalogue.h"

namespace zoral::plugins {

class CatalogueSignature final : public Signature {
 public:
  explicit CatalogueSignature(const catalogue::SignatureIdentity& identity);

  std::string_view name() const override { return identity_->name; }
  std::string_view type_name() const override { return identity_->type_name; }
  std::size_t object_size() const override { return sizeof(*this); }

  bool on_event(PluginHost&, const Event&, const TriggerReason&) override { return false; }

  // A severity worked out from marks answers 0: without rules there are never marks.
  std::int32_t severity(const MarkList&) const override { return identity_->severity.value_or(0); }
  types::LazyString description(const MarkList&) const override;
  std::vector<std::string> families(const MarkList&) const override;
  std::vector<std::string> mitre(const MarkList&) const override;
  std::string_view uuid() const override { return identity_->uuid; }
  // The process-group signatures count only while a completing mark of their own category is
  // active; every other signature counts with any mark.
  bool is_triggered(const MarkList& marks) const override;

  const catalogue::SignatureIdentity& identity() const { return *identity_; }

 private:
  const catalogue::SignatureIdentity* identity_;
  std::string_view trigger_category_;  // empty: any mark counts
};

}  // namespace zoral::plugins
