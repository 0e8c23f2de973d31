// json_form.h — the JSON form of a converted rule, for checks and logs: every field of the
// model, conditions in their compact text form.
#pragma once

#include <nlohmann/json.hpp>

#include "meta-lang/rule/model.h"

namespace zoral::sigma {

nlohmann::ordered_json to_json(const SignatureSigma& rule);

}  // namespace zoral::sigma
