/*
 * Codes mask pixels into a run-length stream and back, and compares the pixel byte count with the
 * one its rectangle implies at both ends. Bytes that arrive already coded are taken unexamined, so
 * a mismatch in them only shows when their pixels are asked for.
 */
#include "effects/core/MaskInfo.h"

#include "engine/core/RLECompression.h"
#include "platform/base/Format.h"

namespace {

// The snapshot's byte count for its rectangle; 0 for an empty or absurd one.
std::size_t maskInfoExpectedLength(const base::Rect& rect) {
    // The negated form also turns away a NaN side, which fails both >= tests. The upper bound
    // keeps the uint32_t casts below in range.
    if (!(rect.size.width >= 1 && rect.size.height >= 1) || rect.size.width > 1e6 || rect.size.height > 1e6)
        return 0;
    const auto width = static_cast<std::uint32_t>(rect.size.width);
    const auto height = static_cast<std::uint32_t>(rect.size.height);
    // A 5.7 x 3 rectangle is cut to 5 x 3, its rows are padded to 8 bytes, and the count is 24.
    return MaskInfo::rowBytesForWidth(width) * height;
}

}  // namespace

std::shared_ptr<MaskInfo> MaskInfo::initWithPixelData(const Bytes& pixelData, const base::Rect& rect) {
    const std::size_t expected = maskInfoExpectedLength(rect);
    if (expected == 0 || pixelData.size() != expected) return nullptr;
    auto coded = RLECompression::rleCompressedData(pixelData);
    if (!coded) return nullptr;
    return initWithData(std::move(*coded), rect);
}

std::shared_ptr<MaskInfo> MaskInfo::initWithData(Bytes data, const base::Rect& rect) {
    auto info = std::shared_ptr<MaskInfo>(new MaskInfo());
    info->data_ = std::move(data);
    info->rect_ = rect;
    return info;
}

std::optional<MaskInfo::Bytes> MaskInfo::pixelData(base::Error* error) const {
    const std::size_t expected = maskInfoExpectedLength(rect_);
    // A stream longer than the mask is broken: decoding stops past the mask's length.
    auto decoded = RLECompression::rleDecompressedData(data_, error, expected);
    if (!decoded) {
        // Written only when the domain is still empty, so a reason already given by the decoder is
        // not replaced.
        if (error && error->domain.empty())
            *error = base::Error{"MaskInfo", 1, "The mask snapshot holds no data."};
        return std::nullopt;
    }
    // The limit passed to the decoder bounds the length only from above, so equality is still
    // tested here.
    if (decoded->size() != expected) {
        if (error)
            *error = base::Error{"MaskInfo", 2,
                                 base::format("The mask snapshot decodes to %zu bytes instead of %zu.",
                                              decoded->size(), expected)};
        return std::nullopt;
    }
    return decoded;
}

std::uint32_t MaskInfo::width() const {
    // The whole rectangle is checked, not just this side: a 0.5 x 20 one reports 0 for both width
    // and height.
    return maskInfoExpectedLength(rect_) ? static_cast<std::uint32_t>(rect_.size.width) : 0;
}

std::uint32_t MaskInfo::height() const {
    return maskInfoExpectedLength(rect_) ? static_cast<std::uint32_t>(rect_.size.height) : 0;
}
