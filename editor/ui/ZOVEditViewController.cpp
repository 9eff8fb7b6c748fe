// ZOVEditViewController: editor state, the screen's views, and the lifecycle.
#include "editor/ui/ZOVEditViewController.h"

#include <chrono>

#include "app/core/GAManager.h"
#include "app/core/StoreReviewPromptController.h"
#include "app/ui/ControllerUtilities.h"
#include "app/ui/ZOVAppDelegate.h"
#include "decorations/core/ZOVFrameTemplatesManager.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "editmodel/ui/ZOVGLKFilteredImageView.h"
#include "editmodel/ui/ZOVHistogramView.h"
#include "editor/core/ModePickerMode.h"
#include "editor/ui/ZOVEditExport.h"
#include "editor/ui/ZOVEditOpening.h"
#include "editor/ui/ZOVEditSwipe.h"
#include "platform/base/Localized.h"
#include "platform/base/Log.h"
#include "platform/base/Queue.h"
#include "platform/base/UserDefaults.h"
#include "platform/gl/Context.h"
#include "platform/gl/RenderWork.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/Font.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "tools/ui/ZOVSlider.h"

// The navigation bar: transparent in the compact vertical size class, where touches on its empty area
// reach the image below.
ZOVEditNavigationBar::ZOVEditNavigationBar() {
    // Keeps the tint the bar was built with, because setTransparent(true) overwrites it. It is
    // read once here, so a tint set later by a caller is lost after one transparent round trip.
    originalBarTintColor_ = barTintColor();
}

// Swaps the title colour and the bar tint together and records the state that hitTest reads. The
// tint comes back from originalBarTintColor_, but the title always comes back as white, whatever
// colour it had before.
void ZOVEditNavigationBar::setTransparent(bool transparent) {
    // The flag starts in the opaque state and changes with the colours, so a repeated call costs
    // no redraw.
    if (transparent == transparent_) return;
    if (transparent) {
        setTitleColor(ui::Color::clear());
        setBarTintColor(ui::Color::clear());
    } else {
        setBarTintColor(originalBarTintColor_);
        setTitleColor(ui::Color::white());
    }
    transparent_ = transparent;
    setNeedsDisplay();
}

// The base class does the normal search first. The hit is dropped when it is the bar itself, so a
// button in the bar still gets its touch while the bar is transparent. Returning null lets the
// search go on to the views beneath.
std::shared_ptr<ui::View> ZOVEditNavigationBar::hitTest(base::Point point, const ui::Event* event) {
    auto hit = ui::NavigationBar::hitTest(point, event);
    if (transparent_ && hit.get() == this) return nullptr;
    return hit;
}

// The editor has to be owned by a shared_ptr: selfPtr and weakSelf work through shared_from_this,
// and the view callbacks depend on them.
std::shared_ptr<ZOVEditViewController> ZOVEditViewController::create() {
    return std::make_shared<ZOVEditViewController>();
}

// The three helpers are owned here and each receives a reference back to the editor. No shared_ptr
// owns the editor yet at this point, so selfPtr cannot be used from a helper's constructor.
ZOVEditViewController::ZOVEditViewController()
    : opening_(std::make_unique<ZOVEditOpening>(*this)),
      export_(std::make_unique<ZOVEditExport>(*this)),
      swipe_(std::make_unique<ZOVEditSwipe>(*this)) {}

// Export, send to another app and the share sheet.
void ZOVEditViewController::activityAction() {
    export_->activityAction();
}
void ZOVEditViewController::presentImageOutputSettingsViewControllerForMode(int mode) {
    export_->presentImageOutputSettingsViewControllerForMode(mode);
}
void ZOVEditViewController::showSendToAppListForOutputImageSize(base::Size size, bool preserveMetadata) {
    export_->showSendToAppListForOutputImageSize(size, preserveMetadata);
}
std::string ZOVEditViewController::sendToAppFileURL() const {
    return export_->sendToAppFileURL();
}
const std::shared_ptr<ui::DocumentInteractionController>&
ZOVEditViewController::documentInteractionController() const {
    // The reference points into export_, so it must not be kept longer than the editor.
    return export_->documentInteractionController();
}

