// ZOVFilterSplashViewController: the editor's filter-splash tool, the "Choose Splash Effect" screen — the
// filter-splash effects as live previews of the photo with a strength slider; picking one pushes the mask
// paint screen on one mask document kept for the screen's life (the painted mask survives going back and
// picking another effect); Apply renders the result at full resolution through the mask and hands the
// output and the mask to the delegate. The root of a navigation controller of its own. Main thread, except
// the full-resolution load, which renders on a worker with a context of the share group and hands its
// pictures to the document on the main queue, and Apply, which reads the mask back and renders the output
// on that worker too, behind a HUD over the whole tool (a quit meanwhile ends that work with nothing
// applied). Apply tapped while the photo is still on its way
// to the source waits for it: the output is never made of a preview. Cancel and Escape wait for Apply
// under way: it ends with its result.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "editmodel/core/ParameterImage.h"
#include "effects/core/FilterSplashDocumentModel.h"
#include "effects/core/ZOVFilterSplashEffectManager.h"
#include "effects/ui/FilterSplashDocumentWorker.h"
#include "effects/ui/ZOVEffectPickerViewController.h"
#include "effects/ui/ZOVFilterSplashPaintViewController.h"
#include "platform/base/NotificationCenter.h"
#include "platform/imaging/Bitmap.h"
#include "platform/imaging/ColorSpace.h"
#include "platform/imaging/Context.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TouchKeeper.h"
#include "platform/ui/ViewController.h"

class ZOVSlider;
class ZOVFilterSplashViewController;

class FilterSplashDataSource {
public:
    virtual ~FilterSplashDataSource() = default;
    // The photo as the editor shows it, covering the size (square: cropped to a centred square) or fitted.
    virtual imaging::Image inputImageForPreviewAtSize(base::Size size, bool square,
                                                      ZOVFilterSplashViewController& controller) = 0;
    // Hands `then`, on the main queue, the image inputImageForPreviewAtSize gives once what it is made of is
    // in hand: a source whose photo takes long to make (a RAW's develop) makes it on a worker first, so
    // that the main thread never does. At once by default.
    virtual void whenPreviewAtSizeIsReady(base::Size size, bool square, ZOVFilterSplashViewController& controller,
                                          std::function<void(imaging::Image)> then) {
        then(inputImageForPreviewAtSize(size, square, controller));
    }
    // The photo at full scale, asked in whenInputImageIsReady's `then` (what it is made of is in hand then).
    virtual imaging::Image inputImageForFilterSplashVC(ZOVFilterSplashViewController& controller) = 0;
    // Runs `then` on the main queue once the photo at full scale can be given (a source still loading it
    // waits); false when it could not be had. At once by default.
    virtual void whenInputImageIsReady(ZOVFilterSplashViewController&, std::function<void(bool ready)> then) {
        then(true);
    }
};

class FilterSplashDelegate {
public:
    virtual ~FilterSplashDelegate() = default;
    // The output and the mask (RGBA, top row first, white where the effect shows).
    virtual void filterSplashDidComplete(ZOVFilterSplashViewController& controller,
                                         const imaging::Image& output, const imaging::Bitmap& mask) = 0;
    virtual void filterSplashDidCancel(ZOVFilterSplashViewController& controller) = 0;
};

