// The camera screen's views and lifecycle: the views built in code (bars, function strip, shutter,
// thumbnail, controls, markers, zoom slider, HUD parent), the phone and pad layouts, what starts on
// appearing, the orientation policy and the camera settings screen.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>
#include <utility>

#include "app/core/GAManager.h"
#include "app/ui/ZOVUISkin.h"
#include "camera/core/ZOVCaptureEffectManager.h"
#include "camera/ui/CameraSettingsTableViewController.h"
#include "camera/ui/ZOVButtonMenu.h"
#include "camera/ui/ZOVCameraFunctionView.h"
#include "camera/ui/ZOVCaptureAdjustmentsPanel.h"
#include "camera/ui/ZOVCaptureManualPanels.h"
#include "camera/ui/ZOVCapturePreviewLayer.h"
#include "camera/ui/ZOVCaptureViewController.h"
#include "camera/ui/ZOVFlashModeControl.h"
#include "camera/ui/ZOVIndicatorButton.h"
#include "platform/base/Localized.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/ImageRenderer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"

namespace {

// The bars' sizes in points.
constexpr double kCaptureScreenPhoneTopPanelHeight = 88;
constexpr double kCaptureScreenPadTopPanelHeight = 64;
constexpr double kCaptureScreenPhoneBottomPanelHeight = 140;
constexpr double kCaptureScreenPadBottomPanelHeight = 120;
constexpr double kCaptureScreenRowHeight = 44;
constexpr double kCaptureScreenButtonSize = 44;
constexpr double kCaptureScreenShutterSize = 64;
constexpr double kCaptureScreenThumbnailSize = 44;
// The phone's compact bars, for a window too short for the picture to lie below the top bar between
// the standard ones: a top bar of its row alone and a lower bottom bar with a smaller shutter and
// thumbnail.
constexpr double kCaptureScreenCompactTopPanelHeight = 44;
constexpr double kCaptureScreenCompactBottomPanelHeight = 52;
constexpr double kCaptureScreenCompactShutterSize = 48;
constexpr double kCaptureScreenCompactThumbnailSize = 40;
// The shooting information in the top bar's row, and the narrowest the row's buttons become to make
// room for it there.
constexpr double kCaptureScreenInfoWidth = 60;
constexpr double kCaptureScreenInfoHeight = 36;
constexpr double kCaptureScreenNarrowestRowButton = 30;
constexpr std::size_t kCaptureScreenTopRowButtons = 7;

const ui::Color kCaptureScreenPanelColor = ui::Color(0, 0, 0, 0.25);
const ui::Color kCaptureScreenDisabledShutterColor = ui::Color(0.45, 0.45, 0.45, 0.6);

// The grid and the level over the picture: their opacities, the pause before a new one fades in and
// the fade before one switched off is removed.
constexpr double kCaptureScreenGridOpacity = 0.25;
constexpr double kCaptureScreenLevelOpacity = 0.5;
constexpr double kCaptureScreenOverlayFadeInDelay = 0.01;
constexpr double kCaptureScreenOverlayFadeDuration = 0.25;

// Places views left to right from `x`, centred on `midY`, each `width` wide with `gap` between.
void captureScreenPlaceRow(const std::vector<std::shared_ptr<ui::View>>& views, double x, double midY,
                           double width, double gap) {
    for (const auto& view : views) {
        view->setBounds({0, 0, width, kCaptureScreenButtonSize});
        view->setCenter({x + width / 2, midY});
        x += width + gap;
    }
}

// A view that holds controls over the preview: touches between its controls reach the preview.
class CaptureScreenPassThroughView : public ui::View {
public:
    std::shared_ptr<ui::View> hitTest(base::Point point, const ui::Event* event) override {
        auto hit = ui::View::hitTest(point, event);
        return hit.get() == this ? nullptr : hit;
    }
};

// The view over the picture: its touches drag the point-of-interest markers.
class CaptureScreenPreviewTouchView : public ui::View {
public:
    CaptureScreenPreviewTouchView(base::Rect frame, std::weak_ptr<ZOVCaptureViewController> screen)
        : ui::View(frame), screen_(std::move(screen)) {}
    void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override {
        pass(ui::TouchPhase::Began, touches, event);
    }
    void touchesMoved(const ui::TouchSet& touches, const ui::Event& event) override {
        pass(ui::TouchPhase::Moved, touches, event);
    }
    void touchesEnded(const ui::TouchSet& touches, const ui::Event& event) override {
        pass(ui::TouchPhase::Ended, touches, event);
    }
    void touchesCancelled(const ui::TouchSet& touches, const ui::Event& event) override {
        pass(ui::TouchPhase::Cancelled, touches, event);
    }

private:
    void pass(ui::TouchPhase phase, const ui::TouchSet& touches, const ui::Event& event) {
        if (auto screen = screen_.lock()) screen->previewTouches(phase, touches, event);
    }
    std::weak_ptr<ZOVCaptureViewController> screen_;
};

}  // namespace

