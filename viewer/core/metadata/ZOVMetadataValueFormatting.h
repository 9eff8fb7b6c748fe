// The value formatters of the metadata table: readable texts for 40 (section, tag) pairs, the
// registry that maps them, and the plain text form every other value is shown in.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "platform/base/Value.h"

namespace ZOVMetadataValueFormatting {

using Formatter = std::function<std::string(const base::Value&)>;
// Section key ("" for the top level, else the sub-dictionary key such as "{Exif}") -> tag key -> formatter.
using Registry = std::map<std::string, std::map<std::string, Formatter, std::less<>>, std::less<>>;

// The registry the metadata data source uses.
Registry valueFormatterBlocks();

// The value's plain text form: strings as they are, numbers as their shortest decimal text, booleans
// as 1 or 0, dates in UTC, arrays and dictionaries in the multi-line "( ... )" / "{ ... }" notation.
std::string textForm(const base::Value& value);
// A number's text alone (the "%@" of a number).
std::string numberText(const base::Value& number);

// The formatters that other screens share.
// "%@ s" at 0.501 s and longer, "1/%d s" with 1/t rounded to the nearest whole number below that;
// the text form for 0, negative values and non-numbers.
std::string exposureTimeText(const base::Value& value);

}  // namespace ZOVMetadataValueFormatting
