// unicode_lower.h — the lower-case mapping lives with the basic records.
#pragma once

#include "core/records/unicode_lower.h"