ZOVEditViewController::~ZOVEditViewController() {
    // The asset is shared and may outlive the editor, so a content editing request still under way
    // is called off here.
    if (currentAsset_) currentAsset_->cancelContentEditingInputRequest();
    // A working image still being read or developed (seconds for a RAW) finishes on the loading queue
    // and delivers to no one: the editor goes now.
    if (imageLoadingDispatchQueue_) {
        // The loading context goes on its queue, after the work that may still use it.
        if (eaglContextForImageLoading_.valid())
            imageLoadingDispatchQueue_->async([context = std::move(eaglContextForImageLoading_)] {});
        // This has to come after the async call above, since the queue object itself is moved away
        // here and can take no more work through this member.
        base::Queue::releaseWithoutWaiting(std::move(*imageLoadingDispatchQueue_));
    }
}

// Gives the loading context without ever blocking the main thread. A future with no state, as
// before viewDidLoad, gives null on any thread. On the main thread an unfinished context also
// gives null, so callers there must be ready for it. Any other thread waits in get() until the
// loading queue has delivered the context.
std::shared_ptr<gl::Context> ZOVEditViewController::loadingContextOnceMade(
    const std::shared_future<std::shared_ptr<gl::Context>>& made) {
    if (!made.valid()) return nullptr;
    // Waiting for zero seconds is a plain poll: it reports whether the value is there and returns
    // at once.
    if (base::Queue::isMain() && made.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return nullptr;
    return made.get();
}

std::shared_ptr<gl::Context> ZOVEditViewController::eaglContextForImageLoading() const {
    return loadingContextOnceMade(eaglContextForImageLoading_);
}

// Throws std::bad_weak_ptr when no shared_ptr owns the editor, so it must not be called from the
// constructor or the destructor. The cast is needed because shared_from_this comes from a base
// class and returns that class's pointer type.
std::shared_ptr<ZOVEditViewController> ZOVEditViewController::selfPtr() {
    return std::static_pointer_cast<ZOVEditViewController>(shared_from_this());
}

// Empty once the editor is going: callbacks that arrive while it is destroyed find nothing.
std::weak_ptr<ZOVEditViewController> ZOVEditViewController::weakSelf() {
    // lock() yields null where shared_from_this would throw, and a null pointer survives the cast
    // as an empty weak_ptr. The strong reference made here ends with the statement, so the caller
    // does not keep the editor alive.
    return std::static_pointer_cast<ZOVEditViewController>(weak_from_this().lock());
}

void ZOVEditViewController::setCurrentAsset(const std::shared_ptr<ZOVAsset>& asset) {
    // Two assets are the same when they are one object or compare equal. Null to null also counts
    // as the same, while going between null and an asset is a change.
    const bool same = asset == currentAsset_ || (asset && currentAsset_ && asset->isEqual(*currentAsset_));
    // The pointer is replaced even when the assets are equal, so the editor holds the object it
    // was given last.
    currentAsset_ = asset;
    // The saved adjustments belong to one photo, so they are kept when the same photo is set again
    // and dropped on a real change.
    if (!same) savedAdjustmentData_.reset();
}

// Rendering.

namespace {

std::shared_ptr<gl::Context> sharedEditorContext() {
    if (auto app = ZOVAppDelegate::shared())
        if (auto context = app->eaglContext()) return context;
    // Without the application (tests, benchmarks) one context made on first use stands in for the
    // application's shared one, so that every editor joins the same share group as in the app.
    static const std::shared_ptr<gl::Context> standIn = gl::Context::create(ui::Compositor::applicationShareGroup());
    return standIn;
}

}  // namespace

void ZOVEditViewController::prepareSharedContext() {
    (void)sharedEditorContext();
}

// The context is looked up on first use and then kept. If the lookup gave null, the member stays
// empty and the next call tries again, which is why viewDidLoad tests the result.
const std::shared_ptr<gl::Context>& ZOVEditViewController::eaglContext() {
    if (!eaglContext_) eaglContext_ = sharedEditorContext();
    return eaglContext_;
}

const std::shared_ptr<FilterConfigurationSet>& ZOVEditViewController::config() {
    if (!config_) config_ = std::make_shared<FilterConfigurationSet>();
    return config_;
}

// Builds what it depends on as it goes: the first call also brings eaglContext() and config() into
// being, so callers need no set order. The manager shares the configuration set that config()
// returns, so both sides see the same object.
const std::shared_ptr<ZOVFilterManager>& ZOVEditViewController::filterManager() {
    if (!filterManager_) {
        filterManager_ = ZOVFilterManager::createWithEaglContext(eaglContext());
        filterManager_->setConfig(config());
    }
    return filterManager_;
}

// A borrowed pointer that is null until buildViews has run. The editor's shared_ptr keeps the view
// alive.
ZOVFilteredImageViewProtocol* ZOVEditViewController::filteredImageView() const {
    return glkFilteredImageView_.get();
}

std::shared_ptr<imaging::Context> ZOVEditViewController::ciContext() {
    return filterManager()->ciContext();
}

// Asking for the colour space can create the filter manager, since it goes through ciContext().
// Linear sRGB is the answer when there is no imaging context.
imaging::ColorSpace ZOVEditViewController::workingColorSpace() {
    auto context = ciContext();
    return context ? context->workingColorSpace() : imaging::ColorSpace::LinearSRGB;
}

imaging::ColorSpace ZOVEditViewController::displayColorSpace() {
    // The screens we draw on are sRGB displays.
    if (!displayColorSpace_) displayColorSpace_ = imaging::ColorSpace::SRGB;
    return *displayColorSpace_;
}

void ZOVEditViewController::setCurrentPhotoMetadata(std::optional<base::Dictionary> metadata) {
    // Optionals are compared whole, so no metadata twice in a row stops here. No metadata and an
    // empty dictionary count as different, although the filter manager receives an empty
    // dictionary for both.
    if (metadata == currentPhotoMetadata_) return;
    currentPhotoMetadata_ = std::move(metadata);
    filterManager()->setMetadata(currentPhotoMetadata_.value_or(base::Dictionary{}));
}

std::shared_ptr<ui::View> ZOVEditViewController::contentView() const {
    return glkFilteredImageView_;
}

// Before the image view exists the scale is 1.0, here and in filteredPhotoFitToViewScale, so
// callers can multiply or divide by it at any time.
double ZOVEditViewController::zoomScale() const {
    return glkFilteredImageView_ ? glkFilteredImageView_->zoomScale() : 1.0;
}

double ZOVEditViewController::filteredPhotoFitToViewScale() const {
    return glkFilteredImageView_ ? glkFilteredImageView_->fitToViewScale() : 1.0;
}

// Views. The layout the interface file would give: navigation bar on top, the image area, the bottom bar
// with the single slider's container between the left buttons (show original, undo and redo, or reset
// in tune mode) and the menu button on the right.

const std::vector<std::string>& ZOVEditViewController::imagesShownAtOpen() {
    // The list is put together once, on the first call, and later calls return a reference to the
    // same vector.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all{"ShowOriginalButton",
                                     "UndoButton",
                                     "RedoButton",
                                     "MenuButton",
                                     "RepeatLastAdjustmentsButton",
                                     "Brush",
                                     "HistogramButton",
                                     "ActivityButton",
                                     "UnderExposure",
                                     "OverExposure"};
        // The mode pictures come from the mode definitions, so a mode added there is covered here
        // without a second list to maintain.
        for (const auto& mode : modePickerModeDefinitions()) all.emplace_back(mode.imageName);
        return all;
    }();
    return names;
}

