// MaskInfo: one run-length coded snapshot of a whole brush mask. The pixel layout before coding is H rows
// of S bytes (S = the width rounded up to a multiple of 4, the padding bytes 0), the bottom row first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/Geometry.h"

class MaskInfo {
public:
    using Bytes = std::vector<std::uint8_t>;

    // Codes the pixel bytes; null when they are empty or their length is not rowBytes(W) x H for the
    // rectangle's width and height (truncated).
    static std::shared_ptr<MaskInfo> initWithPixelData(const Bytes& pixelData, const base::Rect& rect);
    // A snapshot over bytes that are already coded (kept as they are, decoded only when asked).
    static std::shared_ptr<MaskInfo> initWithData(Bytes data, const base::Rect& rect);

    // The decoded pixel bytes, decoded anew on every call. None (with `error` filled when given) for a
    // coded stream that is broken or that does not decode to exactly rowBytes(W) x H bytes.
    std::optional<Bytes> pixelData(base::Error* error = nullptr) const;
    // The coded bytes.
    const Bytes& data() const { return data_; }
    const base::Rect& rect() const { return rect_; }
    std::uint64_t dataSize() const { return data_.size(); }
    std::uint32_t width() const;
    std::uint32_t height() const;

    // The snapshot's row length for a mask width: the smallest multiple of 4 not less than it.
    static std::size_t rowBytesForWidth(std::uint32_t width) { return (std::size_t(width) + 3) / 4 * 4; }

private:
    MaskInfo() = default;
    Bytes data_;
    base::Rect rect_;
};
