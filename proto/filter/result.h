// result.h — the filter languages' result type.
#pragma once

#include "proto/common/result.h"

namespace filter {
using Error = protoutil::Error;
template <class T>
using Result = protoutil::Result<T>;
}  // namespace filter
