/*
 * Reduces a picture to one grey plane and smooths it level by level, each level taking the plane
 * the previous one produced. A level averages along rows, then along columns, and finally mixes
 * each unblurred pixel with nearby averages that resemble it, so flat areas even out while strong
 * steps survive. The passes split their work over threads and share one progress object. Once it
 * says stop, tasks leave their output unfinished, so the flag has to be tested after each pass
 * before its plane is used.
 */
#include "engine/core/LCELocalToneMaps.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <thread>

#include "engine/core/LCELuma.h"
#include "platform/base/Queue.h"

namespace {

using Plane = std::vector<std::uint8_t>;

// W(d) for d = -255..255 at index d + 255.
const std::array<int, 511>& rangeWeights() {
    // Built on the first call and shared afterwards; the language makes this initialisation
    // thread-safe. A difference of 120 gives 4096 x 2^-6 = 64, and one of 255 still gives 4, so no
    // sample is ignored completely.
    static const std::array<int, 511> table = [] {
        std::array<int, 511> weights{};
        for (int d = -255; d <= 255; ++d)
            weights[std::size_t(d + 255)] =
                d == 0 ? 4096 : int(4096.0 * std::pow(1.0 + std::abs(d) / 120.0, -6.0));
        return weights;
    }();
    return table;
}

// Shared by the tasks of one run: the stop decision and progress reporting.
class Progress {
public:
    Progress(const LCEProgressBlock& callback, int levels) : callback_(callback), levels_(levels) {}
    // The index is a plain int that the tasks read, so set it only between passes, while none of
    // them runs.
    void beginLevel(int index) { level_ = index; }
    // Reports the level's fraction q; false (and the stop flag set) when the callback says stop.
    bool report(double q) {
        if (!callback_) return !stopped();
        // For example, q = 0.28 in level 1 of 3 reports (1 + 0.28) / 3, about 0.43. The stop flag
        // is never cleared, so one refusal ends the whole run.
        if (!callback_(float((level_ + q) / levels_))) stopped_.store(true);
        return !stopped();
    }
    bool stopped() const { return stopped_.load(); }

private:
    // Held by reference, so the callback must outlive this object.
    const LCEProgressBlock& callback_;
    int levels_;
    int level_ = 0;
    std::atomic<bool> stopped_{false};
};

// Pass a: each pixel the truncated mean of its row over x - t .. x + t inside the row.
void horizontalBoxMean(const Plane& in, Plane& out, int width, int height, int t, Progress& progress) {
    // The window sum slides along the row, so the cost per pixel does not grow with t. The two
    // planes must be distinct, because in[x - t] is read after out[x - t] has been written.
    std::atomic<int> rowsDone{0};
    base::concurrentPerform(std::size_t(height), [&](std::size_t y) {
        if (progress.stopped()) return;
        const std::uint8_t* row = in.data() + y * std::size_t(width);
        std::uint8_t* target = out.data() + y * std::size_t(width);
        int sum = 0;
        // Covers the window of x = 0, cut short when the row has fewer than t + 1 pixels.
        for (int x = 0; x <= std::min(t, width - 1); ++x) sum += row[x];
        for (int x = 0; x < width; ++x) {
            const int first = std::max(x - t, 0), last = std::min(x + t, width - 1);
            // Dividing by the pixels really inside keeps the borders from darkening: with t = 2
            // and a wide enough row, x = 0 divides by 3 and x = 2 by 5.
            target[x] = std::uint8_t(sum / (last - first + 1));
            // The sum moves on to x + 1 only after the mean of x is stored.
            if (x + t + 1 < width) sum += row[x + t + 1];
            if (x - t >= 0) sum -= row[x - t];
        }
        progress.report(0.14 * double(++rowsDone) / height);
    });
}

// Pass b: the same over columns, one task per band of columns keeping running column sums.
void verticalBoxMean(const Plane& in, Plane& out, int width, int height, int t, Progress& progress) {
    // hardware_concurrency may return 0, hence the lower limit of 1; the upper limit of one band
    // per column keeps bands from being empty.
    const int bands = std::max(1, std::min(width, int(std::thread::hardware_concurrency())));
    base::concurrentPerform(std::size_t(bands), [&](std::size_t band) {
        // Neighbouring bands share their boundary value, so each column belongs to exactly one
        // task: width 10 in 4 bands gives 0-2, 2-5, 5-7 and 7-10, the end excluded.
        const int begin = int(band) * width / bands, end = (int(band) + 1) * width / bands;
        std::vector<std::uint32_t> sums(std::size_t(end - begin), 0);
        for (int y = 0; y <= std::min(t, height - 1); ++y)
            for (int x = begin; x < end; ++x) sums[std::size_t(x - begin)] += in[std::size_t(y) * width + x];
        for (int y = 0; y < height; ++y) {
            if (progress.stopped()) return;
            const int first = std::max(y - t, 0), last = std::min(y + t, height - 1);
            const std::uint32_t count = std::uint32_t(last - first + 1);
            std::uint8_t* target = out.data() + std::size_t(y) * width;
            // Null marks a row beyond the plane, which then adds or removes nothing; the divisor
            // above shrinks to match.
            const std::uint8_t* entering =
                y + t + 1 < height ? in.data() + std::size_t(y + t + 1) * width : nullptr;
            const std::uint8_t* leaving = y - t >= 0 ? in.data() + std::size_t(y - t) * width : nullptr;
            for (int x = begin; x < end; ++x) {
                std::uint32_t& sum = sums[std::size_t(x - begin)];
                target[x] = std::uint8_t(sum / count);
                if (entering) sum += entering[x];
                // The leaving row was added earlier, so the unsigned sum cannot drop below zero.
                if (leaving) sum -= leaving[x];
            }
            // One band speaks for the whole pass, which keeps the reported fraction rising
            // steadily.
            if (band == 0) progress.report(0.14 + 0.14 * double(y + 1) / height);
        }
    });
}

// Pass c: the guide pixel against nine samples of the blurred plane, g apart, weighed by how close
// they are to the guide.
void refine(const Plane& guide, const Plane& blurred, Plane& out, int width, int height, int g,
            Progress& progress) {
    const std::array<int, 511>& weights = rangeWeights();
    const int offsets[3] = {-g, 0, g};
    // With g = 0 all nine positions would be the same pixel, so it is counted once.
    const int offsetCount = g == 0 ? 1 : 3;
    const int* offsetList = g == 0 ? offsets + 1 : offsets;
    std::atomic<int> rowsDone{0};
    base::concurrentPerform(std::size_t(height), [&](std::size_t row) {
        if (progress.stopped()) return;
        const int y = int(row);
        const std::uint8_t* guideRow = guide.data() + std::size_t(y) * width;
        std::uint8_t* target = out.data() + std::size_t(y) * width;
        // Every sample inside: rows y - g and y + g exist and x stays g away from both sides.
        const bool rowsInside = g > 0 && y >= g && y + g < height;
        const std::uint8_t* rows[3] = {blurred.data() + std::size_t(std::max(y - g, 0)) * width,
                                       blurred.data() + std::size_t(y) * width,
                                       blurred.data() + std::size_t(std::min(y + g, height - 1)) * width};
        for (int x = 0; x < width; ++x) {
            const int centre = guideRow[x];
            // Both s and centre lie in 0..255, so the index 255 - centre + s stays within 0..510.
            const int* weightAt = weights.data() + 255 - centre;  // weightAt[s] = W(s - centre)
            // The guide pixel itself enters with the full weight 4096, so the divisor can never be
            // zero.
            std::int64_t weightSum = 4096, valueSum = 4096 * centre;
            // Away from the borders the samples need no bounds tests; the other branch drops those
            // outside the plane.
            if (rowsInside && x >= g && x + g < width) {
                for (const std::uint8_t* sampleRow : rows)
                    for (int dx : {-g, 0, g}) {
                        const int sample = sampleRow[x + dx];
                        weightSum += weightAt[sample];
                        valueSum += std::int64_t(weightAt[sample]) * sample;
                    }
            } else {
                for (int i = 0; i < offsetCount; ++i) {
                    const int sy = y + offsetList[i];
                    if (sy < 0 || sy >= height) continue;
                    const std::uint8_t* sampleRow = blurred.data() + std::size_t(sy) * width;
                    for (int j = 0; j < offsetCount; ++j) {
                        const int sx = x + offsetList[j];
                        if (sx < 0 || sx >= width) continue;
                        const int sample = sampleRow[sx];
                        weightSum += weightAt[sample];
                        valueSum += std::int64_t(weightAt[sample]) * sample;
                    }
                }
            }
            // Rounds to nearest. A guide of 100 among nine samples of 220 gives (409600 + 9 x 64 x
            // 220) / (4096 + 9 x 64), which rounds to 115, where an unweighted mean would be 208.
            target[x] = std::uint8_t((valueSum + weightSum / 2) / weightSum);
        }
        progress.report(0.28 + 0.72 * double(++rowsDone) / height);
    });
}

}  // namespace

