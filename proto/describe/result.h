// result.h — the event model companions' result type.
#pragma once

#include "proto/common/result.h"

namespace eventmodel {
using Error = protoutil::Error;
template <class T>
using Result = protoutil::Result<T>;
}  // namespace eventmodel
