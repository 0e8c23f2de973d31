// report_json.h — compact JSON forms of the scoring and group report records.
#pragma once

#include <string>

#include "core/report/report.h"

namespace zoral::report {

void write_json(const MLReport& r, std::string& out);
void write_json(const ScoringReport& r, std::string& out);  // `consider` is never written
void write_json(const GroupReport& r, std::string& out);    // {} when the set is empty
template <class T>
std::string to_json(const T& r) {
  std::string out;
  write_json(r, out);
  return out;
}

}  // namespace zoral::report
