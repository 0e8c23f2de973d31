// group_marks_purge.h — once per batch of a Windows host, after scoring: when a new group of
// the maker's own software has been added and the scoring reached a verdict, the active marks
// of processes in those groups are dropped, so the host is not judged by that software.
#pragma once

#include <vector>

#include "core/plugin/plugin_host.h"
#include "core/report/report.h"

namespace zoral::plugins {

// True when the marks were purged (the flag was set and a verdict reached); the batch entry
// then weighs the host again. History, user marks and the group indexes are left as they are.
bool purge_group_marks(PluginHost& host, const std::vector<report::ScoringReport>& scores);

}  // namespace zoral::plugins
