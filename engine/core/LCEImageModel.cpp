/*
 * Turns one bitmap and the lighting settings into a table that maps local tone and input value to
 * an output grey. Preprocessing makes the pixel copy, tone maps and histograms; building a table
 * then rebuilds the light curves from the settings and combines them with the image statistics.
 * The mutex covers the bitmap and the data derived from it, while the settings and the curve model
 * lie outside it, so calls that touch those must not overlap. Preprocess before asking for a table
 * that should reflect the image.
 */
#include "engine/core/LCEImageModel.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/core/GLTexture.h"
#include "platform/base/Queue.h"

namespace {

// NaN is tested first because clamp's comparisons are all false for it and would let it through.
double levelIn01(double level) {
    return std::isnan(level) ? 0.0 : std::clamp(level, 0.0, 1.0);
}

// Adding 15 before the integer division rounds to the nearest level: row 16 gives 4095 / 31 = 132,
// and row 31 gives 255.
int toneLevel(int row) {
    return (255 * row + 15) / 31;
}

float clampFloat01(float value) {
    return std::clamp(value, 0.0f, 1.0f);
}

constexpr double kPi = 3.14159265358979323846;

}  // namespace

LCEImageModel::LCEImageModel() = default;

void LCEImageModel::setInputImage(std::shared_ptr<const imaging::Bitmap> image) {
    std::lock_guard lock(mutex_);
    // Compares pointers, not pixels: setting the same bitmap object again keeps the derived data.
    if (image == inputImage_) return;
    inputImage_ = std::move(image);
    bgraData_.reset();
    localToneMaps_.reset();
}

std::shared_ptr<const imaging::Bitmap> LCEImageModel::inputImage() const {
    std::lock_guard lock(mutex_);
    return inputImage_;
}

void LCEImageModel::setBrighteningLevel(double level) {
    brighteningLevel_ = levelIn01(level);
}

void LCEImageModel::setDarkeningLevel(double level) {
    darkeningLevel_ = levelIn01(level);
}

std::shared_ptr<const LCELocalToneMaps> LCEImageModel::localToneMaps() const {
    std::lock_guard lock(mutex_);
    return localToneMaps_;
}

std::shared_ptr<const std::vector<std::uint8_t>> LCEImageModel::inputImageBGRAData() const {
    std::lock_guard lock(mutex_);
    return bgraData_;
}

void LCEImageModel::preprocessUsingProgressBlock(const LCEProgressBlock& progress,
                                                 const std::function<void(bool)>& completion) {
    // The slow work runs on a local reference without the lock, so readers are not blocked and the
    // bitmap stays alive if another one is set meanwhile.
    std::shared_ptr<const imaging::Bitmap> image;
    {
        std::lock_guard lock(mutex_);
        image = inputImage_;
        bgraData_.reset();
        localToneMaps_.reset();
    }
    std::shared_ptr<const LCELocalToneMaps> maps;
    if (image && !image->isNull()) {
        auto bgra = std::make_shared<const std::vector<std::uint8_t>>(bgra8DataFromBitmap(*image));
        maps = LCELocalToneMaps::localToneMapsFromImageBGRA8Data(bgra->data(), image->width, image->height,
                                                                 progress);
        // The one tone map serves as both local minimum and local maximum, one byte per pixel, so
        // the two histograms come out equal. A stopped run has no maps and leaves the earlier
        // histograms in place.
        if (maps)
            lightCurveModel_.calculateHistogramsForImageData(bgra->data(), maps->getLocalToneMapDataPtr(),
                                                             maps->getLocalToneMapDataPtr(), 1, image->width,
                                                             image->height);
        std::lock_guard lock(mutex_);
        // Publishes only if the input is still the bitmap this run started with, so results for a
        // replaced image are dropped.
        if (inputImage_ == image) bgraData_ = std::move(bgra), localToneMaps_ = maps;
    }
    if (completion) completion(maps != nullptr);
}

void LCEImageModel::setupBrighteningCurve(float* brightening, float* darkening) {
    const int count = brilvaneBands_ ? int(brilvaneBands_->size()) : 5;
    // At least one element, so an empty band list still yields valid pointers although the count
    // passed on is 0.
    std::vector<float> brighteningNodes(std::size_t(std::max(count, 1)), 0.0f),
        darkeningNodes(brighteningNodes);
    // Must come before the bands are added, since it overwrites both node arrays. The brightening
    // level is squared, so 0.5 acts as 0.25 and low settings are gentler.
    lightCurveModel_.getBrilvaneNodeValuesForBrightening(float(brighteningLevel_ * brighteningLevel_),
                                                         float(darkeningLevel_), brighteningNodes.data(),
                                                         darkeningNodes.data(), count);
    if (brilvaneBands_)
        for (int i = 0; i < count; ++i) {
            // The sign picks the curve: a band of 0.4 adds 0.2 to its brightening node, and -0.4
            // adds 0.04 to its darkening node.
            const float band = (*brilvaneBands_)[std::size_t(i)];
            if (band > 0) brighteningNodes[std::size_t(i)] += 0.5f * band;
            if (band < 0) darkeningNodes[std::size_t(i)] += -0.1f * band;
        }
    lightCurveModel_.setBrilvaneCurveWithBrighteningNodes(brighteningNodes.data(), darkeningNodes.data(),
                                                          count);
    lightCurveModel_.getBrighteningCurveValues(brightening);
    lightCurveModel_.getDarkeningCurveValues(darkening);
}

