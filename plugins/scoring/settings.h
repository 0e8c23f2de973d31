// settings.h — the scoring plugins' settings: the `threshold` of each plugin, read from its
// entry in the engine's scoring settings, and the process-wide stores every host reads.
#pragma once

#include <optional>

#include "core/error/result.h"
#include "core/serde/value.h"
#include "core/settings/value.h"

namespace zoral::plugins::scoring {

inline constexpr float kSimpleDefaultThreshold = 50.0F;
inline constexpr float kUserSigmaDefaultThreshold = 16.0F;

// The settings tree as the settings records read it (tables keep repeated keys).
settings::Value to_settings_value(const serde::Value& value);

// The `threshold` of a plugin's entry: a table with `threshold`, or a sequence whose first
// element is it. With `required` false a missing or null threshold reads as absent.
// Failures are configuration errors.
Result<std::optional<float>> read_threshold(const serde::Value& value, bool required);

// Process-wide stores, shared by every host context and worker thread; one write per successful
// configuration, one read per score.
float simple_threshold();
void set_simple_threshold(float threshold);
std::optional<float> user_sigma_threshold();
void set_user_sigma_threshold(std::optional<float> threshold);

}  // namespace zoral::plugins::scoring
