// ZOVFlashMixerViewController: mixes a shot taken without flash and one with flash into one picture
// whose lighting a single slider chooses, from the no-flash look (-1) to the flash look (+1). The
// preview mixes display-size copies once the lighting masks are made in the background; the owner
// (its delegate) saves and dismisses it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "platform/base/Error.h"
#include "platform/imaging/ColorSpace.h"
#include "platform/imaging/Context.h"
#include "platform/imaging/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ViewController.h"

namespace gl {
class Context;
}
class FusionPreviewView;
class ZOVLightingMixFilter;
class ZOVSlider;
class ZOVFlashMixerViewController;

class ZOVFlashMixerViewControllerDelegate {
public:
    virtual ~ZOVFlashMixerViewControllerDelegate() = default;
    virtual void flashMixerCancelAction(ZOVFlashMixerViewController& controller) = 0;
    virtual void flashMixerSaveAction(ZOVFlashMixerViewController& controller) = 0;
};

class ZOVFlashMixerViewController : public ui::ViewController {
public:
    static constexpr double kRevealDuration = 0.5;
    static constexpr double kControlsFadeDuration = 0.25;

    explicit ZOVFlashMixerViewController(std::shared_ptr<gl::Context> eaglContext);
    ~ZOVFlashMixerViewController() override;

    const std::shared_ptr<gl::Context>& eaglContext() const { return eaglContext_; }
    // The render context of the preview: made on first use over the GL context, with default options
    // (the save renders in the same options, so that it saves what the preview shows).
    std::shared_ptr<imaging::Context> ciContext();
    void setCiContext(std::shared_ptr<imaging::Context> context) { ciContext_ = std::move(context); }
    // The working colour space of the preview's renders (none: the render context's).
    void setColorSpace(std::optional<imaging::ColorSpace> space);
    void setDelegate(std::weak_ptr<ZOVFlashMixerViewControllerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    // The full-size shots; given at any time, before or after the screen shows.
    void setNoFlashImage(const imaging::Image& image);
    void setFlashImage(const imaging::Image& image);
    const imaging::Image& noFlashImage() const { return noFlashImage_; }
    const imaging::Image& flashImage() const { return flashImage_; }
    // A shot could not be loaded: the reason is shown, and its OK cancels the screen.
    void showLoadingError(const base::Error& error);
    const std::optional<base::Error>& loadingError() const { return loadingError_; }

    static constexpr imaging::PixelFormat outputCIFormat() { return imaging::PixelFormat::RGBA8; }
    // The mix at full size, an unrendered image graph, made on the screen's worker from the shots and
    // the masks; the completion runs once on the main queue (none before both shots and their masks
    // are held, or once the screen is cancelled).
    void fullResolutionFusedImage(std::function<void(imaging::Image)> completion);
    // The same rendered on the worker in its own GL context of the screen's share group (made there);
    // the completion runs once on the main queue (none on failure or after a cancel).
    void renderFullResolutionFusedImage(imaging::ColorSpace colorSpace, imaging::PixelFormat format,
                                        std::function<void(std::optional<ui::Image>)> completion);

    // Actions. Cancel reaches the delegate once; it stops the masks' job without waiting for it.
    void cancelAction();
    bool isCancelled() const { return cancelled_; }
    void saveAction();
    void mixSliderValueChanged();
    void mixSliderValueReset();

    // Views and state.
    const std::shared_ptr<FusionPreviewView>& glkView() const { return glkView_; }
    const std::shared_ptr<ZOVSlider>& mixSlider() const { return mixSlider_; }
    const std::shared_ptr<ui::Button>& saveButton() const { return saveButton_; }
    const std::shared_ptr<ui::ImageView>& baseImageView() const { return baseImageView_; }
    const std::shared_ptr<ui::ImageView>& litImageView() const { return litImageView_; }
    bool preprocessingStarted() const { return preprocessingStarted_; }
    bool preprocessingCompleted() const { return preprocessingCompleted_; }
    ZOVLightingMixFilter& lightingMixFilter() { return *lightingMixFilter_; }
    // The thread the last full-size mix was made on, and the one the last display-size copy of a shot
    // was rendered on (for the tests).
    std::thread::id lastFullResolutionThread() const;
    std::thread::id lastDisplayCopyThread() const;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    struct Worker;
    struct FullResolutionJob;
    struct DisplayCopy;
    // One side's shot on its way to the filter: its display-size copy (a texture) and the bitmap of it
    // shown while the masks are made, both rendered on the worker. Each new shot is a new request; a
    // copy delivered for an older one is dropped.
    struct Side {
        imaging::Image display;
        ui::Image picture;
        unsigned request = 0;    // the shot's request number, counted up by each new shot
        bool requested = false;  // its copy is being rendered (or was delivered)
    };
    std::shared_ptr<ZOVFlashMixerViewController> selfPointer();
    // Runs `job` on the worker with the shots, the masks and the mix amount of now; `deliver` runs once
    // on the main queue with what it gave (nothing after a cancel).
    template <typename Result>
    void onWorker(std::function<Result(const FullResolutionJob&)> job, std::function<void(Result)> deliver);
    // Asks the worker for the display-size copy of a shot for the filter; false when the view cannot
    // size it yet (asked again once it can) or it is already asked for.
    bool giveShot(bool lit);
    void displayCopyDelivered(bool lit, unsigned request, const DisplayCopy& copy);
    std::shared_ptr<Worker> worker();
    void startPreprocessingIfReady();
    void preprocessingDidComplete();
    void redraw();
    void layoutControls();

    std::shared_ptr<gl::Context> eaglContext_;
    std::shared_ptr<imaging::Context> ciContext_;
    std::optional<imaging::ColorSpace> colorSpace_;
    std::weak_ptr<ZOVFlashMixerViewControllerDelegate> delegate_;
    imaging::Image noFlashImage_, flashImage_;
    Side base_, lit_;
    std::shared_ptr<ZOVLightingMixFilter> lightingMixFilter_;
    std::shared_ptr<Worker> worker_;

    std::shared_ptr<FusionPreviewView> glkView_;
    std::shared_ptr<ZOVSlider> mixSlider_;
    std::shared_ptr<ui::Button> cancelButton_, saveButton_;
    std::shared_ptr<ui::ImageView> baseImageView_, litImageView_;

    bool viewDidLayoutSubviews_ = false;
    bool preprocessingStarted_ = false;
    bool preprocessingCompleted_ = false;
    std::optional<base::Error> loadingError_;
    bool loadingErrorShown_ = false;  // the alert comes once, not again when the screen reappears
    bool cancelled_ = false;
};
