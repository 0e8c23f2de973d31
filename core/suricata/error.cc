#include "core/suricata/error.h"

#include "core/error/debug_text.h"

namespace zoral::suricata {
namespace {

std::string field_list(const std::vector<std::string>& fields) {
  std::string out = "[";
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ", ";
    out += debug_quote(fields[i]);
  }
  return out + "]";
}

std::string regular(const std::string& message) { return "A regular error occurred: " + message; }

}  // namespace

std::string SuricataError::to_string() const {
  switch (kind_) {
    case Kind::NetParse:
    case Kind::AddrParse:
    case Kind::ParseInt:
    case Kind::Io:
    case Kind::FromHex:
    case Kind::Pcre:
    case Kind::FromUtf8: return text_;
    case Kind::VariantParse: return "Matching variant not found";
    case Kind::UnsupportedFormat: return regular("suricata rule has unsupported format. Rule: " + text_ + " ");
    case Kind::UnsupportedFields:
      return regular("suricata rule consists unsupported fields " + field_list(fields_) + ". Rule: " + text_ + " ");
    case Kind::UnsupportedProtocol: return regular("Unsupported protocol value. Protocol: " + text_);
    case Kind::UnsupportedContent: return regular("Unsupported content value. Content: " + text_);
    case Kind::UnsupportedPcreValue: return regular("Unsupported PCRE value. Regex: " + text_);
    case Kind::UnsupportedPcreFlag: return regular("Unsupported PCRE flag: " + detail_ + ". Regex: " + text_);
    case Kind::InvalidIpAddress:
      return regular("suricata rule has invalid or unsupported IP address: " + text_ + ". " + detail_ + " ");
    case Kind::InvalidPort:
      return regular("suricata rule has invalid or unsupported Port number: " + text_ + ". " + detail_ + " ");
    case Kind::Custom: return "A custom error occurred: " + text_;
  }
  return text_;
}

}  // namespace zoral::suricata