float LCEImageModel::toneWeight(int row) {
    // Built once on first use; initialisation of a local static is thread-safe, which matters
    // because the parallel table rows call this.
    static const std::array<float, kLUTSize> weights = [] {
        std::array<float, kLUTSize> table{};
        for (int i = 0; i < kLUTSize; ++i) {
            const float q = float(toneLevel(i)) / 255.0f;
            table[std::size_t(i)] = q * q * q;
        }
        return table;
    }();
    return weights[std::size_t(std::clamp(row, 0, kLUTSize - 1))];
}

std::vector<std::uint8_t> LCEImageModel::lutData() {
    std::array<float, 256> B{}, D{};
    setupBrighteningCurve(B.data(), D.data());
    const double L = dehazeLevel_, K = darkeningLevel_;
    float mean = 0, spread = 0;
    // Read before the parallel loop because these calls may compute and store the statistics; the
    // workers then use plain local copies.
    if (L > 0) mean = lightCurveModel_.sampleMean(), spread = lightCurveModel_.sampleStdDev();
    std::vector<std::uint8_t> table(std::size_t(kLUTSize) * kLUTSize * 4);
    // Each row writes only its own 128 bytes of the table, so the workers need no lock.
    base::concurrentPerform(kLUTSize, [&](std::size_t row) {
        const int t = int(row);
        const int q = toneLevel(t);
        const float b = B[std::size_t(q)], d = D[std::size_t(q)];
        const double tau = t / 31.0;
        // The haze amount removed grows with the row's tone. With the other factors at most 1,
        // 0.999 keeps m below 1 and the division for k finite. For L = 0.5, tau = 1, spread = 0.2
        // and mean = 0.5, m is about 0.2 and k about 1.25, so y = 0.6 later becomes 0.5.
        const float m = float(L * tau * (1 - spread) * mean * 0.999);
        const float k = 1 / (1 - m);
        const float T = clampFloat01((float(tau) - m) * k);
        const double h = (1 - spread) * L, c1 = 0.5 * h, c2 = 1.5 * h;
        for (int j = 0; j < kLUTSize; ++j) {
            const float x = float(j) / 31.0f;
            // A darkening value of 1 leaves x unchanged.
            const float u = clampFloat01(d * ((1 - d) + x));
            float y = b * u;
            if (y >= 0) {
                const float cube = std::pow(50.0f, u * u * u);
                // 3.912023 is ln 50, so b = 1 returns u itself. Small u is multiplied by about b
                // while larger values are compressed: b = 2 with u = 0.5 gives about 0.77 instead
                // of 1.
                y = std::cbrt(std::log(1 + 49 * b * b * b * (cube - 1) / 49) / 3.912023f);
            }
            // The sine is negative between 0 and 1, so this darkens midtones and leaves both ends
            // fixed; at K = 1, y = 0.5 loses 0.5 in row 31 but about 0.07 in row 16. Past 1 the
            // sine would turn positive and brighten, hence the y < 1 test.
            if (K > 0 && y < 1) y = y + float(0.5 * K * toneWeight(t)) * std::sin((y - 1) * float(kPi));
            float value = y;
            if (L > 0) {
                float F = clampFloat01((y - m) * k);
                if (F <= 0) {
                    value = 0;
                } else {
                    F = std::min(F, 0.9999f);
                    // Blends towards an S-curve that passes 0.5 where F equals the row's own
                    // stretched tone T; the second blend below is centred on 0.5 and adds overall
                    // contrast.
                    F = float(F + c1 * ((std::sin((F - T) * kPi) + 1) / 2 - F));
                    if (F <= 0) {
                        value = 0;
                    } else {
                        F = std::min(F, 0.9999f);
                        value = float(F + c2 * ((std::sin((F - 0.5) * kPi) + 1) / 2 - F));
                    }
                }
            }
            // Rounds to the nearest byte, 0.5 becoming 128. NaN is replaced first because
            // converting it to int is undefined.
            const int e =
                std::clamp(int(std::floor(clampFloat01(std::isnan(value) ? 0 : value) * 255 + 0.5f)), 0, 255);
            std::uint8_t* entry = table.data() + (row * kLUTSize + std::size_t(j)) * 4;
            entry[0] = entry[1] = entry[2] = std::uint8_t(e);
            entry[3] = 255;
        }
    });
    return table;
}

imaging::Image LCEImageModel::lutCIImage() {
    const std::vector<std::uint8_t> data = lutData();
    imaging::Bitmap bitmap =
        imaging::Bitmap::allocate(kLUTSize, kLUTSize, imaging::PixelFormat::RGBA8, imaging::ColorSpace::None);
    // Bitmaps are stored top row first: data row t goes to the row that covers y from t to t + 1.
    for (int t = 0; t < kLUTSize; ++t)
        std::copy_n(data.data() + std::size_t(t) * kLUTSize * 4, kLUTSize * 4, bitmap.row(kLUTSize - 1 - t));
    return imaging::Image::fromBitmap(std::move(bitmap));
}

std::shared_ptr<GLTexture> LCEImageModel::lutTexture() {
    const std::vector<std::uint8_t> data = lutData();
    // No flip here, unlike the image: the first row uploaded to GL is texture row 0.
    return GLTexture::textureWithInternalFormat(GL_RGBA, kLUTSize, kLUTSize, data.data(), GL_RGBA);
}
