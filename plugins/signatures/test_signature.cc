#include "plugins/signatures/test_signature.h"

#include "core/context/inner.h"
#include "plugins/catalogue/signature_patterns.h"
#include "plugins/signatures/frame.h"

namespace zoral::plugins::signatures {
namespace {

class SpecialTestSig final : public HandWritten<SpecialTestSig> {
 public:
  static constexpr std::string_view kName = "special_test_sig";
  static constexpr std::string_view kTypeName = "SpecialTestSig";
  static constexpr SeverityKind kSeverity = SeverityKind::Fixed;

  // Answers false on every path, marked or not: this signature never counts towards timing.
  bool on_linux_event(PluginHost& host, context::LinuxHostContextFields& ctx, const Event& event,
                      const TriggerReason&) override {
    const pb::Event* agent = agent_event(event);
    if (!agent || !agent->data().has_process_exec() || !agent->data().process_exec().has_target()) return false;
    // The host's upkeep has already stored the launched process.
    const auto* process = ctx.processes.find(agent->data().process_exec().target().process_uuid());
    if (!process || !process->image) return false;
    if (!patterns::search(patterns::special_test_sig(), process->image->path)) return false;
    marks::Mark mark = make_mark(event);
    mark.iocs.insert(types::ioc::Ioc{types::ioc::Ioc::Kind::Process, "test_ioc_process"});
    mark.iocs.insert(types::ioc::Ioc{types::ioc::Ioc::Kind::Path, "/tmp/agent_special_test"});
    insert_with_active_ttl(host, std::move(mark));
    return false;
  }
};

}  // namespace

std::unique_ptr<Signature> make_special_test_sig() { return std::make_unique<SpecialTestSig>(); }

}  // namespace zoral::plugins::signatures