ui::Color ZOVCaptureViewController::panelBackgroundColor() {
    return kCaptureScreenPanelColor;
}

void ZOVCaptureViewController::loadView() {
    auto root = std::make_shared<ui::View>(ui::Screen::main().bounds());
    root->setBackgroundColor(ui::Color::black());
    setView(root);
}

std::shared_ptr<ui::Button> ZOVCaptureViewController::makeImageButton(const char* imageName,
                                                                      std::function<void()> action) {
    auto button = ui::Button::create(ui::ButtonType::Custom);
    button->setImage(ui::Image::named(imageName));
    button->setTintColor(ui::Color::white());
    if (action) button->addTarget(std::move(action), ui::ControlEvent::TouchUpInside);
    return button;
}

std::function<void()> ZOVCaptureViewController::weakAction(void (ZOVCaptureViewController::*method)()) {
    std::weak_ptr<ZOVCaptureViewController> weak = std::static_pointer_cast<ZOVCaptureViewController>(self());
    return [weak, method] {
        if (auto strong = weak.lock()) (strong.get()->*method)();
    };
}

void ZOVCaptureViewController::viewDidLoad() {
    if (!delegateSet_) delegate_ = applicationCaptureDelegate();
    std::weak_ptr<ZOVCaptureViewController> weak = std::static_pointer_cast<ZOVCaptureViewController>(self());

    // The panels drive the camera: it is made before the views.
    captureManager_ = makeCaptureManager();
    buildViews();
    settingsModel_.applyGeneralSettingsFromUserDefaults();
    makeRenderSetUp();

    if (captureManager_) {
        captureManager_->setDelegate(std::static_pointer_cast<AVCamCaptureManagerDelegate>(
            std::static_pointer_cast<ZOVCaptureViewController>(self())));
        orientationObservation_ = captureManager_->addDeviceOrientationObserver([weak](int) {
            base::Queue::main().async([weak] {
                if (auto strong = weak.lock()) strong->rotateViewsToCurrentDeviceOrientation();
            });
        });
        captureManager_->setEnableRawCapture(settingsModel_.preferences().rawMode != 0);
    }

    // The first shutter image: the asked function, else the stored one; none for video.
    std::uint32_t function =
        std::uint32_t(ZOVCameraSettings::settingsFromUserDefaults()["CameraFunction"].toInt(
            ZOVCameraSettings::kNoCameraFunction));
    if (initialCameraFunction() != ZOVCameraSettings::kNoCameraFunction) function = initialCameraFunction();
    if (function != ZOVCameraFunctionVideo)
        if (auto image = functionView_->imageForFunctionTag(function)) shutterButton_->setImage(*image);
    functionView_->setCurrentFunction(ZOVCameraSettings::kNoCameraFunction);
    functionObserverToken_ = functionView_->addCurrentFunctionObserver([weak](std::uint32_t, std::uint32_t) {
        if (auto strong = weak.lock()) {
            strong->updateShutterButton();
            strong->updateOutputModeLabel();
            strong->imageFilteringParametersDidChange();
        }
    });
    installControls();
    ui::ViewController::viewDidLoad();
}

