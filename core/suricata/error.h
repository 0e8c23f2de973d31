// error.h — the one error of the Suricata support: what failed in a rule, an address, a port, a
// content or a pcre option, with the display text that the loaders log.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "meta-lang/error/expected.h"

namespace zoral::suricata {

class SuricataError {
 public:
  enum class Kind {
    // Errors of the facilities the parsers call, shown with their own text.
    NetParse,
    AddrParse,
    VariantParse,
    ParseInt,
    Io,
    FromHex,
    Pcre,
    FromUtf8,
    // The rule kinds, shown behind "A regular error occurred: ".
    UnsupportedFormat,
    UnsupportedFields,
    UnsupportedProtocol,
    UnsupportedContent,
    UnsupportedPcreValue,
    UnsupportedPcreFlag,
    InvalidIpAddress,
    InvalidPort,
    // A finished message.
    Custom,
  };

  // Facility errors and Custom carry one text; the two-text kinds carry (subject, detail).
  static SuricataError facility(Kind kind, std::string text) { return SuricataError(kind, std::move(text), {}); }
  static SuricataError custom(std::string text) { return SuricataError(Kind::Custom, std::move(text), {}); }
  static SuricataError variant_not_found() { return SuricataError(Kind::VariantParse, {}, {}); }
  static SuricataError unsupported_format(std::string rule) {
    return SuricataError(Kind::UnsupportedFormat, std::move(rule), {});
  }
  static SuricataError unsupported_fields(std::vector<std::string> fields, std::string rule) {
    SuricataError e(Kind::UnsupportedFields, std::move(rule), {});
    e.fields_ = std::move(fields);
    return e;
  }
  static SuricataError unsupported_protocol(std::string text) {
    return SuricataError(Kind::UnsupportedProtocol, std::move(text), {});
  }
  static SuricataError unsupported_content(std::string text) {
    return SuricataError(Kind::UnsupportedContent, std::move(text), {});
  }
  static SuricataError unsupported_pcre_value(std::string regex) {
    return SuricataError(Kind::UnsupportedPcreValue, std::move(regex), {});
  }
  static SuricataError unsupported_pcre_flag(std::string regex, std::string flag) {
    return SuricataError(Kind::UnsupportedPcreFlag, std::move(regex), std::move(flag));
  }
  static SuricataError invalid_ip_address(std::string address, std::string detail) {
    return SuricataError(Kind::InvalidIpAddress, std::move(address), std::move(detail));
  }
  static SuricataError invalid_port(std::string port, std::string detail) {
    return SuricataError(Kind::InvalidPort, std::move(port), std::move(detail));
  }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  const std::string& detail() const { return detail_; }
  const std::vector<std::string>& fields() const { return fields_; }

  // The display text the loaders log.
  std::string to_string() const;

 private:
  SuricataError(Kind kind, std::string text, std::string detail)
      : kind_(kind), text_(std::move(text)), detail_(std::move(detail)) {}

  Kind kind_;
  std::string text_;
  std::string detail_;
  std::vector<std::string> fields_;
};

// A value or a SuricataError.
template <class T>
using SuricataResult = sigma::Expected<T, SuricataError>;

}  // namespace zoral::suricata