void ZOVEditViewController::prepareFirstOpen() {
    // The lookup is made for its effect and the images are dropped. A missing picture is
    // acceptable here, as the bar buttons fall back to a text title.
    for (const auto& name : imagesShownAtOpen()) (void)ui::Image::namedIfPresent(name);
    // The image view's first layout asks the frame configuration for its metrics.
    (void)ZOVFrameTemplatesManager::sharedManager();
}

void ZOVEditViewController::loadView() {
    auto root = std::make_shared<ui::View>(ui::Screen::main().bounds());
    root->setBackgroundColor(ui::Color::black());
    // The root must be set before buildViews runs, because buildViews fetches it through view().
    setView(root);
    buildViews();
}

// Creates the views, places them for the current bounds and connects their actions. Sibling order
// is stacking order: the scroll view is added first, then the RAW label and the bottom bar, and
// the navigation bar last. The callbacks hold the editor weakly because the editor owns the views
// and the views own the callbacks; a strong capture would close a cycle and the editor would never
// be destroyed.
void ZOVEditViewController::buildViews() {
    auto root = view();
    const base::Rect bounds = root->bounds();
    const double width = bounds.size.width;
    laidOutSize_ = bounds.size;

    scrollView_ = std::make_shared<ui::ScrollView>(bounds);
    scrollView_->setBackgroundColor(ui::Color::white(0.1));
    // Paging makes the scroll view stop on whole pages; the previous and next pictures added in
    // viewDidLoad are its other pages.
    scrollView_->setPagingEnabled(true);
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setShowsVerticalScrollIndicator(false);
    root->addSubview(scrollView_);

    glkFilteredImageView_ = ZOVGLKFilteredImageView::create(bounds);
    scrollView_->addSubview(glkFilteredImageView_);

    tapGR_ =
        std::make_shared<ui::TapGestureRecognizer>([weak = weakSelf()](ui::GestureRecognizer& recognizer) {
            if (auto self = weak.lock()) self->tapGesture(recognizer);
        });
    // A tap switches to full screen only once it is not the first tap of the image's double tap, which
    // zooms (the only zoom a mouse has where the wheel turns the pages).
    tapGR_->requireGestureRecognizerToFail(glkFilteredImageView_->doubletapRecognizer());
    glkFilteredImageView_->addGestureRecognizer(tapGR_);

    // Created here but added to the bottom bar further down, since its frame is copied from the
    // control container, which does not exist yet.
    originalImageLabel_ = std::make_shared<ui::Label>();
    originalImageLabel_->setText(base::localized("Original"));
    originalImageLabel_->setTextColor(ui::Color::white());
    originalImageLabel_->setFont(ui::Font::systemFont(12));
    originalImageLabel_->setTextAlignment(ui::TextAlignment::Center);

    // The histogram joins the view only while it is shown (showHistogram).
    histogramView_ = std::make_shared<ZOVHistogramView>(
        base::Rect{{0, kNavigationBarHeight}, {kHistogramSide, kHistogramSide}});

    rawModeLabel_ = std::make_shared<ui::Label>();
    rawModeLabel_->setText("RAW");
    rawModeLabel_->setFont(ui::Font::systemFont(11, ui::FontWeight::Semibold));
    rawModeLabel_->setTextColor(ui::Color::white());
    rawModeLabel_->setBackgroundColor(ui::Color::white(0.25).withAlpha(0.8));
    rawModeLabel_->setTextAlignment(ui::TextAlignment::Center);
    // With a width of 375 the label runs from x = 327 to 367, which leaves 8 points to the right
    // edge. The flexible left margin keeps that gap when the width changes.
    rawModeLabel_->setFrame({{width - 48, kNavigationBarHeight + 8}, {40, 20}});
    rawModeLabel_->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin);
    root->addSubview(rawModeLabel_);

    // Bottom bar.
    bottomBarView_ = std::make_shared<ui::View>(
        base::Rect{{0, bounds.size.height - kBottomBarHeight}, {width, kBottomBarHeight}});
    bottomBarView_->setBackgroundColor(ui::Color::black());
    // The flexible top margin keeps the bar on the bottom edge when the root's height changes, and
    // the flexible width keeps it as wide as the root.
    bottomBarView_->setAutoresizingMask(ui::Autoresizing::FlexibleWidth |
                                        ui::Autoresizing::FlexibleTopMargin);
    root->addSubview(bottomBarView_);

    // Makes a button with a picture, or with the title when there is none. An empty image name
    // skips the lookup, which is how Reset gets its text; a name whose picture is not found ends
    // in the same branch.
    auto makeButton = [](const std::string& title, const std::string& imageName) {
        auto button = ui::Button::create(ui::ButtonType::System);
        ui::Image image = imageName.empty() ? ui::Image() : ui::Image::named(imageName);
        if (!image.isNull()) {
            button->setImage(image);
        } else {
            button->setTitle(title);
        }
        return button;
    };
    constexpr double kButton = kBarButtonWidth;
    showOriginalButton_ = makeButton(base::localized("Orig"), "ShowOriginalButton");
    showOriginalButton_->setFrame({{0, 0}, {kButton, kBottomBarHeight}});
    // The original is shown while the button is held: pressing turns it on and letting go turns it
    // off.
    showOriginalButton_->addTarget(
        [weak = weakSelf()] {
            if (auto self = weak.lock()) self->showOriginalOnAction();
        },
        ui::ControlEvent::TouchDown);
    // Both endings are needed. With TouchUpInside alone, a finger that slid off the button before
    // lifting would leave the original on screen.
    showOriginalButton_->addTarget(
        [weak = weakSelf()] {
            if (auto self = weak.lock()) self->showOriginalOffAction();
        },
        ui::ControlEvent::TouchUpInside | ui::ControlEvent::TouchUpOutside);
    bottomBarView_->addSubview(showOriginalButton_);

    // Undo and Redo share one container so that they can be shown or hidden together. Their frames
    // are relative to it: Redo at x = kButton inside the container stands at 2 * kButton in the
    // bar.
    undoRedoButtonsContainerView_ =
        std::make_shared<ui::View>(base::Rect{{kButton, 0}, {2 * kButton, kBottomBarHeight}});
    undoButton_ = makeButton(base::localized("Undo"), "UndoButton");
    undoButton_->setFrame({{0, 0}, {kButton, kBottomBarHeight}});
    undoButton_->addTarget(
        [weak = weakSelf()] {
            if (auto self = weak.lock()) self->undoAction();
        },
        ui::ControlEvent::TouchUpInside);
    redoButton_ = makeButton(base::localized("Redo"), "RedoButton");
    redoButton_->setFrame({{kButton, 0}, {kButton, kBottomBarHeight}});
    redoButton_->addTarget(
        [weak = weakSelf()] {
            if (auto self = weak.lock()) self->redoAction();
        },
        ui::ControlEvent::TouchUpInside);
    undoRedoButtonsContainerView_->addSubview(undoButton_);
    undoRedoButtonsContainerView_->addSubview(redoButton_);
    bottomBarView_->addSubview(undoRedoButtonsContainerView_);

    resetButton_ = makeButton(base::localized("Reset"), "");
    // Covers exactly the area of the undo and redo container, so one of the two must be hidden
    // while the other is in use. viewDidLoad starts with Reset invisible.
    resetButton_->setFrame({{kButton, 0}, {2 * kButton, kBottomBarHeight}});
    resetButton_->addTarget(
        [weak = weakSelf()] {
            if (auto self = weak.lock()) self->resetAction();
        },
        ui::ControlEvent::TouchUpInside);
    bottomBarView_->addSubview(resetButton_);

    menuButton_ = makeButton("\u2261", "MenuButton");
    menuButton_->setFrame({{width - kButton, 0}, {kButton, kBottomBarHeight}});
    menuButton_->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin);
    menuButton_->addTarget(
        [weak = weakSelf()] {
            if (auto self = weak.lock()) self->menuAction();
        },
        ui::ControlEvent::TouchUpInside);
    bottomBarView_->addSubview(menuButton_);

    repeatLastImageAdjustmentsButton_ = makeButton(base::localized("Repeat"), "RepeatLastAdjustmentsButton");
    // Sits directly left of the menu button, from width - 2 * kButton to width - kButton. The
    // flexible left margin keeps both buttons tied to the right edge.
    repeatLastImageAdjustmentsButton_->setFrame({{width - 2 * kButton, 0}, {kButton, kBottomBarHeight}});
    repeatLastImageAdjustmentsButton_->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin);
    repeatLastImageAdjustmentsButton_->addTarget(
        [weak = weakSelf()] {
            if (auto self = weak.lock()) self->repeatLastImageAdjustmentsAction();
        },
        ui::ControlEvent::TouchUpInside);
    bottomBarView_->addSubview(repeatLastImageAdjustmentsButton_);

    bottomBarControlContainer_ = std::make_shared<ui::View>(bottomBarControlContainerFrame(0));
    bottomBarControlContainer_->setBackgroundColor(ui::Color::black());
    bottomBarControlContainer_->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    bottomBarView_->addSubview(bottomBarControlContainer_);
    // "Original" stands where the controls stand; Show Original moves them out of the bar over it.
    originalImageLabel_->setFrame(bottomBarControlContainer_->frame());
    originalImageLabel_->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    // Both views have the same frame, so the order matters: the black container covers the label
    // until it is moved away.
    bottomBarView_->insertSubviewBelow(originalImageLabel_, bottomBarControlContainer_);

    slider_ = ZOVSlider::create(bottomBarControlContainer_->bounds());
    slider_->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    bottomBarControlContainer_->addSubview(slider_);
    slider_->addTarget(
        [weak = weakSelf()] {
            if (auto self = weak.lock()) self->sliderAction();
        },
        ui::ControlEvent::ValueChanged);
    // Start and stop bracket a drag, and sliderAction runs for the value changes. The stop action
    // listens for a lift outside as well, since a finger often leaves the slider's narrow area
    // before it is raised.
    slider_->addTarget(
        [weak = weakSelf()] {
            if (auto self = weak.lock()) self->sliderStart();
        },
        ui::ControlEvent::TouchDown);
    slider_->addTarget(
        [weak = weakSelf()] {
            if (auto self = weak.lock()) self->sliderStop();
        },
        ui::ControlEvent::TouchUpInside | ui::ControlEvent::TouchUpOutside);
    // A repeated touch in quick succession, such as a double tap, resets the slider.
    slider_->addTarget(
        [weak = weakSelf()] {
            if (auto self = weak.lock()) self->sliderReset();
        },
        ui::ControlEvent::TouchDownRepeat);

    // Navigation bar with Cancel on the left and Save on the right.
    navigationBar_ = std::make_shared<ZOVEditNavigationBar>();
    navigationBar_->setBarStyle(ui::BarStyle::Black);
    navigationBar_->setFrame({{0, 0}, {width, kNavigationBarHeight}});
    navigationBar_->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    // The scroll view fills the whole root, so the bar lies over the image rather than above it.
    // It has to be added later than the scroll view to be seen and touched.
    root->addSubview(navigationBar_);
    editNavItem_ = std::make_shared<ui::NavigationItem>("");
    cancelBarButtonItem_ = ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Cancel,
                                                             [weak = weakSelf()](ui::BarButtonItem&) {
                                                                 if (auto self = weak.lock())
                                                                     self->cancelWithPromptAction();
                                                             });
    saveButton_ = ui::Button::create(ui::ButtonType::System);
    saveButton_->setTitle(base::localized("Save"));
    saveButton_->addTarget(
        [weak = weakSelf()] {
            if (auto self = weak.lock()) self->saveAction();
        },
        ui::ControlEvent::TouchUpInside);
    // Save is a real button wrapped in a bar item, because the long press recognizer below needs a
    // view to be attached to.
    saveBarButtonItem_ = ui::BarButtonItem::withCustomView(saveButton_);
    saveButtonLongPressGR_ = std::make_shared<ui::LongPressGestureRecognizer>(
        [weak = weakSelf()](ui::GestureRecognizer& recognizer) {
            if (auto self = weak.lock()) self->export_->saveButtonLongPress(recognizer);
        });
    saveButton_->addGestureRecognizer(saveButtonLongPressGR_);
    editNavItem_->setLeftBarButtonItem(cancelBarButtonItem_);
    editNavItem_->setRightBarButtonItem(saveBarButtonItem_);
    navigationBar_->setItems({editNavItem_});
}

