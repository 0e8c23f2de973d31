// Making, copying, moving and destroying the platform parts, compiled apart from
// the rest of inner.cc to keep each compilation small.
#include "core/context/inner.h"

namespace zoral::context {

LinuxHostContextFields::LinuxHostContextFields() = default;
LinuxHostContextFields::LinuxHostContextFields(const LinuxHostContextFields& o) = default;
LinuxHostContextFields::LinuxHostContextFields(LinuxHostContextFields&& o) = default;
LinuxHostContextFields& LinuxHostContextFields::operator=(const LinuxHostContextFields& o) = default;
LinuxHostContextFields& LinuxHostContextFields::operator=(LinuxHostContextFields&& o) noexcept = default;
LinuxHostContextFields::~LinuxHostContextFields() = default;

MacosHostContextFields::MacosHostContextFields() = default;
MacosHostContextFields::MacosHostContextFields(const MacosHostContextFields& o) = default;
MacosHostContextFields::MacosHostContextFields(MacosHostContextFields&& o) = default;
MacosHostContextFields& MacosHostContextFields::operator=(const MacosHostContextFields& o) = default;
MacosHostContextFields& MacosHostContextFields::operator=(MacosHostContextFields&& o) noexcept = default;
MacosHostContextFields::~MacosHostContextFields() = default;

GenericHostContext::GenericHostContext() = default;
GenericHostContext::GenericHostContext(const GenericHostContext& o) = default;
GenericHostContext::GenericHostContext(GenericHostContext&& o) = default;
GenericHostContext& GenericHostContext::operator=(const GenericHostContext& o) = default;
GenericHostContext& GenericHostContext::operator=(GenericHostContext&& o) = default;
GenericHostContext::~GenericHostContext() = default;

InnerHostContextEnum::InnerHostContextEnum() = default;
InnerHostContextEnum::InnerHostContextEnum(const InnerHostContextEnum& o) = default;
InnerHostContextEnum::InnerHostContextEnum(InnerHostContextEnum&& o) = default;
InnerHostContextEnum& InnerHostContextEnum::operator=(const InnerHostContextEnum& o) = default;
InnerHostContextEnum& InnerHostContextEnum::operator=(InnerHostContextEnum&& o) = default;
InnerHostContextEnum::~InnerHostContextEnum() = default;

}  // namespace zoral::context
