// ZOVLightingFilter: shadows, highlights, the five Brilvane bands and dehaze as a local tone mapper —
// each channel looked up in a 32 x 32 table by its value and the local tone around the pixel, the
// tone maps made on the CPU at reduced size, always in the background: building the output never
// renders or waits. Until the tone maps are there the output is the input as it is, and the handler
// for installed tone maps tells the owner to build its graph again.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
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
    // How long a worker waits for a background run before it logs and goes on.
    static constexpr double kPreprocessingWaitSeconds = 30;

    ZOVLightingFilter();
    ~ZOVLightingFilter() override;

    // The filter's kernel, loaded once per process (its source opened and checked with a shader
    // compile: a tenth of a second on a software driver). Loads it on the calling thread when no worker
    // has yet; the graph asks for it only once tone maps exist, which a run makes after loading it.
    static std::shared_ptr<const imaging::Kernel> kernel();
    // Starts loading the kernel on a worker unless it is loaded or being loaded; never waits. Each
    // filter made starts it, so that the main thread never loads it.
    static void loadKernelInBackground();
    // Whether the kernel is loaded; never waits.
    static bool kernelLoaded();
    // The thread that loaded it; none before it is loaded.
    static std::optional<std::thread::id> kernelLoadedOn();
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
    // Stops the running run without waiting for it: it installs nothing, and its waiters are let go
    // at once.
    void stopBackgroundPreprocessing();
    // For workers: waits for the running run, at most kPreprocessingWaitSeconds (a stop ends it).
    // False when the wait gave up.
    bool waitForBackgroundPreprocessingCompletion();
    bool backgroundPreprocessingIsInProgress() const;
    // `then` runs once the running run has ended (installed, stopped or failed), on the thread that
    // ends it; at once, on the caller's thread, when none runs.
    void whenBackgroundPreprocessingEnds(std::function<void()> then);
    // Runs on the background run's thread whenever a run installs tone maps (after its completion).
    void setToneMapsInstalledHandler(std::function<void()> handler);
    void clearPreproprocessCache();

    // Never renders: without tone maps, the input as it is, with a background run of the tone maps
    // started from the input (unless one runs).
    imaging::Image outputImage() const override;
    // Whether the output lacks the tone maps (they are being made or were never asked for).
    bool awaitingToneMaps() const;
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
        std::function<void()> installed;
    };

private:
    bool isIdentity() const;
    void startToneMapsFromInputIfRequired() const;

    float shadows_ = 0, highlights_ = 1, dehaze_ = 0;
    std::optional<std::vector<float>> bands_;
    base::Rect imageROI_{};
    base::Size originalImageSize_{};
    std::shared_ptr<State> state_;
};