// Prepares the second navigation item, for tune mode, without putting it into the bar. Its buttons
// are kept as members so that they can be reached after the item is built.
void ZOVEditViewController::buildTuneModeBar() {
    tuneModeNavItem_ = std::make_shared<ui::NavigationItem>(base::localized("Adjustments"));
    auto cancel = ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Cancel,
                                                    [weak = weakSelf()](ui::BarButtonItem&) {
                                                        if (auto self = weak.lock())
                                                            self->tuneModeCancelAction();
                                                    });
    tuneApplyButton_ = ui::Button::create(ui::ButtonType::System);
    tuneApplyButton_->setTitle(base::localized("Apply"));
    ButtonUtil::adjustContentInsetForBarButtonItem(*tuneApplyButton_);
    tuneApplyButton_->addTarget(
        [weak = weakSelf()] {
            if (auto self = weak.lock()) self->tuneModeApplyAction();
        },
        ui::ControlEvent::TouchUpInside);
    tuneBrushButton_ = ui::Button::create(ui::ButtonType::System);
    ui::Image brush = ui::Image::named("Brush");
    if (brush.isNull()) {
        tuneBrushButton_->setTitle(base::localized("Brush"));
    } else {
        tuneBrushButton_->setImage(brush);
    }
    ButtonUtil::adjustContentInsetForBarButtonItem(*tuneBrushButton_);
    tuneBrushButton_->addTarget(
        [weak = weakSelf()] {
            if (auto self = weak.lock()) self->tuneModeSelectiveApplyAction();
        },
        ui::ControlEvent::TouchUpInside);
    // The buttons take their size from their content, so this follows the choice of title or
    // picture and comes before they are wrapped in bar items.
    tuneApplyButton_->sizeToFit();
    tuneBrushButton_->sizeToFit();
    tuneApplyBarButtonItem_ = ui::BarButtonItem::withCustomView(tuneApplyButton_);
    tuneBrushBarButtonItem_ = ui::BarButtonItem::withCustomView(tuneBrushButton_);
    ui::Image histogramImage = ui::Image::named("HistogramButton");
    // One action serves both forms of the histogram item, the picture and the text used when the
    // picture is missing.
    auto histogramAction = [weak = weakSelf()](ui::BarButtonItem&) {
        if (auto self = weak.lock()) self->showHistogramAction();
    };
    tuneHistogramBarButtonItem_ =
        histogramImage.isNull()
            ? ui::BarButtonItem::withTitle(base::localized("Histogram"), ui::BarButtonItemStyle::Plain,
                                           histogramAction)
            : ui::BarButtonItem::withImage(histogramImage, ui::BarButtonItemStyle::Plain, histogramAction);
    tuneModeNavItem_->setLeftBarButtonItems({cancel, tuneHistogramBarButtonItem_});
    tuneModeNavItem_->setRightBarButtonItems({tuneApplyBarButtonItem_, tuneBrushBarButtonItem_});
}