// A shorter side of 1000 with fraction 0.1 and divisor 5 gives 100, 20, 4, 1. A side of 30 gives
// 3, 0, so the last entry can be zero.
std::vector<int> edgeAwareBlurRadii(int width, int height, int divisor, double fraction) {
    std::vector<int> radii{int(std::trunc(double(std::min(width, height)) * fraction))};
    if (radii.back() < 2) return radii;
    while (radii.back() > 1) {
        // Raising the divisor to at least 1 avoids a division by zero.
        const int next = (radii.back() + 1) / std::max(divisor, 1);
        if (next >= radii.back()) break;  // a divisor of 1 would never shrink the radius
        radii.push_back(next);
    }
    return radii;
}

std::optional<std::vector<std::uint8_t>> buildEdgeAwareBlurPyramid(const std::uint8_t* plane, int width,
                                                                   int height, int divisor,
                                                                   const LCEProgressBlock& progress,
                                                                   double fraction) {
    if (!plane || width <= 0 || height <= 0) return std::nullopt;
    const std::size_t size = std::size_t(width) * std::size_t(height);
    std::vector<int> radii = edgeAwareBlurRadii(width, height, divisor, fraction);
    Progress reporter(progress, int(radii.size()));
    // The input is copied, so the caller's plane stays unchanged; the other three planes are
    // scratch space reused by every level.
    Plane current(plane, plane + size), boxed(size), blurred(size), next(size);
    for (int level = 0; level < int(radii.size()); ++level) {
        // The list is largest first, so it is read from its end.
        const int radius = radii[radii.size() - 1 - std::size_t(level)];
        if (radius <= 0) continue;  // the level copies its input
        reporter.beginLevel(level);
        // The radius is split between the box mean and the sample spacing: 5 gives t = 2 and g =
        // 3, and 1 gives t = 0, a plain copy, and g = 1.
        const int t = radius / 2, g = radius - t;
        horizontalBoxMean(current, boxed, width, height, t, reporter);
        if (reporter.stopped()) return std::nullopt;
        verticalBoxMean(boxed, blurred, width, height, t, reporter);
        if (reporter.stopped()) return std::nullopt;
        // The guide is the level's input from before the box means, which is what brings the edges
        // back.
        refine(current, blurred, next, width, height, g, reporter);
        if (reporter.stopped()) return std::nullopt;
        // The result becomes the next level's input without copying; the old plane is overwritten
        // later.
        std::swap(current, next);
    }
    return current;
}

