// json_form.h — the status snapshot as one JSON document (four spaces of
// indentation): the snapshot's records by their field names, every field
// written; the agent's reply by its protocol field names with zero values
// left out, enums as numbers, the plugin's one-of member under
// "SpecificPlugin"; floats in their shortest form; <, > and & escaped.
#pragma once

#include <string>

#include "ctl/status/snapshot.h"
#include "edr/core/error.h"

namespace travik::ctl {

// Fails only for a value JSON cannot hold (a float that is not finite).
Result<std::string> StatusJson(const edrStatus& status);

}  // namespace travik::ctl