// Finishes what buildViews began: it connects the image view to GL and the filter manager, sets
// the starting visibility and adds the share button and the neighbour pictures. The views must
// already exist, and the editor must be owned by a shared_ptr because selfPtr is used.
void ZOVEditViewController::viewDidLoad() {
    imageLoadingDispatchQueue_ = std::make_shared<base::Queue>(kImageLoadingQueueLabel);
    // The screen's context is the main thread's: the editor's GL work on this thread runs in it. The
    // loading queue makes its own first, before any of its work (among the renders the exit waits for).
    if (const auto& context = eaglContext()) {
        if (gl::Context::current() != context.get()) context->makeCurrent();
        // A promise can be moved but not copied, so it is held by a shared_ptr that the queued
        // work can carry. That also keeps it alive until the value is set, even if the editor has
        // gone by then.
        auto made = std::make_shared<std::promise<std::shared_ptr<gl::Context>>>();
        // A shared future lets several callers ask for the context, each as often as needed; a
        // plain future would give it up once.
        eaglContextForImageLoading_ = made->get_future().share();
        // The new context joins the screen context's share group, so textures made on the loading
        // queue can be used on the main thread. The group is read here on the main thread, and the
        // queued work does not touch the context itself.
        gl::renderWork().async(*imageLoadingDispatchQueue_, [made, group = context->shareGroup()] {
            made->set_value(gl::Context::create(group));
        });
    }
    outputColorSpace_ = imaging::ColorSpace::SRGB;

    glkFilteredImageView_->setContext(eaglContext());
    glkFilteredImageView_->setBackgroundColor(ui::Color::white(0.1));
    glkFilteredImageView_->setFilterManager(filterManager());
    // A picture drawn before the tone maps were made lacks the lighting: drawn again once they are.
    filterManager()->setLightingToneMapsHandler(
        [weakView = std::weak_ptr<ZOVGLKFilteredImageView>(glkFilteredImageView_)] {
            // The handler may be called after the view has gone, and then it does nothing.
            if (auto view = weakView.lock()) view->filterParametersDidChange();
        });

    originalImageLabel_->setAlpha(0);
    originalImageLabel_->layer().setShadowColor(ui::Color::black());
    originalImageLabel_->layer().setShadowOpacity(1);
    originalImageLabel_->layer().setShadowRadius(2);
    originalImageLabel_->layer().setShadowOffset({1, 1});
    originalImageLabel_->setBackgroundColor(bottomBarControlContainer_->backgroundColor());

    histogramView_->setBackgroundColor(ui::Color::white(0).withAlpha(0.9));
    // The stored choice picks one of two displays: true shows luma alone, false or no stored value
    // shows red, green and blue without luma.
    const bool luma = base::UserDefaults::standard().boolForKey("EditMode.HistogramShowLuma", false);
    histogramView_->setShowLumaChannel(luma);
    histogramView_->setShowRedChannel(!luma);
    histogramView_->setShowGreenChannel(!luma);
    histogramView_->setShowBlueChannel(!luma);
    histogramView_->layer().setBorderColor(ui::Color::white(0.2));
    histogramView_->layer().setBorderWidth(1);
    histogramView_->addGestureRecognizer(
        std::make_shared<ui::TapGestureRecognizer>([weak = weakSelf()](ui::GestureRecognizer& recognizer) {
            if (auto self = weak.lock()) self->histogramTapGesture(recognizer);
        }));

    rawModeLabel_->setAlpha(0);
    rawModeLabel_->layer().setCornerRadius(5);
    rawModeLabel_->setClipsToBounds(true);
    // Reset starts invisible because it shares its place with Undo and Redo, which are the ones
    // shown outside tune mode.
    resetButton_->setAlpha(0);
    repeatLastImageAdjustmentsButton_->setAlpha(0);

    buildTuneModeBar();

    saveButton_->sizeToFit();
    ButtonUtil::adjustContentInsetForBarButtonItem(*saveButton_);

    sliderAnimations_ = 0;
    fullScreenViewModeActive_ = false;
    scrollView_->setDelegate(std::static_pointer_cast<ui::ScrollViewDelegate>(selfPtr()));

    if (navigationBar_) {
        activityButton_ = ui::Button::create(ui::ButtonType::Custom);
        ui::Image activity = ui::Image::named("ActivityButton");
        if (activity.isNull()) {
            activityButton_->setTitle(base::localized("Share"));
        } else {
            activityButton_->setImage(activity);
        }
        activityButton_->setFrame({{0, 0}, {44, 33}});
        activityButton_->addTarget(
            [weak = weakSelf()] {
                if (auto self = weak.lock()) self->activityAction();
            },
            ui::ControlEvent::TouchUpInside);
        activityBarButtonItem_ = ui::BarButtonItem::withCustomView(activityButton_);
        activityButtonLongPressGR_ = std::make_shared<ui::LongPressGestureRecognizer>(
            [weak = weakSelf()](ui::GestureRecognizer& recognizer) {
                if (auto self = weak.lock()) self->export_->activityButtonLongPress(recognizer);
            });
        activityButton_->addGestureRecognizer(activityButtonLongPressGR_);
        if (auto top = navigationBar_->topItem()) {
            // setRightBarButtonItems replaces the whole list, so the item already there is carried
            // over first. With the bar from buildViews the result is Save followed by the share
            // button; without this step Save would vanish.
            std::vector<std::shared_ptr<ui::BarButtonItem>> right;
            if (auto existing = top->rightBarButtonItem()) right.push_back(existing);
            right.push_back(activityBarButtonItem_);
            top->setRightBarButtonItems(right);
        }
    }

    longPressGR_ = std::make_shared<ui::LongPressGestureRecognizer>(
        [weak = weakSelf()](ui::GestureRecognizer& recognizer) {
            if (auto self = weak.lock()) self->longPressGesture(recognizer);
        });
    glkFilteredImageView_->addGestureRecognizer(longPressGR_);

    slider_->setHidden(true);

    // The loop runs over the addresses of the two members, so the assignment fills the members
    // themselves rather than copies.
    for (auto* swipeView : {&swipePrevImageView_, &swipeNextImageView_}) {
        *swipeView = std::make_shared<ui::ImageView>(base::Rect{});
        (*swipeView)->setContentMode(ui::ContentMode::ScaleAspectFit);
        (*swipeView)->setBackgroundColor(glkFilteredImageView_->backgroundColor());
        // The views start with an empty frame and show nothing until they are given a place. They
        // use the image view's background so that neighbouring pages look alike.
        scrollView_->addSubview(*swipeView);
    }
}

