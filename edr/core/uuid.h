// uuid.h — random version-4 UUIDs in canonical text form.
#pragma once

#include <string>

namespace travik {

std::string NewUuid();       // lower case, 36 characters
std::string NewUuidUpper();  // upper case
std::string ToUpper(std::string text);

}  // namespace travik
