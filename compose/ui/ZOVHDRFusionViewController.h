// ZOVHDRFusionViewController: fuses three exposures of one scene. A live preview, fused at the GL view's
// pixel size on a background queue in a context of the application's share group, with brightness and
// contrast sliders and Cancel and Save; the owner (its delegate) saves and dismisses it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/Geometry.h"
#include "platform/imaging/ColorSpace.h"
#include "platform/imaging/Context.h"
#include "platform/imaging/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ViewController.h"

namespace gl {
class Context;
class ShareGroup;
}
class FusionPreviewView;
class ZOVSlider;
class ZOVHDRFusionViewController;

class ZOVHDRFusionViewControllerDelegate {
public:
    virtual ~ZOVHDRFusionViewControllerDelegate() = default;
    // The user cancelled; the delegate has the screen dismissed.
    virtual void hdrFusionCancelAction(ZOVHDRFusionViewController& controller) = 0;
    // The user wants the result; the delegate saves it and has the screen dismissed.
    virtual void hdrFusionSaveAction(ZOVHDRFusionViewController& controller) = 0;
};

class ZOVHDRFusionViewController : public ui::ViewController {
public:
    static constexpr const char* kBackgroundQueueLabel = "com.pixqua.hdr_fusion_background_processing";
    static constexpr double kMethodRefilterDelay = 0.1;
    static constexpr double kCrossFadeDelay = 0.01;
    static constexpr double kCrossFadeDuration = 0.3;

    ZOVHDRFusionViewController();
    ~ZOVHDRFusionViewController() override;

    // Makes the background queue's context in the screen's share group, on that queue; none set:
    // gl::Context::create.
    static std::function<std::shared_ptr<gl::Context>(std::shared_ptr<gl::ShareGroup>)>
        backgroundContextFactory;

    // Three exposures, darkest first; the middle one shows until the first preview is ready. Given
    // after the screen has appeared, they start the preview at once.
    void setImages(std::vector<imaging::Image> images);
    const std::vector<imaging::Image>& images() const { return images_; }
    // The foreground context (one of the application's share group); the screen draws with it. The
    // background queue's context, render context and filter are made on that queue.
    void setEaglContext(std::shared_ptr<gl::Context> context);
    const std::shared_ptr<gl::Context>& eaglContext() const { return eaglContext_; }
    void setDelegate(std::weak_ptr<ZOVHDRFusionViewControllerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    // While the owner loads the exposures: the share loaded so far (0...1) in the screen's progress.
    void setLoadingProgress(double fraction);
    // The owner could not give the exposures: the reason is shown, and its OK cancels the screen.
    void showLoadingError(const base::Error& error);
    const std::optional<base::Error>& loadingError() const { return loadingError_; }

    // The fused image of the full-size exposures (with the values of the most recent preview) as an
    // unrendered graph, for an owner that renders it its own way; taken on the background queue after
    // the preview in flight, and given on the main queue (none before three exposures are held).
    void fullResolutionFusedImage(std::function<void(imaging::Image)> completion);
    // Renders the fused image of the full-size exposures with the brightness and contrast of the most
    // recent preview, in `colorSpace` and `format`, in the background queue's own context, read back
    // there: after the preview render in flight, never beside it. The completion runs once on the main
    // queue, with none when nothing renders.
    void renderFullResolutionFusedImage(imaging::ColorSpace colorSpace, imaging::PixelFormat format,
                                        std::function<void(std::optional<ui::Image>)> completion);

    // The preview machinery.
    void refilterImageAnimated(bool animated);
    void updateImageViewAnimated(bool animated);
    void doBackgroundProcessingWithCompletion(std::function<void()> completion);

    // Actions.
    void cancelAction();
    void saveAction();
    void brightnessValueChangedAction();
    void contrastValueChangedAction();
    void methodValueChangedAction();
    void sliderTouchDownRepeatAction(ZOVSlider& slider);

    // Views and state.
    const std::shared_ptr<FusionPreviewView>& glkView() const { return glkView_; }
    const std::shared_ptr<ZOVSlider>& brightnessSlider() const { return brightnessSlider_; }
    const std::shared_ptr<ZOVSlider>& contrastSlider() const { return contrastSlider_; }
    const std::shared_ptr<ui::Button>& cancelButton() const { return cancelButton_; }
    const std::shared_ptr<ui::Button>& saveButton() const { return saveButton_; }
    const imaging::Image& previewImage() const { return previewImage_; }
    bool isProcessing() const { return inFlight_; }
    // Preview jobs started since the screen was made.
    std::size_t previewJobCount() const { return previewJobCount_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    struct Worker;
    struct PreviewParameters;
    PreviewParameters setupFuseFilter();
    void startPreview();
    void showPreviewImage(const imaging::Image& image);
    void layoutControls();
    std::shared_ptr<ZOVHDRFusionViewController> selfPointer();

    std::vector<imaging::Image> images_;
    std::shared_ptr<gl::Context> eaglContext_;
    std::weak_ptr<ZOVHDRFusionViewControllerDelegate> delegate_;
    std::shared_ptr<Worker> worker_;  // the background queue, its context and the filter (used there)
    std::shared_ptr<imaging::Context> foregroundContext_;

    std::shared_ptr<FusionPreviewView> glkView_;
    std::shared_ptr<ZOVSlider> brightnessSlider_, contrastSlider_;
    std::shared_ptr<ui::Button> cancelButton_, saveButton_;

    // Main-thread state: the background job reports here through the main queue.
    imaging::Image previewImage_;
    bool inFlight_ = false;
    bool refilterRequested_ = false;
    bool appeared_ = false;
    std::size_t previewJobCount_ = 0;
    base::Rect lastGLViewBounds_;
    std::optional<base::Error> loadingError_;
    bool loadingErrorShown_ = false;  // the alert comes once, not again when the screen reappears
};
