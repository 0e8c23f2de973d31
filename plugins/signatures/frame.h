// frame.h — what every hand-written signature shares: the gating of an event (Linux host,
// agent event), its identity from the built-in catalogue (description, MITRE ids, uuid, fixed
// severity), severity worked out from its marks, and making a mark. Marks are inserted through
// the interface's default insertion (active lifetime, process binding).
//
//   class LdPreload final : public HandWritten<LdPreload> {
//    public:
//     static constexpr std::string_view kName = "ld_preload";
//     static constexpr SeverityKind kSeverity = SeverityKind::Sum;
//     bool on_event(PluginHost& host, const Event& event, const TriggerReason&) override {
//       auto* ctx = linux_context(host);
//       const auto* agent = ctx ? agent_event(event) : nullptr;
//       if (!agent) return false;
//       ...
//       insert_with_active_ttl(host, make_mark(event, description_text(), 30));
//       return true;
//     }
//   };
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/events/kinds.h"
#include "core/plugin/plugin.h"
#include "core/plugin/plugin_host.h"
#include "plugins/catalogue/catalogue.h"
#include "qor/xdr/endpoint/endpoint.pb.h"

namespace zoral::plugins::signatures {

namespace pb = ::qor::xdr::endpoint;

// How a signature without a fixed severity values its marks.
enum class SeverityKind : std::uint8_t { Fixed, Sum, Max };

// Sum of the marks' scores, an absent score counting 0; 0 without marks. Saturates at the
// bounds of 32 bits.
std::int32_t severity_sum(const Signature::MarkList& marks);
// Largest score among the marks, an absent score counting 0; 0 without marks.
std::int32_t severity_max(const Signature::MarkList& marks);

// The Linux part of a Linux host; null for any other host.
context::LinuxHostContextFields* linux_context(PluginHost& host);
// The agent event an engine event of the kind Proto carries; null for every other kind.
const pb::Event* agent_event(const Event& event);

// A mark of the event with, where the rule gives them, a description (no format arguments)
// and a score.
marks::Mark make_mark(const Event& event, std::optional<std::string_view> description = std::nullopt,
                      std::optional<std::int32_t> score = std::nullopt);

// Identity and defaults of a hand-written signature, looked up once by its name.
class HandWrittenBase : public Signature {
 public:
  HandWrittenBase(std::string_view name, SeverityKind kind);

  std::string_view name() const override { return name_; }
  std::int32_t severity(const MarkList& marks) const override;
  types::LazyString description(const MarkList& marks) const override;
  std::vector<std::string> mitre(const MarkList& marks) const override;
  std::string_view uuid() const override;
  // Hand-written signatures act on agent events only.
  std::vector<std::size_t> interested_kinds() const override { return {types::events::kProtoKind}; }

  // The catalogue's text, for marks whose rule carries the signature's description.
  std::string_view description_text() const;

 protected:
  // The default insertion: the signature's active lifetime, process binding on.
  void insert_with_active_ttl(PluginHost& host, marks::Mark mark) const { insert_default_mark(host, std::move(mark)); }

 private:
  std::string_view name_;
  SeverityKind kind_;
  const catalogue::SignatureIdentity* identity_;
};

// Fills in the per-type operations from the derived type's `kName`, `kTypeName` and `kSeverity`.
template <class Derived>
class HandWritten : public HandWrittenBase {
 public:
  HandWritten() : HandWrittenBase(Derived::kName, Derived::kSeverity) {}
  std::string_view type_name() const override { return Derived::kTypeName; }
  std::size_t object_size() const override { return sizeof(Derived); }
};

}  // namespace zoral::plugins::signatures