class ZOVFilterSplashViewController : public ui::ViewController,
                                      public ZOVEffectPickerDelegate,
                                      public ui::NavigationControllerDelegate {
public:
    static constexpr float kMinimumStrength = 0.25f;
    static constexpr float kMaximumStrength = 1;
    static constexpr double kSliderHeight = 64;
    static constexpr double kLoadingHUDGraceTime = 0.5;
    // A picker cell narrower than this (points) is not laid out yet.
    static constexpr double kMinimumPreviewSide = 8;

    ZOVFilterSplashViewController(std::shared_ptr<gl::Context> eaglContext,
                                  std::shared_ptr<imaging::Context> ciContext,
                                  imaging::ColorSpace intermediateColorSpace);

    void setDelegate(const std::shared_ptr<FilterSplashDelegate>& delegate) { delegate_ = delegate; }
    void setDataSource(const std::shared_ptr<FilterSplashDataSource>& dataSource) {
        dataSource_ = dataSource;
    }

    const std::string& pickedEffectId() const { return pickedEffectId_; }
    float effetctStrength() const;
    const std::shared_ptr<ZOVFilterSplashEffectManager>& effectManager() const { return effectManager_; }
    const std::shared_ptr<ZOVEffectPickerViewController>& effectPickerVC() const { return effectPickerVC_; }
    const std::shared_ptr<ZOVSlider>& slider() const { return slider_; }
    const std::shared_ptr<FilterSplashDocumentModel>& document() const { return document_; }
    const std::shared_ptr<ZOVFilterSplashPaintViewController>& filterSplashPaintVC() const {
        return paintVC_;
    }
    const imaging::Image& inputImage() const { return inputImage_; }
    // True once the user painted a stroke or ran a mask operation (kept when the history is emptied).
    bool maskPainted() const;
    // A document's mask read back as an RGBA bitmap (top row first, grey), inverted when asked; null
    // without a mask or a current context.
    static imaging::Bitmap maskBitmap(const FilterSplashDocumentModel& document, bool invert);
    static imaging::Bitmap maskBitmap(const GLTexture& texture, bool invert);
    // True while the full-resolution pictures are being rendered.
    bool isLoadingFullResolution() const { return loadGeneration_ != loadedGeneration_; }
    // True from a pick until its paint screen is pushed (its pictures being made).
    bool isPickUnderWay() const { return pickUnderWay_; }
    // Holds the steps of the making of a pick's pictures (for the tests).
    void setPictureGate(FilterSplashDocumentWorker::Gate gate) { pictureGate_ = std::move(gate); }
    // Holds the steps of the making of the full-size pictures (for the tests).
    void setFullSizePictureGate(FilterSplashDocumentWorker::Gate gate) { fullSizeGate_ = std::move(gate); }
    // Holds the drawings of the paint screens' pictures (for the tests).
    void setPaintingFrameGate(FilterSplashDocumentWorker::Gate gate) { paintingFrameGate_ = std::move(gate); }
    // Holds the steps of Apply's work on the worker (for the tests).
    void setApplyGate(FilterSplashDocumentWorker::Gate gate) { applyGate_ = std::move(gate); }
    // True from Apply until its one answer (the result is being made on a worker).
    bool isApplyUnderWay() const { return applyUnderWay_; }
    // The mask Apply handed over, as an edit document's image with its PNG form made on the worker; none
    // before.
    const ParameterImagePtr& appliedMaskImage() const { return appliedMaskImage_; }

    // Apply (true) or Cancel (false), for the editor leaving the tool by itself. Exactly one delegate call
    // follows: before a pick there is nothing to apply, and the tool cancels.
    void closeWithApply(bool apply);
    void cancelAction();
    void applyAction();
    void sliderValueChanged();
    void sliderReset();

    // ZOVEffectPickerDelegate
    void effectPickerDidPickEffect(ZOVEffectPickerViewController& picker,
                                   const std::string& effectId) override;
    // ui::NavigationControllerDelegate: the full-resolution load starts once a paint screen is shown.
    void willShowViewController(ui::NavigationController& navigation,
                                const std::shared_ptr<ui::ViewController>& controller,
                                bool animated) override;
    void didShowViewController(ui::NavigationController& navigation,
                               const std::shared_ptr<ui::ViewController>& controller, bool animated) override;
    // Push to the paint screen and pop back: the merged picture flies between the picked effect's preview
    // and the paint screen's picture (the application's picture flight); other moves are the platform's.
    std::shared_ptr<ui::ViewControllerAnimatedTransitioning> animationControllerForOperation(
        ui::NavigationController& navigation, ui::NavigationOperation operation,
        const std::shared_ptr<ui::ViewController>& from, const std::shared_ptr<ui::ViewController>& to) override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    std::shared_ptr<ZOVFilterSplashViewController> selfPtr();
    base::Size pickerPreviewPixelSize() const;
    void providePickerInputImage();
    void pickEffectWithPreview(const std::string& effectId, const imaging::Image& preview,
                               std::weak_ptr<ui::ProgressHUD> hud);
    void pushPaintScreen(const std::string& effectId, const std::shared_ptr<FilterSplashDocumentModel>& pictures,
                         bool inverse);
    void setFullResolutionImageIntoPaintView();
    void takeInputImage();
    std::shared_ptr<FilterSplashDocumentWorker> pictureWorker();
    // The output at full resolution of `input` through the document's mask, with the effect made by
    // `context`; null without anything to apply.
    static imaging::Image fullResolutionOutput(const FilterSplashDocumentModel& document,
                                               const imaging::Image& input, const std::string& effectId,
                                               float strength, std::shared_ptr<imaging::Context> context,
                                               imaging::ColorSpace space);
    void applyToThePhoto();
    void endApply(const imaging::Image& output, const imaging::Bitmap& mask);
    void coverPaintingDuringApply();
    void uncoverPainting();
    bool deliverOnce();

    std::shared_ptr<gl::Context> eaglContext_;
    std::shared_ptr<imaging::Context> ciContext_;
    imaging::ColorSpace intermediateColorSpace_;
    std::shared_ptr<ZOVFilterSplashEffectManager> effectManager_;
    std::shared_ptr<ZOVEffectPickerViewController> effectPickerVC_;
    std::shared_ptr<ui::View> pickerContainerView_;
    std::shared_ptr<ZOVSlider> slider_;
    std::string pickedEffectId_;
    imaging::Image inputImage_;
    std::shared_ptr<FilterSplashDocumentModel> document_;
    std::shared_ptr<ZOVFilterSplashPaintViewController> paintVC_;
    std::weak_ptr<FilterSplashDelegate> delegate_;
    std::weak_ptr<FilterSplashDataSource> dataSource_;
    std::shared_ptr<FilterSplashDocumentWorker> pictureWorker_;
    FilterSplashDocumentWorker::Gate pictureGate_, applyGate_, paintingFrameGate_, fullSizeGate_;
    std::weak_ptr<ui::ProgressHUD> applyHUD_;
    ParameterImagePtr appliedMaskImage_;
    std::shared_ptr<ui::View> applyCover_;    // the painting as drawn when Apply was pressed
    base::ScopedObserver applyQuitObserver_;  // Apply under way hears the application quit
    // The touches made from the push of a paint screen until it is in place.
    std::shared_ptr<ui::TouchKeeper> touchKeeper_;
    bool inputImageReady_ = false;  // the source said the photo at full scale can be had
    bool pickUnderWay_ = false;
    bool pickerInputAsked_ = false;  // the previews' photo is on its way
    ui::Image flownPicture_;  // made with a pick's pictures, for the push they start
    bool painted_ = false;
    bool delivered_ = false;
    bool applyUnderWay_ = false;  // Apply tapped: the output is being made (or waits for the photo)
    int loadGeneration_ = 0;
    int loadedGeneration_ = 0;
};
