// report_json.h — the text of a report file: the report's compact JSON form, in which every
// agent event carried by a mark is written in the engine's own form of protobuf messages.
#pragma once

#include <string>

#include "core/report/report.h"

namespace zoral::plugins::report_file {

// Never fails: a value without a valid form (a time before 1970) is written in its nearest
// valid form and noted by the record writer.
std::string report_file_json(const report::Report& report);

}  // namespace zoral::plugins::report_file