std::shared_ptr<LCELocalToneMaps> LCELocalToneMaps::localToneMapsFromImageBGRA8Data(
    const std::uint8_t* data, int width, int height, const LCEProgressBlock& progress) {
    if (!data || width <= 0 || height <= 0) return nullptr;
    Plane luma(std::size_t(width) * std::size_t(height), 0);
    for (int y = 0; y < height; ++y) {
        if (progress && !progress(0.04f * float(y) / float(height))) continue;
        const std::uint8_t* pixel = data + std::size_t(y) * std::size_t(width) * 4;
        std::uint8_t* target = luma.data() + std::size_t(y) * std::size_t(width);
        for (int x = 0; x < width; ++x, pixel += 4) target[x] = lceLuma(pixel[0], pixel[1], pixel[2]);
    }
    LCEProgressBlock pyramidProgress;
    // Maps the pyramid's 0..1 onto the remaining 0.04..1, so 0.5 arrives as 0.52. Without a
    // callback the wrapper must stay empty, since calling an empty std::function throws.
    if (progress) pyramidProgress = [&progress](float p) { return progress(0.04f + 0.96f * p); };
    std::optional<Plane> blurred =
        buildEdgeAwareBlurPyramid(luma.data(), width, height, 5, pyramidProgress, 0.1f);
    if (!blurred) return nullptr;
    // The constructor is private, so std::make_shared could not reach it.
    return std::shared_ptr<LCELocalToneMaps>(new LCELocalToneMaps(std::move(*blurred), width, height));
}

std::shared_ptr<LCELocalToneMaps> LCELocalToneMaps::localToneMapsFromBitmap(
    const imaging::Bitmap& bitmap, const LCEProgressBlock& progress) {
    if (bitmap.isNull()) return nullptr;
    std::vector<std::uint8_t> bgra = bgra8DataFromBitmap(bitmap);
    return localToneMapsFromImageBGRA8Data(bgra.data(), bitmap.width, bitmap.height, progress);
}

imaging::Bitmap LCELocalToneMaps::localToneMapsImage() const {
    imaging::Bitmap bitmap = imaging::Bitmap::allocate(width_, height_, imaging::PixelFormat::L8,
                                                       imaging::ColorSpace::GrayGamma22);
    // Copies through row(y), so the bitmap's rows need not be tightly packed.
    for (int y = 0; y < height_; ++y)
        std::copy_n(data_.data() + std::size_t(y) * width_, width_, bitmap.row(y));
    return bitmap;
}

std::vector<std::uint8_t> bgra8DataFromBitmap(const imaging::Bitmap& bitmap) {
    std::vector<std::uint8_t> bgra(std::size_t(bitmap.width) * std::size_t(bitmap.height) * 4);
    std::uint8_t* out = bgra.data();
    for (int y = 0; y < bitmap.height; ++y) {
        const std::uint8_t* row = bitmap.row(y);
        for (int x = 0; x < bitmap.width; ++x, out += 4) {
            if (bitmap.format == imaging::PixelFormat::RGBA8) {
                // Same bytes with red and blue exchanged; no rounding takes place on this path.
                out[0] = row[x * 4 + 2], out[1] = row[x * 4 + 1], out[2] = row[x * 4],
                out[3] = row[x * 4 + 3];
                continue;
            }
            const std::array<float, 4> p = bitmap.pixel(x, y);
            // Clamping comes first because values outside 0..1 would not fit a byte; adding 0.5
            // rounds to nearest, so 0.5 becomes 128.
            auto byte = [](float v) { return std::uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
            out[0] = byte(p[2]), out[1] = byte(p[1]), out[2] = byte(p[0]), out[3] = byte(p[3]);
        }
    }
    return bgra;
}