void ZOVEditViewController::viewWillAppear(bool) {
    // The setup belongs to the first appearance. When the editor comes back from under another
    // screen, the flag is already set and the user's panel and layout are left alone.
    if (viewDidAppear_) return;
    showModesPanelAnimated(false);
    layoutForRootSize();
    glkFilteredImageView_->setNeedsDisplay();
    // Opens an asset that was set before the view appeared. The state check keeps an asset that is
    // already loading or loaded from being opened a second time.
    if (currentAsset_ && loadingState_ == kNothingLoaded) openAsset(currentAsset_, nullptr, nullptr);
}

void ZOVEditViewController::viewDidAppear(bool) {
    // The screen is counted once per editor, not each time it is uncovered. The flag is set here
    // rather than in viewWillAppear, so an appearance that never completes leaves the setup to run
    // again.
    if (viewDidAppear_) return;
    GAManager::trackScreen(std::string("Editor"));
    // Key commands reach the visible controller and its containers; the editor needs no responder of
    // its own for them.
    viewDidAppear_ = true;
}

void ZOVEditViewController::viewWillDisappear(bool) {}

void ZOVEditViewController::viewDidDisappear(bool) {
    // Being covered by another screen also ends up here, with closing_ false; the test then stops
    // before the exchange and the review request stays pending. On a real close the exchange reads
    // the request and clears it, so a second call does not prompt again.
    if (!closing_ || !std::exchange(reviewWhenClosed_, false)) return;
    // The presenter's own completion of the dismissal runs first.
    base::Queue::main().async([] { StoreReviewPromptController::shared().promptIfEventCountExceeded(); });
}

// Gives up the held original picture and the filter manager's caches for focus, geometry, masking
// and lighting. The configuration set is not touched here, so the edit settings stay in place.
void ZOVEditViewController::didReceiveMemoryWarning() {
    base::crashLog("ZOVEditViewController didReceiveMemoryWarning");
    forgetOriginalPicture();
    filterManager()->clearFocusCache();
    filterManager()->clearGeometryCache();
    filterManager()->clearMaskingCache();
    filterManager()->clearLightingPreprocessingCaches();
}