void ZOVCaptureViewController::buildViews() {
    auto root = view();
    const base::Rect bounds = root->bounds();

    glkView_ = std::make_shared<ui::LiveFrameView>(bounds);
    glkView_->setBackgroundColor(ui::Color::black());
    glkView_->setAlpha(0);
    root->addSubview(glkView_);

    videoPreviewView_ = std::make_shared<CaptureScreenPreviewTouchView>(
        bounds, std::static_pointer_cast<ZOVCaptureViewController>(self()));
    root->addSubview(videoPreviewView_);

    panelHostView_ = std::make_shared<CaptureScreenPassThroughView>();
    panelHostView_->setClipsToBounds(true);
    root->addSubview(panelHostView_);
    panelToggleButtonsContainerView_ = std::make_shared<ui::View>();
    panelToggleButtonsContainerView_->setBackgroundColor(ui::Color::clear());
    root->addSubview(panelToggleButtonsContainerView_);

    functionView_ = ZOVCameraFunctionView::create();
    functionView_->setBackgroundColor(kCaptureScreenPanelColor);
    root->addSubview(functionView_);

    buildTopPanel();
    buildBottomPanel();

    // The manual and adjustments panels with their toggles (over the preview above the function
    // strip), the bracketing and HDR buttons, and the point-of-interest markers.
    installPanels();
    for (const auto& toggle :
         {exposurePanelToggleButton_, focusPanelToggleButton_, whiteBalancePanelToggleButton_}) {
        toggle->layer().setCornerRadius(6);
        toggle->setClipsToBounds(true);
        panelToggleButtonsContainerView_->addSubview(toggle);
    }
    showAdjustmentsButton_->setTintColor(ui::Color::white());
    panelToggleButtonsContainerView_->addSubview(showAdjustmentsButton_);
    hdrButton_->setImage(ui::Image::named("HDRFusionButton"));
    hdrButton_->setTitle("", ui::ControlState::Normal);
    // A chosen bracket shows its step ("[±1 eV]", "HDR") in place of the image, small enough to fit.
    hdrButton_->setImage(ui::Image(), ui::ControlState::Selected);
    hdrButton_->titleLabel()->setFont(ui::Font::systemFont(11));
    hdrButton_->titleLabel()->setAdjustsFontSizeToFitWidth(true);
    hdrButton_->titleLabel()->setMinimumScaleFactor(0.6);
    topPanel_->addSubview(hdrButton_);

    // The zoom slider runs vertically along the right edge, its maximum at the top.
    zoomSlider_ = std::make_shared<ui::Slider>(base::Rect(0, 0, 200, 44));
    zoomSlider_->setTransform(base::AffineTransform::rotation(-std::numbers::pi / 2));
    zoomSlider_->setMinimumValue(0);
    zoomSlider_->setMaximumValue(1);
    zoomSlider_->setValue(0);
    zoomSlider_->setMinimumTrackTintColor(ui::Color::gray());
    zoomSlider_->setMaximumTrackTintColor(ui::Color::gray());
    zoomSlider_->setAlpha(0);
    std::weak_ptr<ZOVCaptureViewController> weak = std::static_pointer_cast<ZOVCaptureViewController>(self());
    zoomSlider_->addTarget(
        [weak] {
            auto strong = weak.lock();
            if (!strong) return;
            // Position to zoom: the inverse of the slider value setZoomLevel shows.
            const double level = std::exp(strong->zoomSlider_->value() * std::log(strong->maxZoomLevel()));
            strong->setZoomLevel(level);
        },
        ui::ControlEvent::ValueChanged);
    zoomSlider_->addTarget(
        [weak] {
            if (auto strong = weak.lock()) strong->zoomSliderValueReset();
        },
        ui::ControlEvent::TouchDownRepeat);
    videoPreviewView_->addSubview(zoomSlider_);

    recordingTimeLabel_ = std::make_shared<ui::Label>();
    recordingTimeLabel_->setTextColor(ui::Color::white());
    recordingTimeLabel_->setTextAlignment(ui::TextAlignment::Center);
    // Smaller where the room beside the shutter is narrow ("Saving..." the longest it shows).
    recordingTimeLabel_->setAdjustsFontSizeToFitWidth(true);
    recordingTimeLabel_->setMinimumScaleFactor(0.5);
    recordingTimeLabel_->setBackgroundColor(kCaptureScreenPanelColor);
    recordingTimeLabel_->layer().setCornerRadius(4);
    recordingTimeLabel_->setClipsToBounds(true);
    recordingTimeLabel_->setHidden(true);
    root->addSubview(recordingTimeLabel_);

    hudParentView_ = std::make_shared<ui::View>();
    hudParentView_->setBackgroundColor(ui::Color::clear());
    hudParentView_->setUserInteractionEnabled(false);
    root->addSubview(hudParentView_);

    stabilizationShutterImage_ =
        functionView_->imageForFunctionTag(ZOVCameraFunctionStabilization).value_or(ui::Image());
    stabilizationShutterActiveImage_ = ZOVUISkin::sharedSkin().tintedImage(stabilizationShutterImage_);
}

