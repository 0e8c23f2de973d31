// call_lines.h — what the stand-in management server prints of the calls it receives, for a
// person watching: one line per uploaded event (its name, the acting process, what it acted
// on) and one line per detection report, whose whole text goes to a file of its own.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "qor/xdr/endpoint/endpoint.pb.h"

namespace fakes {

// "PROCESS_CREATED pid 812 /usr/bin/bash: /tmp/x (pid 813)".
std::string EventLine(const qor::xdr::endpoint::Event& event);

// "report <id>: verdict true, scores simple 100 (true), signatures special_test_sig; 3 processes".
std::string ReportSummary(std::string_view report);

// Writes the report into `dir` (made when missing) under its id, or a fresh name when it has
// none, and returns the file's path; empty when it could not be written.
std::filesystem::path SaveReport(const std::filesystem::path& dir, std::string_view report);

}  // namespace fakes
