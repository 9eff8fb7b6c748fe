// Copies of value arrays and number lists parsed from comma-separated text.
#pragma once

#include <string_view>

#include "platform/base/Value.h"

namespace ArrayUtil {

// base::Value holds its contents by value, so a copy already reaches every nested array and
// dictionary: both forms give an independent copy of every element.
base::Array copyDeep(const base::Array& array);
base::Array mutableCopyDeep(const base::Array& array);

// Splits at every "," and gives one float number per piece: leading blanks are skipped and a piece
// that does not start with a number gives 0 ("0.5, 1,x" gives 0.5, 1 and 0).
base::Array arrayOfNumbersFromString(std::string_view text);

}  // namespace ArrayUtil