void ZOVCaptureViewController::buildTopPanel() {
    std::weak_ptr<ZOVCaptureViewController> weak = std::static_pointer_cast<ZOVCaptureViewController>(self());
    topPanel_ = std::make_shared<ui::View>();
    topPanel_->setBackgroundColor(kCaptureScreenPanelColor);
    topPanel_->setClipsToBounds(true);
    topPanel_->setAlpha(0);
    view()->addSubview(topPanel_);

    flashModeControl_ =
        ZOVFlashModeControl::create({0, 0, kCaptureScreenButtonSize, kCaptureScreenButtonSize});
    flashModeControl_->setAlpha(0);
    flashModeControl_->addTarget(weakAction(&ZOVCaptureViewController::flashModeChangedAction),
                                 ui::ControlEvent::ValueChanged);

    cropModeButton_ = ZOVButtonMenu::create({0, 0, kCaptureScreenButtonSize, kCaptureScreenButtonSize});
    ZOVCaptureManualPanels::configureCroppingModes(*cropModeButton_);
    cropModeButton_->setSelectedItemIndex(kDefaultStillCropMode);
    cropModeButton_->setAlpha(0);
    cropModeButton_->addTarget(
        [weak] {
            if (auto strong = weak.lock())
                strong->setCurrentCropMode(strong->cropModeButton_->selectedItemIndex());
        },
        ui::ControlEvent::ValueChanged);

    cameraTypeButton_ = ui::Button::create(ui::ButtonType::Custom);
    cameraTypeButton_->setTitleColor(ui::Color::white());
    cameraTypeButton_->setHidden(true);
    outputModeLabel_ = std::make_shared<ui::Label>();
    outputModeLabel_->setTextColor(ui::Color::white());
    outputModeLabel_->setTextAlignment(ui::TextAlignment::Center);
    outputModeLabel_->setUserInteractionEnabled(true);
    outputModeLabel_->setHidden(true);
    filtersInactiveImage_ = ui::Image::named("FiltersButton");
    filtersActiveImage_ = ui::Image::named("FiltersButtonActive");
    effectsButton_ = makeImageButton("FiltersButton", [weak] {
        if (auto strong = weak.lock()) strong->showEffectPicker(!strong->effectPicker());
    });
    effectsButton_->setAlpha(0);
    optionsButton_ = makeImageButton("MenuButton", weakAction(&ZOVCaptureViewController::openSettings));

    for (const std::shared_ptr<ui::View>& control :
         std::vector<std::shared_ptr<ui::View>>{flashModeControl_, cropModeButton_, cameraTypeButton_,
                                                outputModeLabel_, effectsButton_, optionsButton_})
        topPanel_->addSubview(control);
}

void ZOVCaptureViewController::buildBottomPanel() {
    bottomPanel_ = std::make_shared<ui::View>();
    bottomPanel_->setBackgroundColor(kCaptureScreenPanelColor);
    view()->addSubview(bottomPanel_);

    lastCapturedImageView_ = std::make_shared<ui::ImageView>();
    lastCapturedImageView_->layer().setCornerRadius(3);
    lastCapturedImageView_->setClipsToBounds(true);
    lastCapturedImageView_->setContentMode(ui::ContentMode::ScaleAspectFill);
    bottomPanel_->addSubview(lastCapturedImageView_);
    // The thumbnail closes the camera; before the first capture it shows the close mark.
    closeButton_ = makeImageButton("Close-12", weakAction(&ZOVCaptureViewController::closeCameraAction));
    bottomPanel_->addSubview(closeButton_);

    shutterButton_ = ui::Button::create(ui::ButtonType::Custom);
    shutterButton_->setBackgroundImage(shutterRingImage(ui::Color::white()));
    // A shutter that cannot take a press (a capture, or a press held for the camera's first picture,
    // under way) shows it: its ring greys.
    shutterButton_->setBackgroundImage(shutterRingImage(kCaptureScreenDisabledShutterColor),
                                       ui::ControlState::Disabled);
    shutterButton_->setTintColor(ui::Color::black());
    bottomPanel_->addSubview(shutterButton_);

    toggleCameraButton_ =
        makeImageButton("TextureRotateButton", weakAction(&ZOVCaptureViewController::toggleCameraPosition));
    bottomPanel_->addSubview(toggleCameraButton_);
}

// The shutter's ring: a 5-point ring at the edge, a 2-point gap and a disc of diameter 50.
ui::Image ZOVCaptureViewController::shutterRingImage(const ui::Color& color) const {
    return ui::ImageRenderer({64, 64}).image([color](ui::GraphicsContext& context) {
        context.setStrokeColor(color);
        context.setFillColor(color);
        context.setLineWidth(5);
        context.strokeEllipse({2.5, 2.5, 59, 59});
        context.fillEllipse({7, 7, 50, 50});
    });
}

// MARK: Layout

bool ZOVCaptureViewController::isPadIdiom() const {
    return ui::Screen::main().idiom() == ui::UserInterfaceIdiom::Pad;
}

void ZOVCaptureViewController::viewDidLayoutSubviews() {
    ui::ViewController::viewDidLayoutSubviews();
    const base::Size size = view()->bounds().size;
    glkView_->setFrame({0, 0, size.width, size.height});
    videoPreviewView_->setFrame({0, 0, size.width, size.height});
    if (isPadIdiom())
        layoutPad(size);
    else
        layoutPhone(size);
    layoutSharedViews(size);
    // An open menu's row lies over the window: it goes with its button to the button's new place.
    for (const auto& menu : {cropModeButton_, bracketingButtonMenu_})
        if (menu) menu->layoutExpandedButtonMenu();
    applyControlContrast();
    updatePreviewLayout();
    // The picture turns with the window's shape (upright in a portrait window, as delivered in a
    // landscape one), and so do the photos taken.
    const bool portrait = size.height > size.width;
    if (portrait != std::exchange(laidOutPortrait_, portrait)) imageFilteringParametersDidChange();
}

