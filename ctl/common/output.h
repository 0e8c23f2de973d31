// output.h — how the control tool talks to its user: every message is one
// line on standard output through the process-wide logger (warnings yellow,
// errors red, fatal messages on red when standard output shows colour; a
// fatal message ends the tool with status 1), and the few texts that go to
// standard error.
#pragma once

#include <initializer_list>
#include <string_view>

#include "edr/core/log.h"

namespace travik::ctl {

// Installs the logger: the message alone and a line feed, information level and up.
void InstallOutput();

// A refusal of the command line: "Error: <text>" on standard error.
void PrintParserError(std::string_view text);

// Returns when `value` is one of `allowed` (exact comparison); otherwise
// prints "<date> <time> Invalid argument: <value>" on standard error and ends
// the tool with status 1.
void AssertOptions(std::string_view value, std::initializer_list<std::string_view> allowed);

}  // namespace travik::ctl
