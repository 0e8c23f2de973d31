// dispatch.h — runs one interface operation over every plugin of one table, in name order,
// with the batch's live switches, optional timing and per-plugin failure isolation.
#pragma once

#include <vector>

#include "core/plugin/plugin.h"
#include "core/plugin/plugin_host.h"
#include "core/report/report.h"

namespace zoral::plugins {

Result<ParsedBatch> parse_events(PluginHost& host, const Batch& batch, bool measure, const PluginsLiveConfig& live);
PluginExecResult on_helper_event(PluginHost& host, const Event& event, bool measure, const PluginsLiveConfig& live);
// Released delayed events first, then the signatures interested in the event's kind.
PluginExecResult on_signature_event(PluginHost& host, const Event& event, const TriggerReason& trigger,
                                    bool measure, const PluginsLiveConfig& live);
PluginExecResult on_event_stateless(const SignatureTable& table, PluginHost& host, const Event& event,
                                    const TriggerReason& trigger, bool measure, const PluginsLiveConfig& live);
void on_dead_host(PluginHost& host, const TriggerReason& reason);
std::vector<report::ScoringReport> score(PluginHost& host, const std::vector<const SignatureTable*>& tables,
                                         const PluginsLiveConfig& live);
std::vector<report::SignatureReport> signature_reports(const SignatureTable& table, const PluginHost& host);
std::vector<report::NewMarkReport> new_brask_marks(const SignatureTable& table, const PluginHost& host,
                                                   const report::HostRef& ref);
void on_report(PluginHost& host, const report::Report& report);

}  // namespace zoral::plugins
