// ZOVEditViewController: the photo editor screen: the photo drawn through the filter manager's chain, the
// edit document, the tool strip and the single slider, tune mode, the bars and full-screen viewing, and
// the hosting of tool panels. Opening an asset (ZOVEditOpening), export and sharing (ZOVEditExport) and
// swiping between photos (ZOVEditSwipe) are objects of their own that the editor owns; its other
// operations are spread over several files by concern:
//   ZOVEditViewController.cpp            state, view building, lifecycle
//   ZOVEditViewController+Loading.cpp    the loading state (the opening of an asset is ZOVEditOpening)
//   ZOVEditViewController+Modes.cpp      the tool strip hosting, mode changes, tune mode, slider, keys
//   ZOVEditViewController+Layout.cpp     image frame, bars, buttons, messages, full-screen viewing
//   ZOVEditViewController+Document.cpp   settings application, output updates, saving hooks
//   ZOVEditViewController+Histogram.cpp  the histogram; swiping between photos is ZOVEditSwipe
//   ZOVEditViewController+ToolPanels.cpp tool panel hosting (the tools themselves: ZOVEditToolTable)
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "decorations/ui/ZOVTextOverlaysViewController.h"
#include "editmodel/core/FilterConfigurationSet.h"
#include "editmodel/core/FilterSettings.h"
#include "editmodel/core/ParameterImage.h"
#include "editmodel/core/ZOVImageAdjustments.h"
#include "editor/core/ModePickerMode.h"
#include "editor/core/ZOVEditSaveOutcome.h"
#include "editor/ui/ModePickerViewController.h"
#include "editor/ui/ZOVEditPresetsViewController.h"
#include "effects/ui/FilterSplashDocumentWorker.h"
#include "effects/ui/ZOVFilterSplashViewController.h"
#include "library/core/ZOVAsset.h"
#include "platform/base/Clock.h"
#include "platform/base/ExitWork.h"
#include "platform/base/Geometry.h"
#include "platform/base/Queue.h"
#include "platform/base/UndoManager.h"
#include "platform/base/Value.h"
#include "platform/imaging/ColorSpace.h"
#include "platform/imaging/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizers.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ProgressWork.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TouchKeeper.h"
#include "platform/ui/ViewController.h"
#include "tools/ui/ZOVEditModalViewControllerDelegate.h"
#include "tools/ui/overlays/ZOVSelectiveFilterViewController.h"

class ZOVEditViewController;
class ZOVEditModalViewController;
enum class ZOVFullScreenTool;
struct ZOVEditToolRow;
class ZOVEditExport;
class ZOVEditOpening;
class ZOVEditPanelViewController;
class ZOVEditSwipe;
class ZOVFilterManager;
class ZOVGLKFilteredImageView;
class ZOVFilteredImageViewProtocol;
class ZOVHistogramView;
class ZOVSlider;
class ZOVFrameConfiguration;
namespace gl {
class Context;
}
namespace imageio {
class RawFilter;
}
namespace imaging {
class Context;
}
class ImageOutputSettingsViewController;
class ZOVEditActivityItemProvider;
class ZOVExportActivity;
class ZOVOpenInAppActivity;
class ZOVShareFiles;
namespace ui {
class DocumentInteractionController;
}

// The presenter as the source of the neighbouring photos.
class ZOVEditViewDataSource {
public:
    virtual ~ZOVEditViewDataSource() = default;
    virtual std::uint64_t imageCount() = 0;
    virtual std::shared_ptr<ZOVAsset> assetAtIndex(std::uint64_t index) = 0;
    // The nearest image (not video) before / after the asset in the presenter's list; none at the ends.
    virtual std::shared_ptr<ZOVAsset> assetBeforeAsset(const std::shared_ptr<ZOVAsset>& asset) = 0;
    virtual std::shared_ptr<ZOVAsset> assetAfterAsset(const std::shared_ptr<ZOVAsset>& asset) = 0;
};

// The presenter as the one that commits saved edits and closes the editor.
class ZOVEditViewDelegate {
public:
    using SaveCompletion =
        std::function<void(std::optional<std::string> identifier, std::optional<base::Error> error)>;
    virtual ~ZOVEditViewDelegate() = default;
    // Commits the file and settings to the asset and calls the completion exactly once.
    virtual void editViewControllerSaveModifiedImage(ZOVEditViewController& editor, const std::string& url,
                                                     const ui::Image& previewImage,
                                                     const std::shared_ptr<ZOVAsset>& asset,
                                                     const base::Dictionary& adjustmentData,
                                                     SaveCompletion completion) = 0;
    // Dismisses the editor's container.
    virtual void editViewControllerShouldExit(ZOVEditViewController& editor) = 0;
    // Optional: told at the start of every opening (after currentAsset is set).
    virtual bool implementsEditViewControllerDidOpenAsset() const { return false; }
    virtual void editViewControllerDidOpenAsset(ZOVEditViewController& /*editor*/,
                                                const std::shared_ptr<ZOVAsset>& /*asset*/) {}
};

// The editor's navigation bar, with a transparent mode that lets touches on its empty area through.
class ZOVEditNavigationBar : public ui::NavigationBar {
public:
    ZOVEditNavigationBar();
    std::optional<ui::Color> originalBarTintColor() const { return originalBarTintColor_; }
    bool transparent() const { return transparent_; }
    void setTransparent(bool transparent);
    std::shared_ptr<ui::View> hitTest(base::Point point, const ui::Event* event) override;

private:
    std::optional<ui::Color> originalBarTintColor_;
    bool transparent_ = false;
};