// The gap between the top row's buttons and the width each takes when the row holds them alone
// (`withInfo` false) or beside the shooting information, `margin` in at each edge and at most `gap`
// apart: they narrow to share a narrow window.
namespace {
std::pair<double, double> captureScreenTopRowButtons(double w, double margin, double gap, bool withInfo) {
    const double count = double(kCaptureScreenTopRowButtons);
    const double info = withInfo ? kCaptureScreenInfoWidth : 0;
    // Gaps inside each group and one between them (one at each side of the information), at the least.
    const double gaps = withInfo ? count : count - 1;
    gap = std::max(0.0, std::min(gap, (w - 2 * margin - info - count * kCaptureScreenButtonSize) / gaps));
    const double button =
        std::max(0.0, std::min(kCaptureScreenButtonSize, (w - 2 * margin - info - gaps * gap) / count));
    return {gap, button};
}
}  // namespace

void ZOVCaptureViewController::layoutPhone(base::Size size) {
    const double w = size.width, h = size.height;
    constexpr double kMargin = 4, kGap = 2;
    // The picture as the preview fits it to the window: the 4:3 still, upright in a portrait window and
    // lying in a landscape one. Where the standard bars leave it no room below the top bar but the
    // compact ones do (and the readout fits in the row), the bars are compact.
    const double picture = h > w ? std::min(h, w * 4 / 3) : std::min(h, w * 3 / 4);
    const double room = h - picture;
    const bool infoInRow =
        captureScreenTopRowButtons(w, kMargin, kGap, true).second >= kCaptureScreenNarrowestRowButton;
    const bool compact = infoInRow &&
                         room < kCaptureScreenPhoneTopPanelHeight + kCaptureScreenPhoneBottomPanelHeight &&
                         room >= kCaptureScreenCompactTopPanelHeight + kCaptureScreenCompactBottomPanelHeight;
    layoutTopBar(w, compact ? kCaptureScreenCompactTopPanelHeight : kCaptureScreenPhoneTopPanelHeight,
                 kMargin, kGap);

    const double bottomHeight =
        compact ? kCaptureScreenCompactBottomPanelHeight : kCaptureScreenPhoneBottomPanelHeight;
    const double shutter = compact ? kCaptureScreenCompactShutterSize : kCaptureScreenShutterSize;
    const double thumbnail = compact ? kCaptureScreenCompactThumbnailSize : kCaptureScreenThumbnailSize;
    bottomPanel_->setFrame({0, h - bottomHeight, w, bottomHeight});
    const double midY = bottomHeight / 2;
    lastCapturedImageView_->setFrame({28, midY - thumbnail / 2, thumbnail, thumbnail});
    shutterButton_->setFrame({w / 2 - shutter / 2, midY - shutter / 2, shutter, shutter});
    toggleCameraButton_->setFrame({w - 28 - kCaptureScreenButtonSize, midY - kCaptureScreenButtonSize / 2,
                                   kCaptureScreenButtonSize, kCaptureScreenButtonSize});
    functionView_->setFrame(
        {0, bottomPanel_->frame().minY() - kCaptureScreenRowHeight, w, kCaptureScreenRowHeight});
}

// The top bar: its row of buttons at its foot, the left ones (flash, bracketing, crop) and the right
// ones (lens type, output format, effects, settings) at its edges, `margin` in and `gap` apart, and
// the shooting information between them. Where the window is too narrow for the buttons at full
// width they narrow to share it with the information; only where they would become too narrow to
// press does the information go on a line of its own above the row (the bar grows to hold it where it
// has no room there).
void ZOVCaptureViewController::layoutTopBar(double w, double height, double margin, double gap) {
    constexpr double kInfoWidth = kCaptureScreenInfoWidth, kInfoHeight = kCaptureScreenInfoHeight;
    const std::vector<std::shared_ptr<ui::View>> left{flashModeControl_, hdrButton_, cropModeButton_};
    const std::vector<std::shared_ptr<ui::View>> right{cameraTypeButton_, outputModeLabel_, effectsButton_,
                                                       optionsButton_};
    const auto beside = captureScreenTopRowButtons(w, margin, gap, true);
    const bool infoInRow = beside.second >= kCaptureScreenNarrowestRowButton;
    double button;
    std::tie(gap, button) = infoInRow ? beside : captureScreenTopRowButtons(w, margin, gap, false);
    const double leftEnd = margin + double(left.size()) * (button + gap) - gap;
    const double rightStart = w - margin - double(right.size()) * (button + gap) + gap;
    if (!infoInRow) height = std::max(height, kCaptureScreenRowHeight + kInfoHeight + 8);
    topPanel_->setFrame({0, 0, w, height});
    const double rowMidY = height - kCaptureScreenRowHeight / 2;
    const double formatWidth = outputModeLabel_->bounds().width();
    captureScreenPlaceRow(left, margin, rowMidY, button, gap);
    captureScreenPlaceRow(right, rightStart, rowMidY, button, gap);
    // The format's type fits the label's new width.
    if (outputModeLabel_->bounds().width() != formatWidth && !outputModeLabel_->text().empty())
        setOutputModeText(outputModeLabel_->text(), outputModeLabel_->numberOfLines());
    if (auto info = shootingInfoView()) {
        // (Centre and size: the information turns with the device.)
        info->setBounds({0, 0, kInfoWidth, kInfoHeight});
        info->setCenter(infoInRow
                            ? base::Point{(leftEnd + rightStart) / 2, rowMidY}
                            : base::Point{w / 2, height - kCaptureScreenRowHeight - kInfoHeight / 2 - 2});
        isoLabel()->setFrame({0, 2, kInfoWidth, 16});
        shutterSpeedLabel()->setFrame({0, 18, kInfoWidth, 16});
    }
    if (flashModeControl_->isOpen()) flashModeRowMoved(w - margin);
}

