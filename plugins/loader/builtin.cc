// builtin.cc — the load-order table of the built-in plugins and where each plugin comes from.
#include <array>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/error/error.h"
#include "core/report/report.h"
#include "core/context/helpers.h"
#include "plugins/catalogue/catalogue.h"
#include "plugins/lin/monitor.h"
#include "plugins/report_file/file.h"
#include "plugins/scoring/scoring.h"
#include "plugins/signatures/test_signature.h"
#include "plugins/loader/catalogue_signature.h"
#include "plugins/loader/load_table.h"

namespace zoral::plugins {
namespace {

// Signatures with code of their own, by registration name; every other built-in signature is
// answered from its catalogue row.
std::unique_ptr<Signature> make_hand_written(const catalogue::SignatureIdentity& row) {
  if (row.name == "special_test_sig") return signatures::make_special_test_sig();
  return std::make_unique<CatalogueSignature>(row);
}

// ---- The table.

struct HelperRow {
  std::string_view type, name;
};
constexpr std::array<HelperRow, 8> kHelpers = {{
    {"Info", "info_lin"},
    {"Processes", "processes_lin"},
    {"Groups", "groups_lin"},
    {"Connections", "net_connections_lin"},
    {"Delayed", "delayed"},
    {"Domains", "domains"},
    {"Solvane", "solvane"},
    {"Requests", "requests"},
}};

template <class P>
using Make = std::function<std::unique_ptr<P>()>;

std::vector<LoadEntry> build_table() {
  std::vector<LoadEntry> table;
  table.reserve(357);
  table.push_back({"lin::Monitor", "lin,proto", Make<Monitor>(lin::make_monitor)});
  for (const HelperRow& h : kHelpers) {
    table.push_back({std::string(h.type), h.name, Make<Helper>([h] { return context::make_linux_helper(h.type); })});
  }
  for (const catalogue::SignatureIdentity& row : catalogue::builtin_signatures()) {
    if (row.generated) {
      // All generated signatures share one module, so the disabled list can name them at once.
      table.push_back({fmt::format("generated_signatures::{}::{}", row.name, row.type_name), row.name,
                       Make<Signature>([&row] { return std::make_unique<CatalogueSignature>(row); })});
    } else {
      table.push_back({fmt::format("{}::{}", row.name, row.type_name), row.name,
                       Make<Signature>([&row] { return make_hand_written(row); })});
    }
  }
  table.push_back({"simple_lin::Simple", "simple", Make<Scoring>(scoring::make_simple)});
  table.push_back({"user_sigma_lin::UserSigma", "user_sigma", Make<Scoring>(scoring::make_user_sigma)});
  table.push_back({"file_lin::File", "file", Make<Reporting>(report_file::make_file)});
  return table;
}

}  // namespace

std::span<const LoadEntry> builtin_load_table() {
  static const std::vector<LoadEntry> table = build_table();
  return table;
}

}  // namespace zoral::plugins
