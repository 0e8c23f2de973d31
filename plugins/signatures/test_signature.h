// test_signature.h — the test signature: every launch of a program whose image path ends in
// /tmp/agent_special_test gets a mark with two fixed indicators.
#pragma once

#include <memory>

#include "core/plugin/plugin.h"

namespace zoral::plugins::signatures {

std::unique_ptr<Signature> make_special_test_sig();

}  // namespace zoral::plugins::signatures
