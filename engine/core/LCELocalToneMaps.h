// Local tone maps: an image's luma blurred over growing neighbourhoods without crossing strong edges
// (the edge-aware blur pyramid), and the tone-map object the lighting and fusion filters read.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/base/Geometry.h"
#include "platform/imaging/Bitmap.h"

// Takes a progress fraction 0..1 and answers whether to go on. Called from several threads at once.
using LCEProgressBlock = std::function<bool(float)>;

// The radii of the pyramid's levels, largest first: min(w, h) x fraction, then (r + 1) / divisor until
// one of 1 or less. A divisor that does not shrink the radius (below 2) ends the list after the first.
std::vector<int> edgeAwareBlurRadii(int width, int height, int divisor, double fraction);
// The edge-aware multi-scale blur of a width x height plane (rows of `width` bytes), levels run from
// the smallest radius to the largest; none when the callback asked to stop or the sizes are not
// positive.
std::optional<std::vector<std::uint8_t>> buildEdgeAwareBlurPyramid(const std::uint8_t* plane, int width,
                                                                   int height, int divisor,
                                                                   const LCEProgressBlock& progress,
                                                                   double fraction);

class LCELocalToneMaps {
public:
    // The tone map of B, G, R, A pixels (rows of width x 4 bytes); none when stopped.
    static std::shared_ptr<LCELocalToneMaps> localToneMapsFromImageBGRA8Data(
        const std::uint8_t* data, int width, int height, const LCEProgressBlock& progress);
    // The same from a bitmap drawn into B, G, R, A bytes (straight or premultiplied RGBA8 is taken
    // as it comes; other formats are converted).
    static std::shared_ptr<LCELocalToneMaps> localToneMapsFromBitmap(const imaging::Bitmap& bitmap,
                                                                     const LCEProgressBlock& progress);

    const std::uint8_t* getLocalToneMapDataPtr() const { return data_.data(); }
    const std::vector<std::uint8_t>& localToneMapData() const { return data_; }
    base::Size size() const { return {double(width_), double(height_)}; }
    int width() const { return width_; }
    int height() const { return height_; }
    // The tone map as a grey (gamma 2.2) 8-bit bitmap, top row first.
    imaging::Bitmap localToneMapsImage() const;

private:
    LCELocalToneMaps(std::vector<std::uint8_t> data, int width, int height)
        : data_(std::move(data)), width_(width), height_(height) {}
    std::vector<std::uint8_t> data_;
    int width_ = 0, height_ = 0;
};

// B, G, R, A bytes of a bitmap (alpha premultiplied), rows of width x 4 bytes.
std::vector<std::uint8_t> bgra8DataFromBitmap(const imaging::Bitmap& bitmap);
