// Making, copying, moving and destroying a Windows part, compiled apart from the
// rest of host_context.cc to keep each compilation small.
#include "core/context/windows/host_context.h"

namespace zoral::context {

WindowsHostContext::WindowsHostContext() = default;
WindowsHostContext::WindowsHostContext(const WindowsHostContext& o) = default;
WindowsHostContext::WindowsHostContext(WindowsHostContext&& o) = default;
WindowsHostContext& WindowsHostContext::operator=(const WindowsHostContext& o) = default;
WindowsHostContext& WindowsHostContext::operator=(WindowsHostContext&& o) noexcept = default;
WindowsHostContext::~WindowsHostContext() = default;

}  // namespace zoral::context