// The pad: lower bars, and the bottom controls gathered about the shutter instead of at the edges.
void ZOVCaptureViewController::layoutPad(base::Size size) {
    const double w = size.width, h = size.height;
    layoutTopBar(w, kCaptureScreenPadTopPanelHeight, 12, 12);

    bottomPanel_->setFrame(
        {0, h - kCaptureScreenPadBottomPanelHeight, w, kCaptureScreenPadBottomPanelHeight});
    const double midY = kCaptureScreenPadBottomPanelHeight / 2;
    shutterButton_->setFrame({w / 2 - kCaptureScreenShutterSize / 2, midY - kCaptureScreenShutterSize / 2,
                              kCaptureScreenShutterSize, kCaptureScreenShutterSize});
    lastCapturedImageView_->setFrame({w / 2 - 120 - kCaptureScreenThumbnailSize,
                                      midY - kCaptureScreenThumbnailSize / 2, kCaptureScreenThumbnailSize,
                                      kCaptureScreenThumbnailSize});
    toggleCameraButton_->setFrame({w / 2 + 120, midY - kCaptureScreenButtonSize / 2, kCaptureScreenButtonSize,
                                   kCaptureScreenButtonSize});
    const double stripWidth = std::min(w, 6 * 64.0);
    functionView_->setFrame({(w - stripWidth) / 2, bottomPanel_->frame().minY() - kCaptureScreenRowHeight,
                             stripWidth, kCaptureScreenRowHeight});
}

void ZOVCaptureViewController::layoutSharedViews(base::Size size) {
    const double w = size.width, h = size.height;
    closeButton_->setFrame(lastCapturedImageView_->frame());
    const double functionTop = functionView_->frame().minY();
    const double topBottom = topPanel_->frame().maxY();

    // The panel toggles in a row above the strip, clear of the zoom slider at the right edge; the
    // panels themselves above them.
    panelToggleButtonsContainerView_->setFrame({0, functionTop - kCaptureScreenRowHeight,
                                                4 * kCaptureScreenButtonSize + 8, kCaptureScreenRowHeight});
    captureScreenPlaceRow({exposurePanelToggleButton_, focusPanelToggleButton_,
                           whiteBalancePanelToggleButton_, showAdjustmentsButton_},
                          4, kCaptureScreenRowHeight / 2, kCaptureScreenButtonSize, 0);
    panelHostView_->setFrame(
        {0, topBottom, w, std::max(0.0, functionTop - kCaptureScreenRowHeight - topBottom)});
    layoutPanels();
    // The recording time in the bottom bar between the thumbnail and the shutter, clear of the panels
    // that drop below the top bar, and with room there when it turns with the device.
    // (Centres and sizes: a turned or zooming view's frame is not where it is laid out.)
    const double thumbnailRight =
        lastCapturedImageView_->center().x + lastCapturedImageView_->bounds().width() / 2;
    const double shutterLeft = shutterButton_->center().x - shutterButton_->bounds().width() / 2;
    recordingTimeLabel_->setBounds(
        {0, 0, std::max(0.0, std::min(80.0, shutterLeft - thumbnailRight - 4)), 24});
    recordingTimeLabel_->setCenter(
        {(thumbnailRight + shutterLeft) / 2, bottomPanel_->frame().minY() + shutterButton_->center().y});

    // The zoom slider as it shows turned: 44 wide, from 40 below the top bar; it ends above the
    // function strip at the latest (taller would run over the strip's buttons).
    const double zoomTop = topBottom + 40;
    const double zoomHeight = std::max(0.0, std::min(functionTop - 120, functionTop - zoomTop));
    zoomSlider_->setBounds({0, 0, zoomHeight, 44});
    zoomSlider_->setCenter({w - 22, zoomTop + zoomHeight / 2});

    // The HUD parent: a square of the shorter side with an integer half, centred.
    const unsigned side = static_cast<unsigned>(std::min(static_cast<float>(w), static_cast<float>(h)));
    const unsigned half = side / 2;
    hudParentView_->setFrame({w / 2 - half, h / 2 - half, double(side), double(side)});
    thumbnailSize_ = lastCapturedImageView_->bounds().size;
}

