#include "meta-lang/error/sigma_error.h"

namespace zoral::sigma {

std::string RegexError::to_string() const {
  if (const auto* limit = std::get_if<std::size_t>(&cause)) {
    return "Compiled regex exceeds size limit of " + std::to_string(*limit) + " bytes.";
  }
  return std::get<std::string>(cause);
}

SigmaError::SigmaError(std::error_code io) : SigmaError(Kind::Io, io) {}
SigmaError::SigmaError(JsonError json) : SigmaError(Kind::JsonParse, std::move(json)) {}
SigmaError::SigmaError(YamlError yaml) : SigmaError(Kind::YamlParse, std::move(yaml)) {}
SigmaError::SigmaError(EnumParseError e) : SigmaError(Kind::EnumParse, e) {}
SigmaError::SigmaError(RegexError regex) : SigmaError(Kind::RegexBuild, std::move(regex)) {}

std::string SigmaError::payload_text() const {
  struct Visit {
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(const std::error_code& e) const { return e.message(); }
    std::string operator()(const JsonError& e) const { return e.message; }
    std::string operator()(const YamlError& e) const { return e.message; }
    std::string operator()(const EnumParseError&) const { return "Matching variant not found"; }
    std::string operator()(const RegexError& e) const { return e.to_string(); }
  };
  return std::visit(Visit{}, payload_);
}

std::string SigmaError::to_string() const {
  std::string_view prefix;
  switch (kind_) {
    case Kind::Io: prefix = "io error: "; break;
    case Kind::JsonParse: prefix = "error while parsing json: "; break;
    case Kind::YamlParse: prefix = "error while parsing yaml: "; break;
    case Kind::EnumParse: prefix = "error while parsing enum: "; break;
    case Kind::RegexBuild: prefix = "error while building regex: "; break;
    case Kind::RuleBuild: prefix = "error while building rule: "; break;
    case Kind::RuleConversion: prefix = "error while converting rule: "; break;
    case Kind::MarkFilter: prefix = "mark filter error: "; break;
    case Kind::Message: break;
  }
  return std::string(prefix) + payload_text();
}

}  // namespace zoral::sigma
