#include "meta-lang/rule/indicators.h"

#include "meta-lang/text/case.h"

namespace zoral::sigma {

SigmaResult<IocEntry> ioc_entry_try_from(IocInput input) {
  std::string_view key = input.key;
  std::size_t bar = key.find('|');
  auto kind = ioc_kind_from_str(to_upper_camel_case(key.substr(0, bar)));
  if (!kind) return SigmaError(EnumParseError{});
  IocEntry out{std::move(input.value), true, *kind};
  if (bar == std::string_view::npos) return out;
  std::string_view rest = key.substr(bar + 1);
  if (std::size_t more = rest.find('|'); more != std::string_view::npos) {
    std::string_view third = rest.substr(more + 1);
    return SigmaError::from("unexpected ioc modifiers: " + std::string(third.substr(0, third.find('|'))));
  }
  if (rest == "lit") {
    out.is_field = false;
  } else if (rest != "field") {
    return SigmaError::from("unknown ioc modifier: " + std::string(rest));
  }
  return out;
}

SigmaResult<RecomItem> recom_item_try_from(RecomItemInput input) {
  RecomItem out;
  switch (input.level) {
    case RecomLevelInput::High: out.level = 2; break;
    case RecomLevelInput::Medium: out.level = 1; break;
    case RecomLevelInput::Low: out.level = 0; break;
  }
  switch (input.kind) {
    case RecomInputKind::RemoveFile:
      if (input.file && input.path) {
        return SigmaError::from(
            "error for recommendation `rm_file`, only one of fields `file` and `path` is allowed");
      }
      out.kind = input.path ? RecomKind::RemovePath : RecomKind::RemoveFile;
      out.target = input.path ? std::move(input.path) : std::move(input.file);
      break;
    case RecomInputKind::RemoveProcessImage:
    case RecomInputKind::RemoveFileByProcess:
      out.kind = RecomKind::RemoveProcessImage;
      out.target = std::move(input.process);
      break;
    case RecomInputKind::TerminateProcess:
      out.kind = RecomKind::TerminateProcess;
      out.target = std::move(input.process);
      break;
    case RecomInputKind::RemoveRegkey:
      out.kind = RecomKind::RemoveRegkey;
      out.target = std::move(input.registry);
      break;
    case RecomInputKind::TerminateProcessByEvent: out.kind = RecomKind::TerminateProcessByEvent; break;
    case RecomInputKind::RemoveFileByEvent:
    case RecomInputKind::RemoveProcessImageByEvent: out.kind = RecomKind::RemoveProcessImageByEvent; break;
  }
  return out;
}

}  // namespace zoral::sigma