// MARK: Appearance

void ZOVCaptureViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // Shown again before the photo it was leaving behind reached the writer: it keeps its camera.
    departureAwaitingCapture_.reset();
    if (!viewDidAppearOnce_) GAManager::trackScreen(std::string(GAManagerText::kScreenCamera));
    // The camera fills the window: no bar of the navigation it sits in, whatever showed them meanwhile.
    if (auto* navigation = navigationController()) {
        navigation->setNavigationBarHidden(true, false);
        navigation->setToolbarHidden(true, false);
    }
    rotateViewsToCurrentDeviceOrientation();
}

void ZOVCaptureViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    if (captureManager_ && !captureManager_->session()) setupCaptureManagerSession();
    checkForIncompleteVideoCaptures();
    if (!viewDidAppearOnce_) {
        viewDidAppearOnce_ = true;
        registerApplicationStateHandlers();
        statusBarHidden_ = true;
        // Without a photo library, or with one that opened read-only, nothing the camera takes can be
        // stored: it says so as it opens, by whichever road it came, once it is on screen.
        base::Queue::main().async([weak = std::weak_ptr<ZOVCaptureViewController>(
                                       std::static_pointer_cast<ZOVCaptureViewController>(self()))] {
            if (auto strong = weak.lock(); strong && strong->visible_)
                strong->sayIfLibraryCannotBeOpened({}, true);
        });
        if (topPanel_->alpha() == 0) {
            auto top = topPanel_;
            auto effects = effectsButton_;
            ui::View::animate(0.3, [top, effects] {
                top->setAlpha(1);
                effects->setAlpha(1);
            });
        }
    }
    visible_ = true;
    // The preview places its picture by the layout the screen has now.
    updatePreviewLayout();
}

void ZOVCaptureViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    visible_ = false;
    // An open menu goes with the screen.
    closeButtonMenus();
    // Before the stored settings were applied the screen holds only defaults: saving them would
    // overwrite the user's last settings.
    if (settingsModel_.didApplyDefaultSettings()) settingsModel_.saveCurrentSettingsToUserDefaults();
    // Leaving for good gives the screen below its bar back; a screen presented over the camera (by
    // the camera or by the navigation it sits in) leaves the bar hidden for the camera's return.
    if (!coveredByPresentation())
        if (auto* navigation = navigationController()) {
            navigation->setNavigationBarHidden(false, animated);
        }
}

void ZOVCaptureViewController::closeButtonMenus() {
    for (const auto& menu : {cropModeButton_, bracketingButtonMenu_})
        if (menu) menu->setExpanded(false, true);
    if (flashModeControl_) flashModeControl_->close();
}

bool ZOVCaptureViewController::coveredByPresentation() const {
    if (presentedViewController()) return true;
    for (auto container = parentViewController(); container; container = container->parentViewController())
        if (container->presentedViewController()) return true;
    return false;
}

bool ZOVCaptureViewController::shouldAutorotate() const {
    return isPadIdiom();
}

std::vector<ui::InterfaceOrientation> ZOVCaptureViewController::supportedInterfaceOrientations() const {
    if (isPadIdiom() || coveredByPresentation())
        return {ui::InterfaceOrientation::Portrait, ui::InterfaceOrientation::PortraitUpsideDown,
                ui::InterfaceOrientation::LandscapeLeft, ui::InterfaceOrientation::LandscapeRight};
    return {ui::InterfaceOrientation::Portrait};
}

// MARK: Settings

void ZOVCaptureViewController::openSettings() {
    openSettingsWithSettingsFile(CameraSettingsTableViewController::kRootSettingsFile, "", optionsButton_);
}

