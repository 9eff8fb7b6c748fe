// Run-length byte coding of mask snapshots: FF FF is one 0xFF byte, FF n v is n copies of v, any
// other byte stands for itself.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/base/Error.h"

namespace RLECompression {

using Bytes = std::vector<std::uint8_t>;

// The encoded bytes; no buffer for empty input.
std::optional<Bytes> rleCompressedData(const Bytes& data);
std::optional<Bytes> rleCompressedData(const std::uint8_t* data, std::size_t length);

// The decoded bytes; no buffer for empty input, and none (with `error` filled when given) for a
// stream that ends inside an FF item or decodes to more than `maximumLength` bytes (decoding stops there).
// The buffer never starts larger than the input can decode to.
std::optional<Bytes> rleDecompressedData(const Bytes& data, base::Error* error = nullptr,
                                         std::size_t maximumLength = SIZE_MAX);
std::optional<Bytes> rleDecompressedData(const std::uint8_t* data, std::size_t length,
                                         base::Error* error = nullptr, std::size_t maximumLength = SIZE_MAX);

}  // namespace RLECompression
