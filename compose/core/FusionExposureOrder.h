// The order in which bracket shots are fused: by their Exif exposure bias, darkest first.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "platform/base/Value.h"

namespace FusionExposureOrder {

// Positions of the shots, lowest exposure bias first (equal biases keep their order); the given
// order when any shot's metadata lacks a numeric exposure bias.
std::vector<std::size_t> order(const std::vector<std::optional<base::Dictionary>>& metadatas);

}  // namespace FusionExposureOrder