void ZOVCaptureViewController::openSettingsWithSettingsFile(const std::string& file, const std::string& title,
                                                            const std::shared_ptr<ui::View>& anchorView) {
    GAManager::trackEvent(GAManagerText::kCategoryUI, GAManagerText::kActionCamera,
                          GAManagerText::kCameraToggleSettings);
    std::set<std::string> hiddenKeys;
    if (!captureManager_ || !captureManager_->isRawCaptureAvailable())
        hiddenKeys = {"Camera.RawGroup", "Camera.RawMode", "Camera.FullResolutionDNGPreview"};
    auto navigation = CameraSettingsTableViewController::navigationControllerForSettingsFile(
        file, title,
        std::static_pointer_cast<ui::SettingsViewControllerDelegate>(
            std::static_pointer_cast<ZOVCaptureViewController>(self())),
        captureManager_ && captureManager_->isHVCCaptureSupported(), hiddenKeys);
    if (!navigation) return;
    if (isPadIdiom()) {
        navigation->setModalPresentationStyle(ui::ModalPresentationStyle::Popover);
        auto& popover = navigation->popoverPresentationController();
        popover.setSourceView(anchorView);
        if (anchorView) popover.setSourceRect(anchorView->bounds());
        popover.setPermittedArrowDirections(ui::PopoverArrowDirection::Any);
        popover.setBackgroundColor(ZOVUISkin::sharedSkin().subBarBackgroundColor());
    }
    presentViewController(navigation, true);
}

void ZOVCaptureViewController::settingsViewControllerDidEnd(ui::SettingsViewController&) {
    std::weak_ptr<ZOVCaptureViewController> weak = std::static_pointer_cast<ZOVCaptureViewController>(self());
    dismissViewController(true, [weak] {
        if (auto strong = weak.lock()) strong->settingsModel_.applyGeneralSettingsFromUserDefaults();
    });
}

void ZOVCaptureViewController::settingsViewControllerButtonTappedForKey(ui::SettingsViewController&,
                                                                        const std::string& key) {
    if (key == CameraSettingsTableViewController::kResetCaptureSettingsKey)
        settingsModel_.resetCameraSettings();
    else if (key == CameraSettingsTableViewController::kResetAllSettingsKey)
        settingsModel_.resetAllSettings();
}

// MARK: Grid and level

// Each overlay lies at the bottom of the preview view's subviews (under the markers and the zoom
// slider) with the frame of the picture; it draws for the frame it was made with, so a new picture
// rectangle makes a new one.
void ZOVCaptureViewController::setGridOverlayVisible(bool visible) {
    if (visible && !gridLayer_) {
        gridLayer_ = std::make_shared<ZOVCaptureGridLayer>(videoPreviewRect_);
        fadeInOverlay(gridLayer_, kCaptureScreenGridOpacity);
    } else if (!visible && gridLayer_) {
        fadeOutOverlay(std::exchange(gridLayer_, nullptr));
    }
}

void ZOVCaptureViewController::setLevelOverlayVisible(bool visible) {
    if (visible && !levelLayer_) {
        levelLayer_ = std::make_shared<ZOVCaptureLevelIndicator>(videoPreviewRect_);
        fadeInOverlay(levelLayer_, kCaptureScreenLevelOpacity);
    } else if (!visible && levelLayer_) {
        fadeOutOverlay(std::exchange(levelLayer_, nullptr));
    }
    startOrStopDeviceMotionHandler();
}

void ZOVCaptureViewController::fadeInOverlay(const std::shared_ptr<ui::View>& overlay, double opacity) {
    overlay->setAlpha(0);
    videoPreviewView_->insertSubview(overlay, 0);
    std::weak_ptr<ui::View> weak = overlay;
    afterOnMain(kCaptureScreenOverlayFadeInDelay, [weak, opacity](ZOVCaptureViewController& screen) {
        auto shown = weak.lock();
        // Switched off or replaced meanwhile: the fade is no longer wanted.
        if (!shown || (shown != screen.gridLayer_ && shown != screen.levelLayer_)) return;
        ui::View::animate(kCaptureScreenOverlayFadeDuration, [shown, opacity] { shown->setAlpha(opacity); });
    });
}

void ZOVCaptureViewController::fadeOutOverlay(const std::shared_ptr<ui::View>& overlay) {
    overlay->setAlpha(0);
    base::Queue::main().after(kCaptureScreenOverlayFadeDuration, [overlay] { overlay->removeFromSuperview(); });
}

void ZOVCaptureViewController::setVideoPreviewRect(const base::Rect& rect) {
    if (videoPreviewRect_ == rect) return;
    videoPreviewRect_ = rect;
    // The old overlay goes at once and the new one shows at its opacity without a fade.
    auto replace = [&](std::shared_ptr<ui::View>& overlay, std::shared_ptr<ui::View> made, double opacity) {
        overlay->removeFromSuperview();
        overlay = std::move(made);
        overlay->setAlpha(opacity);
        videoPreviewView_->insertSubview(overlay, 0);
    };
    if (gridLayer_ && !(gridLayer_->frame() == rect))
        replace(gridLayer_, std::make_shared<ZOVCaptureGridLayer>(rect), kCaptureScreenGridOpacity);
    if (levelLayer_ && !(levelLayer_->bounds().size == rect.size))
        replace(levelLayer_, std::make_shared<ZOVCaptureLevelIndicator>(rect), kCaptureScreenLevelOpacity);
}
