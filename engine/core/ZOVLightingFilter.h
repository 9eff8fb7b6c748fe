// ZOVLightingFilter: shadows, highlights, the five Brilvane bands and dehaze as a local tone mapper —
// each channel looked up in a 32 x 32 table by its value and the local tone around the pixel, the
// tone maps made on the CPU at reduced size (in the background or on first render).
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/core/LCEImageModel.h"
#include "platform/base/Geometry.h"
#include "platform/imaging/Context.h"
#include "platform/imaging/Filter.h"
#include "platform/imaging/Kernel.h"

namespace gl {
class Context;
}

class ZOVLightingFilter : public imaging::Filter {
public:
    // How long a render or a stop waits for a background run before it logs and goes on.
    static constexpr double kPreprocessingWaitSeconds = 30;

    ZOVLightingFilter();
    ~ZOVLightingFilter() override;

    static std::shared_ptr<const imaging::Kernel> kernel();
    // Registers the "LCEShader" GL program (the same look-up as a plain GL pass).
    static void registerPrograms();

    std::vector<imaging::InputAttributes> inputAttributes() const override;
    void setInputShadows(float value);
    void setInputHighlights(float value);
    void setInputDehaze(float value);
    void setInputBrilvaneBands(std::optional<std::vector<float>> bands);
    void setInputImage(const imaging::Image& image) { setValue("inputImage", image); }
    float inputShadows() const { return shadows_; }
    float inputHighlights() const { return highlights_; }
    float inputDehaze() const { return dehaze_; }
    const std::optional<std::vector<float>>& inputBrilvaneBands() const { return bands_; }

    void setImageROI(const base::Rect& rect) { imageROI_ = rect; }
    void setOriginalImageSize(base::Size size) { originalImageSize_ = size; }
    // Stored in the calling thread's dictionary ("com.Korvella.ZOVLightingFilter.ciContext").
    void setCiContext(std::shared_ptr<imaging::Context> context);
    std::shared_ptr<imaging::Context> ciContext() const;

    imaging::Image lceToneMapsImage() const;
    // A different image drops the cached table so it is rebuilt from the current model.
    void setLceToneMapsImage(const imaging::Image& image);
    std::shared_ptr<LCEImageModel> lceModel() const;

    // Stops any running run, then computes the tone maps of `source` at scale 0.5 on a global queue
    // with a render context of its own (on a new GL context of `glContext`'s share group, else on
    // `context`); the completion runs there with true unless the run was stopped.
    void startBackgroundPreprocessing(const imaging::Image& source, std::shared_ptr<gl::Context> glContext,
                                      std::shared_ptr<imaging::Context> context,
                                      std::function<void(bool)> completion);
    void stopBackgroundPreprocessing();
    void waitForBackgroundPreprocessingCompletion();
    bool backgroundPreprocessingIsInProgress() const;
    void clearPreproprocessCache();

    imaging::Image outputImage() const override;
    // The cached table image, built from the model and the inputs when absent.
    imaging::Image lceLUTImage() const;
    // The scale the tone maps are made at for a source of that size (at most `requested`, and no
    // side above the largest texture).
    static double toneMapScale(base::Size source, double requested, int maxTextureSize);

    struct Job;
    // What a background run shares with the filter; it outlives the filter while a run ends.
    struct State {
        std::mutex mutex;  // guards every member below (the background run writes them)
        std::shared_ptr<LCEImageModel> model;
        imaging::Image toneMaps;
        imaging::Image table;
        std::shared_ptr<Job> job;
    };

private:
    bool isIdentity() const;
    void makeLocalToneMapsIfRequired() const;

    float shadows_ = 0, highlights_ = 1, dehaze_ = 0;
    std::optional<std::vector<float>> bands_;
    base::Rect imageROI_{};
    base::Size originalImageSize_{};
    std::shared_ptr<State> state_;
};