class ZOVEditViewController : public ui::ViewController,
                              public ZOVEditModalViewControllerDelegate,
                              public ModePickerDelegate,
                              public ui::ScrollViewDelegate,
                              public ui::GestureRecognizerDelegate,
                              public ZOVEditPresetsDelegate,
                              public ZOVTextOverlaysControllerDelegate,
                              public FilterSplashDataSource,
                              public FilterSplashDelegate {
public:
    // Loading.
    enum LoadingState : std::int32_t { kNothingLoaded = 0, kPreviewShown = 1, kWorkingImageLoaded = 2 };
    static constexpr const char* kImageLoadingQueueLabel = "image_loading_queue.ZOVEditViewController";
    static constexpr double kLoadingHUDDelay = 1.0;
    static constexpr double kFetchDelay = 0.1;
    static constexpr double kFullResolutionDelayAfterAppearance = 0.01;
    static constexpr double kFullResolutionDelayBeforeAppearance = 0.2;
    static constexpr double kPreviewThumbnailSide = 320;
    static constexpr double kEarlyPreprocessingSide = 512;
    static constexpr double kTextureWarmUpSide = 1000;
    static constexpr double kAsShotTemperature = 4990;
    // Modes and layout.
    static constexpr double kAnimationDuration = 0.3;
    static constexpr double kDeferredStep = 0.01;
    static constexpr double kSliderSwapOffset = 44;
    static constexpr double kSliderStep = 0.05;
    static constexpr double kScrollViewGap = 25;
    static constexpr double kBottomBarHeight = 45;
    static constexpr double kBarButtonWidth = 44;
    // The room a bottom-bar panel needs between the bar's buttons (a phone's narrowest screen gives it
    // this much).
    static constexpr double kMinimumBarPanelWidth = 191;
    static constexpr double kNavigationBarHeight = 44;
    static constexpr double kStatusBarHeight = 20;
    static constexpr double kHUDMessageDuration = 1.0;
    static constexpr double kHUDMessageMargin = 50;
    static constexpr double kSideMenuWidth = 250;

    static std::shared_ptr<ZOVEditViewController> create();
    // The bundle images the editor shows when it opens (its bars' buttons, the histogram's icons, the
    // modes panel's icons).
    static const std::vector<std::string>& imagesShownAtOpen();
    // Does on the calling thread what the first open would otherwise do on the main thread and keeps
    // for the process: decodes those images into the named images and reads the frame templates. Safe
    // on any thread; the launch runs it on a worker.
    static void prepareFirstOpen();
    // Makes the GL context every editor draws with, when none is made yet: on a worker before a screen
    // opens an editor, so that its opening makes none on the main thread. Any thread.
    static void prepareSharedContext();
    ZOVEditViewController();
    ~ZOVEditViewController() override;

    // Asset and presenter.
    std::shared_ptr<ZOVEditViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(const std::shared_ptr<ZOVEditViewDataSource>& source) { dataSource_ = source; }
    std::shared_ptr<ZOVEditViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<ZOVEditViewDelegate>& delegate) { delegate_ = delegate; }
    const std::shared_ptr<ZOVAsset>& currentAsset() const { return currentAsset_; }
    void setCurrentAsset(const std::shared_ptr<ZOVAsset>& asset);
    std::shared_ptr<ZOVEditPanelViewController> editPanelViewController() const {
        return editPanelViewController_.lock();
    }
    void setEditPanelViewController(const std::shared_ptr<ZOVEditPanelViewController>& panel) {
        editPanelViewController_ = panel;
    }

    // Rendering.
    const std::shared_ptr<gl::Context>& eaglContext();
    // The loading queue's context, once made; a worker waits for its making, the main thread does not
    // (null until then).
    std::shared_ptr<gl::Context> eaglContextForImageLoading() const;
    base::Queue* imageLoadingDispatchQueue() const { return imageLoadingDispatchQueue_.get(); }
    const std::shared_ptr<FilterConfigurationSet>& config();
    const std::shared_ptr<ZOVFilterManager>& filterManager();
    const std::shared_ptr<ZOVGLKFilteredImageView>& glkFilteredImageView() const {
        return glkFilteredImageView_;
    }
    ZOVFilteredImageViewProtocol* filteredImageView() const;
    std::shared_ptr<imaging::Context> ciContext();
    imaging::ColorSpace workingColorSpace();
    imaging::ColorSpace displayColorSpace();
    imaging::ColorSpace outputColorSpace() const { return outputColorSpace_; }
    void setOutputColorSpace(imaging::ColorSpace space) { outputColorSpace_ = space; }

    // Photo being edited.
    std::int32_t loadingState() const { return loadingState_; }
    void setLoadingState(std::int32_t state) { loadingState_ = state; }
    const imaging::Image& currentPhoto() const { return currentPhoto_; }
    void setCurrentPhoto(const imaging::Image& image) { currentPhoto_ = image; }
    const imaging::Image& currentPhotoOriginal() const { return currentPhotoOriginal_; }
    void setCurrentPhotoOriginal(const imaging::Image& image) { currentPhotoOriginal_ = image; }
    const std::shared_ptr<imageio::RawFilter>& inputRawFilter() const { return inputRawFilter_; }
    void setInputRawFilter(std::shared_ptr<imageio::RawFilter> filter);
    bool currentPhotoIsRaw() const { return currentPhotoIsRaw_; }
    void setCurrentPhotoIsRaw(bool raw) { currentPhotoIsRaw_ = raw; }
    const std::optional<base::Dictionary>& currentPhotoMetadata() const { return currentPhotoMetadata_; }
    void setCurrentPhotoMetadata(std::optional<base::Dictionary> metadata);
    base::Size loadedImageResolution() const { return loadedImageResolution_; }
    base::Size fullImageResolution() const { return fullImageResolution_; }
    bool loadedImageWasDownsampled() const { return loadedImageWasDownsampled_; }
    const ZOVAsset::FullResolutionLoader& getFullResolutionCIImageBlock() const {
        return getFullResolutionCIImageBlock_;
    }
    bool isRawMode() const { return inputRawFilter_ != nullptr; }

    // Edit state.
    const std::optional<FilterSettings>& savedAdjustmentData();
    const ZOVImageAdjustments& imageAdjustments() const { return imageAdjustments_; }
    void setImageAdjustments(ZOVImageAdjustments adjustments) { imageAdjustments_ = std::move(adjustments); }
    const FilterSettings& savedFilterSettings() const { return savedFilterSettings_; }
    void setSavedFilterSettings(FilterSettings settings) { savedFilterSettings_ = std::move(settings); }
    const FilterSettings& filterSettingsBeforeTune() const { return filterSettingsBeforeTune_; }
    void setFilterSettingsBeforeTune(FilterSettings settings) {
        filterSettingsBeforeTune_ = std::move(settings);
    }
    bool baseImageChanged() const { return baseImageChanged_; }
    void setBaseImageChanged(bool changed) { baseImageChanged_ = changed; }
    bool editingDerivedAsset() const { return editingDerivedAsset_; }
    void setEditingDerivedAsset(bool derived) { editingDerivedAsset_ = derived; }
    base::UndoManager& undoManager() { return undoManager_; }

    // Modes and child screens.
    ModePickerMode currentPickerMode() const { return currentPickerMode_; }
    void setCurrentPickerMode(ModePickerMode mode) { currentPickerMode_ = mode; }
    ModePickerMode previousPickerMode() const { return previousPickerMode_; }
    void setPreviousPickerMode(ModePickerMode mode) { previousPickerMode_ = mode; }
    bool inTuneMode() const { return inTuneMode_; }
    bool modesPanelShown() const { return modesPanelShown_; }
    const std::shared_ptr<ModePickerViewController>& modePickerViewController();
    const std::shared_ptr<ZOVEditModalViewController>& currentModeViewController() const {
        return currentModeViewController_;
    }
    void setCurrentModeViewController(std::shared_ptr<ZOVEditModalViewController> controller) {
        currentModeViewController_ = std::move(controller);
    }
    std::shared_ptr<ui::ProgressHUD> loadingProgressHUD() const { return loadingProgressHUD_.lock(); }
    std::int64_t sliderAnimations() const { return sliderAnimations_; }
    // Bottom-bar animations (the slider's and the bottom-bar panels'): each adds one when it starts and
    // takes one away when it ends; the one that brings the count to 0 may lift clipping.
    void beginSliderAnimation() { ++sliderAnimations_; }
    bool endSliderAnimation() { return --sliderAnimations_ == 0; }
    bool viewHasAppeared() const { return viewDidAppear_; }
    bool fullScreenViewModeActive() const { return fullScreenViewModeActive_; }
    bool switchingViewMode() const { return switchingViewMode_; }
    bool ignoreViewDidLayoutSubviews() const { return ignoreViewDidLayoutSubviews_; }
    void setIgnoreViewDidLayoutSubviews(bool ignore) { ignoreViewDidLayoutSubviews_ = ignore; }

    // Views.
    const std::shared_ptr<ZOVEditNavigationBar>& navigationBar() const { return navigationBar_; }
    const std::shared_ptr<ui::BarButtonItem>& cancelBarButtonItem() const { return cancelBarButtonItem_; }
    const std::shared_ptr<ui::BarButtonItem>& saveBarButtonItem() const { return saveBarButtonItem_; }
    const std::shared_ptr<ui::Button>& saveButton() const { return saveButton_; }
    const std::shared_ptr<ui::View>& bottomBarView() const { return bottomBarView_; }
    const std::shared_ptr<ui::View>& bottomBarControlContainer() const { return bottomBarControlContainer_; }
    const std::shared_ptr<ui::Button>& showOriginalButton() const { return showOriginalButton_; }
    const std::shared_ptr<ui::Label>& rawModeLabel() const { return rawModeLabel_; }
    const std::shared_ptr<ui::Button>& resetButton() const { return resetButton_; }
    const std::shared_ptr<ui::View>& undoRedoButtonsContainerView() const {
        return undoRedoButtonsContainerView_;
    }
    const std::shared_ptr<ui::Button>& undoButton() const { return undoButton_; }
    const std::shared_ptr<ui::Button>& redoButton() const { return redoButton_; }
    const std::shared_ptr<ui::Button>& repeatLastImageAdjustmentsButton() const {
        return repeatLastImageAdjustmentsButton_;
    }
    const std::shared_ptr<ZOVSlider>& slider() const { return slider_; }
    const std::shared_ptr<ui::Button>& menuButton() const { return menuButton_; }
    const std::shared_ptr<ui::Label>& originalImageLabel() const { return originalImageLabel_; }
    const std::shared_ptr<ui::ScrollView>& scrollView() const { return scrollView_; }
    const std::shared_ptr<ZOVHistogramView>& histogramView() const { return histogramView_; }
    const std::shared_ptr<ui::TapGestureRecognizer>& tapGR() const { return tapGR_; }
    const std::shared_ptr<ui::LongPressGestureRecognizer>& longPressGR() const { return longPressGR_; }
    const std::shared_ptr<ui::Button>& activityButton() const { return activityButton_; }
    const std::shared_ptr<ui::BarButtonItem>& activityBarButtonItem() const { return activityBarButtonItem_; }
    const std::shared_ptr<ui::NavigationItem>& editNavItem() const { return editNavItem_; }
    const std::shared_ptr<ui::NavigationItem>& tuneModeNavItem() const { return tuneModeNavItem_; }
    const std::shared_ptr<ui::Button>& tuneApplyButton() const { return tuneApplyButton_; }
    const std::shared_ptr<ui::BarButtonItem>& tuneApplyBarButtonItem() const {
        return tuneApplyBarButtonItem_;
    }
    const std::shared_ptr<ui::Button>& tuneBrushButton() const { return tuneBrushButton_; }
    const std::shared_ptr<ui::BarButtonItem>& tuneBrushBarButtonItem() const {
        return tuneBrushBarButtonItem_;
    }
    const std::shared_ptr<ui::BarButtonItem>& tuneHistogramBarButtonItem() const {
        return tuneHistogramBarButtonItem_;
    }
    const std::shared_ptr<ui::LongPressGestureRecognizer>& tuneBrushLongPressGR() const {
        return tuneBrushLongPressGR_;
    }
    const std::shared_ptr<ui::ImageView>& swipePrevImageView() const { return swipePrevImageView_; }
    const std::shared_ptr<ui::ImageView>& swipeNextImageView() const { return swipeNextImageView_; }
    const std::shared_ptr<ui::ImageView>& imageViewForLayoutAnimation() const {
        return imageViewForLayoutAnimation_;
    }

    // What the presenters use for their zoom transitions.
    std::shared_ptr<ui::View> contentView() const;
    double zoomScale() const;
    double filteredPhotoFitToViewScale() const;
    // The edited photo rendered at a scale of the working image, in a colour space, 8-bit RGBA.
    ui::Image filteredPhotoUIImageAtScale(double scale, imaging::ColorSpace colorSpace);
    // Its graph, to be rendered elsewhere; none when there is no photo or the result has no finite extent.
    imaging::Image stillGraphAtScale(double scale);
    // The same for a still that stands for the photo on screen (the photo a transition flies, the still
    // shown while the image area changes size): the whole photo as the view shows it, never rendered on
    // the main thread while the view has one; a RAW whose develop at that scale is not in hand (it is
    // on its way) is shown by the picture on the screen, never developed on the main thread.
    ui::Image photoStillUIImageAtScale(double scale, imaging::ColorSpace colorSpace);
    // The still laid over the image area while it changes size: the picture the view has on screen,
    // whatever the document's state, never a render (the view draws the picture of the document as it
    // stands, on its background queue, once the change is over). Null when the view has drawn nothing.
    ui::Image layoutStillInHand(imaging::ColorSpace colorSpace);
    // The same picture read on the view's background queue, never on the main thread, and handed to
    // `read` on the main queue once (null when the view has drawn nothing).
    void readLayoutStillInBackground(imaging::ColorSpace colorSpace, std::function<void(const ui::Image&)> read);
    // The stills a screen shows of the edited photo at once (the picture in hand stands in) and then as
    // rendered: the render is made on a worker, never on the main thread, and handed over on the main
    // queue. A still asked for again on the same road supersedes the one under way, which is never handed
    // over; nor is one that could not be rendered: the stand-in stays.
    enum class StillRoad { GeometryOpening, GeometryApply, TextTool };
    // `graph` builds the output to render on the main queue, the document set as the still wants it and
    // put back after (for a RAW it runs once more first to note the develops it lacks, which are then
    // made on a worker); `deliver` runs on the main queue.
    void renderStillOnWorker(StillRoad road, std::function<imaging::Image()> graph,
                             imaging::ColorSpace colorSpace, std::function<void(const ui::Image&)> deliver);
    // A gate that holds a still rendered on a worker on its way to the main queue (tests hold it to look
    // at the screen with the picture in hand standing in): called on the main queue with the way on.
    void setStillRenderGate(std::function<void(std::function<void()> proceed)> gate) {
        stillRenderGate_ = std::move(gate);
    }
    imaging::Image outputImageAtScale(double scale);
    // The filter manager's whole output at a scale (capped at 1) of the working image.
    imaging::Image filteredPhotoAtScale(double scale) { return outputImageAtScale(std::min(scale, 1.0)); }
    // The edited photo for saving and export. With fullResolution and a downsampled working image the full
    // image is loaded and the recorded adjustments plus the current settings are replayed on it with a
    // filter manager of its own; otherwise the current result at working scale. A non-zero size scales the
    // result down to fit it. The completion runs exactly once (an empty image on failure), on the main
    // queue.
    void produceFilteredImageAtFullResolution(bool fullResolution, base::Size size,
                                              std::function<void(imaging::Image)> completion);

    // View controller.
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewWillLayoutSubviews() override;
    void viewDidLayoutSubviews() override;
    void viewWillTransitionToSize(base::Size size) override;
    void didReceiveMemoryWarning() override;
    bool prefersStatusBarHidden() const override;
    std::vector<ui::KeyCommand> keyCommands() const override;
    // Every orientation while nothing moves; only the current one during a switch or a zoom or pan.
    std::vector<ui::InterfaceOrientation> supportedInterfaceOrientations() const;

    // Opening and loading.
    void openAsset(const std::shared_ptr<ZOVAsset>& asset, std::function<void()> previewCompletionBlock,
                   std::function<void()> completionBlock);
    void prepareToLoadNewImageWithCompletionHandler(std::function<void()> completion);
    bool openPreviewForAsset(const std::shared_ptr<ZOVAsset>& asset, std::function<void()> completion);
    // Starts decoding the first opening's display-size picture of the asset on a worker, while the
    // editor's views are built (the editor's maker calls it with the starting asset).
    void prefetchPreviewForAsset(const std::shared_ptr<ZOVAsset>& asset);
    // The picture the presenting screen shows of the asset: the first opening shows it until its own
    // preview has come.
    void setPictureOnScreen(const std::shared_ptr<ZOVAsset>& asset, const ui::Image& picture);
    // The thread that decoded the first opening's picture; none before it is decoded.
    std::optional<std::thread::id> previewDecodedOn() const;
    void handleLoadResult(const imaging::Image& image, bool wasDownsampled, base::Size fullResolutionSize,
                          std::shared_ptr<imageio::RawFilter> rawFilter,
                          std::optional<base::Dictionary> adjustmentInfo, std::function<void()> completion);
    void loadingStateDidChange();
    void applyAsShotSettingsToFilterConfigurationSet(FilterConfigurationSet& config);
    void updateColorManagementForCurrentPhoto();
    void updateRawModeIndicator();
    // The error text of a photo that could not be opened, while its alert is up (empty otherwise).
    const std::string& openFailureMessage() const;

    // Tool strip hosting.
    void showModesPanelAnimated(bool animated);
    void hideModesPanelAnimated(bool animated);
    bool activeStateForPickerMode(ModePickerMode mode);

    // Mode changes, tune mode and the single slider.
    void didPickMode(const ModePickerModeInfoPtr& info) override;
    void currentModeDidChangeFromMode(ModePickerMode fromMode, ModePickerMode toMode);
    void enterTuneMode();
    void exitTuneModeAndApplySettings(bool apply);
    void returnToTopModeAndApplyChanges(bool apply, std::function<void()> completion);
    std::shared_ptr<ConfigurationProtocol> sliderTargetConfigForCurrentMode() const;
    void sliderAction();
    void sliderStart();
    void sliderStop();
    void sliderReset();
    void tuneModeCancelAction();
    void tuneModeApplyAction();
    void tuneModeSelectiveApplyAction();
    void tuneModeBrushButtonLongPress(ui::GestureRecognizer& recognizer);
    void selectModeAsIfTapped(ModePickerMode mode);
    void adjustmentsAction() { selectModeAsIfTapped(ModePickerModes::Adjustments); }
    void adjustmentsShadowsAction() { selectModeAsIfTapped(ModePickerModes::Shadows); }
    void adjustmentsHighlightsAction() { selectModeAsIfTapped(ModePickerModes::Highlights); }
    void adjustmentsExposureAction() { selectModeAsIfTapped(ModePickerModes::Exposure); }
    void adjustmentsFillLightAction() { selectModeAsIfTapped(ModePickerModes::FillLight); }
    void adjustmentsContrastAction() { selectModeAsIfTapped(ModePickerModes::Contrast); }
    void adjustmentsWhiteBalanceAction() { selectModeAsIfTapped(ModePickerModes::WhiteBalance); }
    void adjustmentsSaturationAction() { selectModeAsIfTapped(ModePickerModes::Saturation); }
    void adjustmentsVibranceAction() { selectModeAsIfTapped(ModePickerModes::Vibrance); }
    void adjustmentsSharpnessAction() { selectModeAsIfTapped(ModePickerModes::Sharpness); }
    void adjustmentsClarityAction() { selectModeAsIfTapped(ModePickerModes::Clarity); }
    void adjustmentsDehazeAction() { selectModeAsIfTapped(ModePickerModes::Dehaze); }
    void adjustmentsSoftnessAction() { selectModeAsIfTapped(ModePickerModes::Softness); }
    void adjustmentsDenoiseAction() { selectModeAsIfTapped(ModePickerModes::Denoise); }
    void adjustmentsSkinTuneAction() { selectModeAsIfTapped(ModePickerModes::SkinTune); }
    void adjustmentSliderLessAction();
    void adjustmentSliderMoreAction();
    std::vector<ui::KeyCommand> rootModeKeyCommands() const;
    std::vector<ui::KeyCommand> tuneModeKeyCommands() const;

    // Layout, bars and full-screen viewing.
    base::Rect imageViewFrameForCurrentState() const;
    base::Rect scrollViewFrameForCurrentState() const;
    void showImageViewForLayoutAnimation();
    void hideImageViewForLayoutAnimation();
    void updateBarAppearance();
    void updateButtonStates();
    void updateActivityButtonState() {}
    void updateControlsFromCurrentSettingsAnimated(bool animated);
    void showHUDMessage(const std::string& message);
    void beginModalParameterChange();
    void endModalParameterChange();
    void toggleFullScreenViewMode();
    void tapGesture(ui::GestureRecognizer& recognizer);
    void longPressGesture(ui::GestureRecognizer& recognizer);
    // The vertical size class is compact (a phone in landscape).
    bool verticallyCompact() const;

    // Settings application and output (the undo history, reset and show-original build on these).
    void applySettings(const FilterSettings& settings);
    void updateOutputImageAnimated(bool animated);
    void resetAction();
    bool canRepeatLastImageAdjustments() const;
    void repeatLastImageAdjustmentsAction();
    // Keeps the recorded adjustments plus the live settings (when not all defaults) as the last used ones.
    void saveCurrentImageAdjustmentsAsLastUsed();
    // Whether applying the settings renders into the base image: they set an effect, a colour cube, a
    // texture or the monochrome, sepia or cross-process tone.
    static bool applyingFilterSettingsWillChangeBaseImage(const FilterSettings& settings);
    // No steps: false; two or more: true; one: the test on that step.
    static bool applyingImageAdjustmentsWillChangeBaseImage(const ZOVImageAdjustments& list);
    // Applies the steps one by one in a cross-fade: every step but the last, and the last when it changes
    // the base image, is rendered into the base image and appended to the recorded adjustments. With
    // clearExistingSettings the document starts from its defaults, else the first step adds to it. The
    // caller registers the undo step.
    void applyImageAdjustments(const ZOVImageAdjustments& list, bool clearExistingSettings);
    // Every parameter of the document back to its default, and the screen updated.
    void resetAllParametersToDefaults();
    // Resets the current tool's parameters as one undo step named "Reset <tool>"; false (and nothing done)
    // when the tool holds no adjustments.
    bool resetCurrentModeAdjustments();
    // After a render into the base image: reopens the photo as a fresh load (nothing of the edit is saved,
    // the history is emptied). Otherwise one undo step named `actionName` back from all defaults.
    void resetAllAdjustmentsWithActionName(const std::string& actionName);
    // Reverts the library item to its original off the main thread, then reopens it.
    void revertToOriginal();
    // The Show Original button: touch down, touch up (inside or outside), and the switch itself.
    void showOriginalOnAction();
    void showOriginalOffAction();
    void showOriginal(bool on);
    // Fades the photo view to `image` under `document` (Show Original on or off).
    // `image` through `document`, developed from `raw` when there is one.
    void showOriginalPicture(const imaging::Image& image, std::shared_ptr<FilterConfigurationSet> document,
                             std::shared_ptr<imageio::RawFilter> raw = nullptr);
    // Lets the unadjusted picture go (a new photo, a memory warning), and any read of it still running.
    void forgetOriginalPicture();
    bool showOriginalActive() const { return showOriginalActive_; }
    static constexpr double kShowOriginalMinimumDuration = 0.3;
    // The side panel: the operations built for this moment, then the menu shown; and hiding it.
    void showEditPanel();
    void hideEditPanel();
    // ZOVEditPresetsDelegate
    void editPresetsViewControllerApplyPreset(ZOVEditPresetsViewController& controller,
                                              const std::string& localizedTitle,
                                              const ZOVImageAdjustments& imageAdjustments) override;
    bool editPresetsViewControllerCanCreatePreset(ZOVEditPresetsViewController& controller) override;
    ZOVImageAdjustments currentImageAdjustmentsForEditPresetsViewController(
        ZOVEditPresetsViewController& controller) override;
    void applyCurrentAdjustmentsEverywhere();
    void undoAction();
    void redoAction();
    // Empties the undo history and deletes this editor's undo images (no other editor's).
    void cleanUndoImagesDirectory();
    // Makes a flattened copy of `image` the new base image; the caller registers the undo step first. False
    // (and nothing changed) when the image cannot be rendered.
    bool replaceBaseImageWithImage(const imaging::Image& image);
    // The same as a stage of `progress`: the pixels are rendered on a worker with a context of the
    // editor's share group, and the base image is replaced on the main queue; `then` runs there once with
    // whether it was, unless the editor or the progress went meanwhile.
    void replaceBaseImageOnWorker(ui::ProgressWork& progress, const imaging::Image& image,
                                  std::function<void(bool replaced)> then);
    // A picture built on the worker that renders it, with that worker's context current (none: nothing to
    // render). It holds nothing of the main thread's.
    using WorkerPicture = std::function<imaging::Image(imaging::Context& context)>;
    void replaceBaseImageOnWorker(ui::ProgressWork& progress, WorkerPicture picture,
                                  std::function<void(bool replaced)> then);
    // Stages of `progress` in turn, each as replaceBaseImageOnWorker: a stage is planned on the main queue
    // once the stage before it replaced the base image (`plan` takes what its picture is made of, the
    // picture itself is built on the worker), and its `applied` runs once it replaced it. `then` runs
    // once: true after the last stage, false at the first that could not be planned or rendered.
    struct BaseImageStage {
        std::function<WorkerPicture()> plan;
        std::function<void()> applied;
    };
    void replaceBaseImageInStages(const std::shared_ptr<ui::ProgressWork>& progress,
                                  std::vector<BaseImageStage> stages, std::function<void(bool applied)> then);
    // A render on a worker with a context of the editor's share group: the returned call, made on the
    // worker, makes a context current there for `render` and lets it go after; false when none could be made.
    using WorkerRender = std::function<bool(const std::function<void(imaging::Context& context)>& render)>;
    WorkerRender workerRender();

    // Saving and closing.
    bool haveUnsavedChanges();
    void saveChangesToCurrentImageWithCompletionHandler(std::function<void()> completion);
    void saveAction();
    // Renders the edit, writes it and hands it to the presenter (the asset being edited) or to the
    // library (a new item). The completion runs once, on the main queue; savedInPlace tells which.
    using SaveCompletion = std::function<void(std::optional<std::string> identifier,
                                              std::optional<base::Error> error, bool savedInPlace)>;
    void saveCurrentImageWithCompletionBlock(SaveCompletion completion);
    // Renders at working scale, or with fullResolution by replaying the edit on the full image.
    void saveCurrentImageAtFullResolution(bool fullResolution, SaveCompletion completion);
    // A save of this edit is running (from its start until its result has been handled).
    bool saveInProgress() const { return saveGuard_.busy(); }
    // Follows a finished save: closes, keeps the edit open counted as saved, or keeps it open unsaved
    // and says why. Returns false when the edit stays unsaved.
    bool handleSaveResult(const std::optional<std::string>& identifier,
                          const std::optional<base::Error>& error, bool savedInPlace, bool closeOnSuccess);
    void cancelWithPromptAction();
    void cancelAction();
    // Asks whether to save the unsaved changes ("Yes", "No", "Cancel"); answers at once with (false,
    // false) when there are none.
    void promptToSaveChangesWithCompletionHandler(std::function<void(bool save, bool cancelled)> completion);
    // Analytics of the tools that hold adjustments, for a save and for an export.
    void trackSaveAdjustedParameters();
    void trackExportAdjustedParameters();
    // Ends an export: hides the HUD and shows an error in the "Save" alert.
    void didFinishSavingProcessedImageWithError(const std::optional<base::Error>& error);
    // Tells the presenter to dismiss the editor, keeps the adjustments as the last used ones and
    // empties this editor's undo history with its images.
    void closeEditor();
    // Asks for a store review if one is due: at once while the editor stays, or, once it is closing,
    // when it has gone, on the screen the user returns to.
    void promptForReviewWhenSettled();

    // Swiping between photos and the histogram.
    static constexpr double kSwipeThumbnailSide = 320;
    static constexpr double kHistogramSide = 160;
    void updateScrollViewContent();
    void updateSwipeImages();
    bool canNavigateToPreviousAsset() const;
    bool canNavigateToNextAsset() const;
    void previousAssetAction();
    void nextAssetAction();
    void scrollToPreviousAsset();
    void scrollToNextAsset();
    void updateHistogramIfVisible();
    void showHistogram(bool show, bool animated);
    void showHistogramAction();
    void histogramTapGesture(ui::GestureRecognizer& recognizer);
    void menuAction();

    // Export, send to another app and the share sheet: ZOVEditExport does them.
    // How long the share sheet's worker waits for the main queue to render the shared item.
    static constexpr double kShareItemRenderTimeout = 120;
    static constexpr double kShareItemJPEGQuality = 0.8;
    static constexpr double kSendToAppJPEGQuality = 0.8;
    static constexpr double kActivityPlaceholderScale = 0.05;
    static constexpr double kExportedMessageDuration = 1.5;
    void activityAction();
    // Dialog modes: 1 send to another app, 2 export (0 is taken as export).
    void presentImageOutputSettingsViewControllerForMode(int mode);
    void showSendToAppListForOutputImageSize(base::Size size, bool preserveMetadata);
    // The file a send to another app writes (in a private temporary folder of this editor's own, which
    // goes with the editor); removed when the editor closes. Empty when no such folder can be made.
    std::string sendToAppFileURL() const;
    const std::shared_ptr<ui::DocumentInteractionController>& documentInteractionController() const;

    // Tool panel hosting: panels in the bottom bar and full screen, opened and closed through the rows
    // of ZOVEditToolTable (ZOVEditViewController+ToolPanels.cpp, the steps in ZOVEditToolSteps).
    void effectsAction();
    void focusAction();
    void vignetteAction();
    void geometryAction();
    void enterGradientMode();
    void enterModalStateWithViewController(const std::shared_ptr<ZOVEditModalViewController>& controller,
                                           std::int64_t direction);
    void exitModalStateFromViewController(const std::shared_ptr<ZOVEditModalViewController>& controller,
                                          bool animated, std::int64_t direction);
    // ZOVEditModalViewControllerDelegate
    void modeViewControllerInsertFilteredImageOverlayView(ZOVEditModalViewController& controller,
                                                          const std::shared_ptr<ui::View>& overlay) override;
    void shouldDismissModeViewController(ZOVEditModalViewController& controller, bool applyChanges) override;
    void modeViewControllerDidChangeFilterParameter(ZOVEditModalViewController& controller,
                                                    const ParameterConfigurationPtr& parameter) override;
    void modeViewControllerDidSelectBrushMode(ZOVEditModalViewController& controller) override;
    void modeViewControllerShowHUDMessage(ZOVEditModalViewController& controller,
                                          const std::string& message) override;
    // The open panel's type: 2 bottom bar, 1 full screen; 0 with no panel open.
    std::uint64_t currentModeViewType() const;
    // The open panel's view (none with no panel open).
    std::shared_ptr<ui::View> currentModeViewControllerView() const;
    // How far the image frame is inset on every side for the open panel (the crop handles' radius).
    double currentModeViewImageInset() const;
    // Tells the open panel that the document changed under it.
    void notifyCurrentModeViewControllerOfConfigurationChange();
    // The filter-splash tool and the brushed application (ZOVEditViewController+FilterSplash.cpp).
    void enterFilterSplashMode();
    // Paints where the tune adjustments (tune mode), the effect (Effects panel), the focus blur (Focus panel)
    // or the frame (Frames panel) apply; the pictures are made once the photo is back at zoom 1.
    void enterFilterSplashModeWithCurrentAdjustments();
    // The whole photo with only the geometry applied, at the scale (capped at 1).
    imaging::Image filteredPhotoWithOnlyGeometryAppliedAtAScale(double scale);
    imaging::Image inputImageForPreviewAtSize(base::Size size, bool square,
                                              ZOVFilterSplashViewController& controller) override;
    void whenPreviewAtSizeIsReady(base::Size size, bool square, ZOVFilterSplashViewController& controller,
                                  std::function<void(imaging::Image)> then) override;
    imaging::Image inputImageForFilterSplashVC(ZOVFilterSplashViewController& controller) override;
    // Once the working image is loaded (the tool may be opened on the preview while it loads) and, for a
    // RAW, its full-size develop has been made on a worker: `then` builds the photo without developing.
    void whenInputImageIsReady(ZOVFilterSplashViewController& controller,
                               std::function<void(bool ready)> then) override;
    void filterSplashDidComplete(ZOVFilterSplashViewController& controller, const imaging::Image& output,
                                 const imaging::Bitmap& mask) override;
    // Closes the tool `presented` (its navigation) once the photo's view has drawn the applied result,
    // looked at every kFilterSplashCloseLook seconds `looks` times at most (a view that draws nothing, or
    // nothing applied, does not keep the tool open).
    static constexpr double kFilterSplashCloseLook = 0.03;
    static constexpr int kFilterSplashCloseLooks = 200;
    static void closeFilterSplashOnceDrawn(std::weak_ptr<ZOVEditViewController> weak,
                                           std::shared_ptr<ui::ViewController> presented, int looks);
    void filterSplashDidCancel(ZOVFilterSplashViewController& controller) override;
    void filterSplashApplyAction();
    void filterSplashCancelAction();
    const std::shared_ptr<ZOVFilterSplashViewController>& filterSplashViewController() const {
        return filterSplashViewController_;
    }
    const std::shared_ptr<ZOVFilterSplashPaintViewController>& filterSplashPaintViewController() const {
        return filterSplashPaintViewController_;
    }
    // The tune mode's chooser (brush, gradient, whole photo) while it is shown.
    const std::shared_ptr<ZOVSelectiveFilterViewController>& selectiveFilterViewController() const {
        return selectiveFilterViewController_;
    }
    void hideSelectiveFilterChooser();
    // The text tool (ZOVEditViewController+Text.cpp): opens it over the editor; its Apply stores the
    // captions in the document as one undo step, its Cancel leaves the document as it was.
    void enterTextMode();
    void textOverlaysControllerDidApply(ZOVTextOverlaysViewController& controller) override;
    void textOverlaysControllerDidCancel(ZOVTextOverlaysViewController& controller) override;
    // The text tool while it is open.
    std::shared_ptr<ZOVTextOverlaysViewController> textOverlaysViewController() const {
        return textOverlaysViewController_;
    }
    // The steps of a brush's preparation a gate can hold (tests hold them to stroke a screen that still
    // prepares): `Start` on the main queue once the paint screen is up, before the pictures' chains are
    // built; `Render` on the worker before it renders them (it waits until the step goes on, which may be
    // from any thread); `HandOver` on the main queue with the document made, before the screen gets it;
    // `Presentation` on the main queue after Brush, while the editor's spinner shows, before the paint
    // screen is presented; `MaskHandOver` on the main queue after Apply, with the painted mask read back on
    // the worker, before the Apply's stages are planned with it.
    enum class BrushPreparationStep { Start, Render, HandOver, Presentation, MaskHandOver };
    using BrushPreparationGate =
        std::function<void(BrushPreparationStep step, std::function<void()> proceed)>;
    void setBrushPreparationGate(BrushPreparationGate gate) { brushPreparationGate_ = std::move(gate); }
    // A gate that holds the working image of an opening on its way to the editor (tests hold it to use the
    // editor while the photo loads): called on the loading queue with the way on, which may be taken from
    // any thread.
    void setWorkingImageGate(std::function<void(std::function<void()> proceed)> gate) {
        workingImageGate_ = std::move(gate);
    }
    // Runs `then` on the main queue once the photo being opened is loaded (true) or could not be (false);
    // at once when it is loaded.
    void whenWorkingImageSettles(std::function<void(bool loaded)> then);
    bool filterSplashIsOpen() const {
        return filterSplashViewController_ != nullptr || brushApplicationOpen_;
    }

    // Scroll view and gesture recognizers.
    void scrollViewWillBeginDragging(ui::ScrollView& scrollView) override;
    void scrollViewDidScroll(ui::ScrollView& scrollView) override;
    void scrollViewDidEndDragging(ui::ScrollView& scrollView, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override;
    void scrollViewDidEndScrollingAnimation(ui::ScrollView& scrollView) override;

private:
    ui::Image stillOfPictureInHand(const imaging::Image& picture, imaging::ColorSpace colorSpace);
    std::shared_ptr<ZOVEditViewController> selfPtr();
    std::weak_ptr<ZOVEditViewController> weakSelf();
    void buildViews();
    void buildTuneModeBar();
    void layoutBars();
    // The bottom bar and its control container laid out for an open bottom-bar panel `panelHeight`
    // high (0: none), keeping the bar's bottom edge: the container stands between the bar's buttons,
    // or, where that leaves a panel less than `kMinimumBarPanelWidth`, spans the bar under a row of
    // the buttons.
    void layoutBottomBar(double panelHeight);
    base::Rect bottomBarControlContainerFrame(double panelHeight) const;
    // The height of the bottom-bar panel open now, or 0.
    double openBottomBarPanelHeight() const;
    // The bars, the page and the photo laid out for the root's size (after a size change).
    void layoutForRootSize();
    void slideSliderIn(double direction, double height);
    void swapSlider(double direction);
    void slideSliderOut(double direction, double height);
    void setSliderValueLabelForMode(ModePickerMode mode);
    void placeFilteredImageView();
    base::Rect editorFrameInSuperview() const;
    using Action = void (ZOVEditViewController::*)();
    std::function<void()> keyCommandAction(Action action);
    std::string modeDisplayName(ModePickerMode mode);
    void registerSettingsUndo(const FilterSettings& settings, const std::string& actionName);
    // `stay` holds a quitting application until the edit is handed over (the library's write then
    // holds it on its own; a question to the user holds nothing).
    void writeAndHandOver(const imaging::Image& output, SaveCompletion completion,
                          const base::ExitWork& stay);
    // The written file `path` handed to the presenter (the edited item) or the library (a new item);
    // `done` reports the end once (with the message to show once the progress HUD is gone, if any),
    // `removeFile` takes the file away once it is handed over.
    using WrittenEditDone =
        std::function<void(std::optional<std::string> identifier, std::optional<base::Error> error,
                           bool savedInPlace, std::string message)>;
    // `preview` is the still of the edit the library keeps beside it, rendered with the file.
    void handOverWrittenEdit(const std::string& path, const FilterSettings& settings, const ui::Image& preview,
                             const WrittenEditDone& done, const std::function<void()>& removeFile);
    // Saves at the working resolution, or asks first when the working image is smaller than the photo.
    void chooseResolutionAndSave(SaveCompletion completion);
    // Runs the step that waits for the working image: loaded, or false when the photo could not be opened.
    void runAfterWorkingImage(bool loaded);
    void stepSlider(double step);
    void placeLoadingProgressHUD();
    // Undo and Redo: each press names and takes back its own step, after the one still pending before it.
    void walkHistory(bool undo);
    void performHistoryWalk(bool undo);
    void finishPendingHistoryWalk();
    void flattenAdjustments(const FilterSettings& settings, bool replaced);
    void installBaseImage(const imaging::Image& flattened);
    std::vector<ui::KeyCommand> currentModeViewControllerKeyCommands() const;
    // ---- Tools (ZOVEditViewController+ToolPanels.cpp; their steps are ZOVEditToolSteps) ----
    friend class ZOVEditToolSteps;
    void openToolFromKey(ModePickerMode mode);
    void openTool(const ZOVEditToolRow& row, std::int64_t direction);
    // A tool's opening is under way from the pick until its setup has run (each step holds the token),
    // and while its progress renders its picture: a tool asked for meanwhile does not open.
    std::shared_ptr<void> toolOpeningToken();
    bool toolOpeningUnderWay();
    imaging::Image toolDisplayGraph(base::Size imageSize);
    // The same, rendered on a worker of `progress` (the graph is built here): `then` runs once on the main
    // queue with the picture (none when it could not be made), unless the editor or the progress went.
    void renderToolDisplayImageOnWorker(ui::ProgressWork& progress, base::Size imageSize,
                                        std::function<void(const imaging::Image&)> then);
    void useToolPipeline(const imaging::Image& display,
                         const std::shared_ptr<FilterConfigurationSet>& document);
    void restoreEditorPipeline(bool clearCaches);
    void showFullScreenPanel(const std::shared_ptr<ZOVEditModalViewController>& panel,
                             ZOVFullScreenTool tool);
    void recordToolUndoStep(ZOVFullScreenTool tool, const FilterSettings& settings);
    void presentTextTool();
    // The tool presented over `picture`; none when the screen refused it.
    std::shared_ptr<ZOVTextOverlaysViewController> showTextTool(const ui::Image& picture);
    void dismissTextTool();
    // ---- end of the full-screen tools ----

    // Asset and presenter.
    std::weak_ptr<ZOVEditViewDataSource> dataSource_;
    std::weak_ptr<ZOVEditViewDelegate> delegate_;
    std::shared_ptr<ZOVAsset> currentAsset_;
    std::weak_ptr<ZOVEditPanelViewController> editPanelViewController_;

    // Rendering.
    std::shared_ptr<gl::Context> eaglContext_;
    // The loading queue's own context, made by the queue's first block (its making would hold the main
    // thread while the screen opens) and let go of on that queue when the editor goes.
    std::shared_future<std::shared_ptr<gl::Context>> eaglContextForImageLoading_;
    static std::shared_ptr<gl::Context> loadingContextOnceMade(
        const std::shared_future<std::shared_ptr<gl::Context>>& made);
    // The saves' rendering context, made from the filter manager's (`saveContextSource_`) when first
    // needed: a save renders on the loading queue while the screen goes on drawing.
    std::shared_ptr<imaging::Context> saveContext_;
    std::weak_ptr<imaging::Context> saveContextSource_;
    std::shared_ptr<imaging::Context> saveRenderingContext();
    std::shared_ptr<base::Queue> imageLoadingDispatchQueue_;
    // The stills' worker and the number of the latest still asked for on each road.
    std::shared_ptr<base::Queue> stillQueue_;
    std::uint64_t stillRequests_[3] = {};
    std::function<void(std::function<void()>)> stillRenderGate_;
    std::shared_ptr<FilterConfigurationSet> config_;
    std::shared_ptr<ZOVFilterManager> filterManager_;
    std::shared_ptr<ZOVGLKFilteredImageView> glkFilteredImageView_;
    std::optional<imaging::ColorSpace> displayColorSpace_;
    imaging::ColorSpace outputColorSpace_ = imaging::ColorSpace::SRGB;

    // Photo being edited.
    std::int32_t loadingState_ = kNothingLoaded;
    imaging::Image currentPhoto_;
    imaging::Image currentPhotoOriginal_;
    std::shared_ptr<imageio::RawFilter> inputRawFilter_;
    bool currentPhotoIsRaw_ = false;
    std::optional<base::Dictionary> currentPhotoMetadata_;
    base::Size loadedImageResolution_;
    base::Size fullImageResolution_;
    bool loadedImageWasDownsampled_ = false;
    ZOVAsset::FullResolutionLoader getFullResolutionCIImageBlock_;
    // Opening an asset (ZOVEditOpening).
    friend class ZOVEditOpening;
    std::unique_ptr<ZOVEditOpening> opening_;

    // Edit state.
    std::optional<FilterSettings> savedAdjustmentData_;
    // The edit as it was saved to a new library item (settings and recorded adjustments): while it is
    // unchanged there is nothing left to save.
    std::optional<std::pair<FilterSettings, std::size_t>> savedAsNewItem_;
    bool closing_ = false;           // closeEditor ran: the presenter takes the editor away
    bool reviewWhenClosed_ = false;  // a review question waits until the editor has gone
    // Busy while a save runs: a further swipe or Save in that time starts no second save.
    ZOVSwipeSaveGuard saveGuard_;
    // A save asked for while only the preview was shown: it goes on once the working image is there.
    std::function<void(bool loaded)> afterWorkingImage_;
    // What waits for the working image besides a save (a brush asked for while the photo loads).
    std::vector<std::function<void(bool loaded)>> workingImageWaiters_;
    void workingImageDidSettle(bool loaded);
    std::function<void(std::function<void()>)> workingImageGate_;
    ZOVImageAdjustments imageAdjustments_;
    FilterSettings savedFilterSettings_;
    std::shared_ptr<ZOVTextOverlaysViewController> textOverlaysViewController_;
    // The text tool's opening while it waits for its still (main thread).
    std::shared_ptr<ui::ProgressWork> textToolOpening_;
    FilterSettings filterSettingsBeforeTune_;
    bool baseImageChanged_ = false;
    bool editingDerivedAsset_ = false;
    base::UndoManager undoManager_;

    // Modes and child screens.
    ModePickerMode currentPickerMode_ = ModePickerModes::None;
    ModePickerMode previousPickerMode_ = ModePickerModes::None;
    bool inTuneMode_ = false;
    bool modesPanelShown_ = false;
    bool showOriginalActive_ = false;
    // The read of the unadjusted picture Show Original waits for (0: none), and the generation its answer
    // must match to be kept.
    std::int32_t showOriginalPictureRequestID_ = 0;
    std::shared_ptr<ZOVAsset> showOriginalPictureAsset_;
    std::uint64_t showOriginalPictureGeneration_ = 0;
    std::optional<base::Date> showOriginalDownTime_;
    std::shared_ptr<ModePickerViewController> modePickerViewController_;
    std::shared_ptr<ZOVEditModalViewController> currentModeViewController_;
    // The panel Apply or Cancel has asked to close: it takes no second one while it goes.
    std::weak_ptr<ZOVEditModalViewController> closingModeViewController_;
    std::weak_ptr<void> toolOpening_;
    // The HUD a tool's pick shows at once, until the opening's own steps take it over (afterZoomReset).
    std::weak_ptr<ui::ProgressHUD> toolPickHUD_;
    // The still the next layout animation shows in place of the picture in hand (a decoration tool's
    // Apply: the tool's picture with what it draws over it).
    ui::Image layoutStillOverride_;
    // The editor has asked its presenter to close it: Cancel and Save, still on screen while it goes (the
    // second click of a double click), close it no second time.
    bool closeRequested_ = false;
    // The filter-splash tool and the brushed application while they are open.
    std::shared_ptr<ZOVFilterSplashViewController> filterSplashViewController_;
    std::shared_ptr<ZOVFilterSplashPaintViewController> filterSplashPaintViewController_;
    std::shared_ptr<FilterSplashDocumentModel> brushDocument_;
    ModePickerMode brushStartMode_ = 0;
    bool brushFromTuneMode_ = false;
    bool brushApplicationOpen_ = false;
    bool brushApplyPending_ = false;  // Apply tapped before the brush's pictures came
    std::shared_ptr<ZOVSelectiveFilterViewController> selectiveFilterViewController_;
    std::shared_ptr<ui::View> selectiveFilterBackdrop_;
    // Presents the paint screen without a document; `shown` runs once it is up.
    void presentBrushApplication(
        const std::string& title, unsigned paintMode,
        std::function<void(const std::shared_ptr<ZOVFilterSplashPaintViewController>&)> shown);
    // The painted mask read back on the brush's worker (inverted when the screen merges it inverted), as
    // the document parameter Apply renders with and with its PNG form made there; then
    // `finishBrushApplication` on the main queue.
    void readBrushMask(const std::shared_ptr<FilterSplashDocumentModel>& document, bool inverted,
                       const std::shared_ptr<ui::ProgressWork>& progress);
    // The result rendered into the base image on stages of `progress`, painted through `mask` (none: the
    // mask could not be read).
    void finishBrushApplication(const ParameterImagePtr& mask, const std::shared_ptr<ui::ProgressWork>& progress);
    // Opens the brush and has its pictures made once its screen is up (a RAW photo's develops made on a
    // worker first, then the pictures rendered by the brush's worker).
    void startBrushApplication();
    bool brushAwaitsPictures(const std::shared_ptr<ZOVFilterSplashPaintViewController>& paint) const;
    void prepareBrushPictures(const std::shared_ptr<ZOVFilterSplashPaintViewController>& paint);
    void renderBrushPictures(const std::shared_ptr<ZOVFilterSplashPaintViewController>& paint,
                             FilterSplashDocumentPictures pictures);
    void brushCouldNotStart(const std::string& reason);
    // The pictures' chains; with `planOnly` (nothing returned), so that a RAW photo's develops can be made
    // first.
    std::optional<FilterSplashDocumentPictures> brushPictures(bool planOnly);
    BrushPreparationGate brushPreparationGate_;
    // The touches made from Brush until the paint screen is in place, played to it then.
    std::shared_ptr<ui::TouchKeeper> brushTouchKeeper_;
    // The photo as the editor showed it when the open tool (or tune mode) began: what a brush's paint
    // screen shows until its pictures come.
    imaging::Image pictureBeforeTool_;
    void notePictureBeforeTool();
    imaging::Image brushPlaceholderPicture() const;
    void keepBrushTouches();
    void handBrushTouchesOver(bool placed);
    std::shared_ptr<FilterSplashDocumentWorker> brushWorker_;
    imaging::ContextOptions brushWorkerOptions_;
    std::shared_ptr<FilterConfigurationSet> brushFrameDocument(const ZOVFrameConfiguration& frame,
                                                               const ParameterValue& mask);
    void endBrushedPanel();
    bool brushStarting_ = false;
    void presentFilterSplash();
    bool filterSplashStarting_ = false;
    std::weak_ptr<ui::ProgressHUD> loadingProgressHUD_;
    // The value the arrow steps last reached, exactly, and the slider's value it gave.
    struct SliderStep {
        float shown;
        double exact;
    };
    std::optional<SliderStep> lastSliderStep_;
    // The message of the Undo or Redo pressed last, the step it takes back until it has run, and the
    // message's hiding.
    std::weak_ptr<ui::ProgressHUD> historyHUD_;
    base::AfterHandle pendingHistoryWalk_, historyHUDHiding_;
    std::optional<bool> pendingHistoryWalkUndoes_;
    std::shared_ptr<ui::ProgressHUD> hud_;
    std::int64_t sliderAnimations_ = 0;
    bool viewDidAppear_ = false;
    bool fullScreenViewModeActive_ = false;
    bool switchingViewMode_ = false;
    bool ignoreViewDidLayoutSubviews_ = false;
    // The root's size the bars, the page and the photo were last placed for; whether a resize while
    // shown is still placing them behind a still picture (its steps run on the main queue); and whether
    // the window was resized while shown and the next layout at a new size places them.
    base::Size laidOutSize_{};
    bool sizeTransitionPending_ = false;
    bool resizedWhileShown_ = false;
    bool histogramShown_ = false;

    // Views.
    std::shared_ptr<ZOVEditNavigationBar> navigationBar_;
    std::shared_ptr<ui::NavigationItem> editNavItem_;
    std::shared_ptr<ui::BarButtonItem> cancelBarButtonItem_;
    std::shared_ptr<ui::BarButtonItem> saveBarButtonItem_;
    std::shared_ptr<ui::Button> saveButton_;
    std::shared_ptr<ui::View> bottomBarView_;
    std::shared_ptr<ui::View> bottomBarControlContainer_;
    std::shared_ptr<ui::Button> showOriginalButton_;
    std::shared_ptr<ui::Label> rawModeLabel_;
    std::shared_ptr<ui::Button> resetButton_;
    std::shared_ptr<ui::View> undoRedoButtonsContainerView_;
    std::shared_ptr<ui::Button> undoButton_;
    std::shared_ptr<ui::Button> redoButton_;
    std::shared_ptr<ui::Button> repeatLastImageAdjustmentsButton_;
    std::shared_ptr<ZOVSlider> slider_;
    std::shared_ptr<ui::Button> menuButton_;
    std::shared_ptr<ui::Label> originalImageLabel_;
    std::shared_ptr<ui::ScrollView> scrollView_;
    std::shared_ptr<ZOVHistogramView> histogramView_;
    std::shared_ptr<ui::TapGestureRecognizer> tapGR_;
    std::shared_ptr<ui::Button> activityButton_;
    std::shared_ptr<ui::BarButtonItem> activityBarButtonItem_;
    std::shared_ptr<ui::NavigationItem> tuneModeNavItem_;
    std::shared_ptr<ui::Button> tuneApplyButton_;
    std::shared_ptr<ui::BarButtonItem> tuneApplyBarButtonItem_;
    std::shared_ptr<ui::Button> tuneBrushButton_;
    std::shared_ptr<ui::BarButtonItem> tuneBrushBarButtonItem_;
    std::shared_ptr<ui::BarButtonItem> tuneHistogramBarButtonItem_;
    std::shared_ptr<ui::LongPressGestureRecognizer> longPressGR_;
    std::shared_ptr<ui::LongPressGestureRecognizer> tuneBrushLongPressGR_;
    std::shared_ptr<ui::ImageView> swipePrevImageView_;
    std::shared_ptr<ui::ImageView> swipeNextImageView_;
    std::shared_ptr<ui::ImageView> imageViewForLayoutAnimation_;

    // ---- Reset, stored settings, show original and the side panel (ZOVEditViewController+Operations.cpp)
    // ---- The delayed end of Show Original; each press cancels it.
    base::AfterHandle showOriginalRequest_;
    // ---- end of reset, stored settings, show original and the side panel ----

    // ---- Export, send to another app and the share sheet (ZOVEditExport) ----
    friend class ZOVEditExport;
    std::unique_ptr<ZOVEditExport> export_;
    std::shared_ptr<ui::LongPressGestureRecognizer> saveButtonLongPressGR_;
    std::shared_ptr<ui::LongPressGestureRecognizer> activityButtonLongPressGR_;
    // ---- end of export ----

    // ---- Swiping between photos (ZOVEditSwipe) and the histogram (ZOVEditViewController+Histogram.cpp) ----
    friend class ZOVEditSwipe;
    std::unique_ptr<ZOVEditSwipe> swipe_;
    void placeHistogramView();
    // ---- end of swiping and the histogram ----
};
