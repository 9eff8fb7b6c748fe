// JSON text to and from base::Value, through nlohmann-json: objects are dictionaries, arrays arrays,
// integers stay integers and other numbers are doubles. Parsing is bounded in depth and never throws.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Value.h"

namespace net::json {

inline constexpr std::size_t kMaximumDepth = 64;

// The value as JSON text (indented when `pretty`); none for data, dates, numbers that are not finite,
// strings that are not UTF-8, or nesting deeper than kMaximumDepth.
std::optional<std::string> serialize(const base::Value& value, bool pretty = false);

// The value of a JSON text; none when it is malformed, has more than one top-level value, or nests
// deeper than `maximumDepth`.
std::optional<base::Value> parse(std::string_view text, std::size_t maximumDepth = kMaximumDepth);

}  // namespace net::json
