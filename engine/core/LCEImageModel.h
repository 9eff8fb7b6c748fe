// LCEImageModel: what the lighting filter knows about one image — its local tone maps, its light
// curves and statistics, the lighting settings — and the 32 x 32 look-up table built from them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/core/LCELightCurveModel.h"
#include "engine/core/LCELocalToneMaps.h"
#include "platform/imaging/Bitmap.h"
#include "platform/imaging/Image.h"

class GLTexture;

class LCEImageModel {
public:
    static constexpr int kLUTSize = 32;

    LCEImageModel();

    // A different bitmap drops the pixel copy and the tone maps (the statistics stay).
    void setInputImage(std::shared_ptr<const imaging::Bitmap> image);
    std::shared_ptr<const imaging::Bitmap> inputImage() const;

    // Values are held to 0..1; one that is not a number becomes 0.
    void setBrighteningLevel(double level);
    void setDarkeningLevel(double level);
    double brighteningLevel() const { return brighteningLevel_; }
    double darkeningLevel() const { return darkeningLevel_; }
    void setDehazeLevel(double level) { dehazeLevel_ = level; }
    double dehazeLevel() const { return dehazeLevel_; }
    void setBrilvaneBands(std::optional<std::vector<float>> bands) { brilvaneBands_ = std::move(bands); }
    const std::optional<std::vector<float>>& brilvaneBands() const { return brilvaneBands_; }

    // On the calling thread: the pixels as B, G, R, A bytes, their tone maps (the progress callback
    // can stop it) and, when tone maps were made, the histograms. The completion gets whether tone
    // maps exist.
    void preprocessUsingProgressBlock(const LCEProgressBlock& progress,
                                      const std::function<void(bool)>& completion);
    std::shared_ptr<const LCELocalToneMaps> localToneMaps() const;
    std::shared_ptr<const std::vector<std::uint8_t>> inputImageBGRAData() const;
    LCELightCurveModel& lightCurveModel() { return lightCurveModel_; }

    // The brightening and darkening curves (256 entries each) for the current settings.
    void setupBrighteningCurve(float* brightening, float* darkening);
    // 32 rows (local tone t / 31) of 32 entries (input j / 31), R = G = B = the value, A = 255.
    std::vector<std::uint8_t> lutData();
    // The table as a 32 x 32 image whose row t covers y from t to t + 1 (no colour management).
    imaging::Image lutCIImage();
    // The table as a 32 x 32 GL_RGBA texture in the current GL context, data row t at texture row t.
    std::shared_ptr<GLTexture> lutTexture();

    // The tone weight of table row i: (q(i) / 255)^3 with q(i) = (255 i + 15) / 31.
    static float toneWeight(int row);

private:
    mutable std::mutex mutex_;  // guards inputImage_, bgraData_, localToneMaps_ (set by preprocessing)
    std::shared_ptr<const imaging::Bitmap> inputImage_;
    std::shared_ptr<const std::vector<std::uint8_t>> bgraData_;
    std::shared_ptr<const LCELocalToneMaps> localToneMaps_;
    LCELightCurveModel lightCurveModel_;
    double brighteningLevel_ = 0;
    double darkeningLevel_ = 0;
    double dehazeLevel_ = 0;
    std::optional<std::vector<float>> brilvaneBands_;
};
