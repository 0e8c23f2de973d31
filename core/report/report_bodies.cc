// The codecs of the three report bodies and of the report, compiled apart
// from those of their parts (report_codecs.cc) to keep each compilation small.
#include "core/report/report.h"

#include "core/serde/enums_impl.h"

namespace zoral::serde {
template struct Codec<report::PosixReport<types::linux::Process, report::GroupReport>>;
template struct Codec<report::PosixReport<report::MacosProcess, report::GroupReport>>;
template struct Codec<report::WindowsReportFields>;
template struct Codec<report::ReportBody>;
}  // namespace zoral::serde
