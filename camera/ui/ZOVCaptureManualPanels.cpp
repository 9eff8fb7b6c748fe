/*
 * Builds the exposure, focus and white-balance panels with their toggle buttons and keeps them in
 * step with a shared controls object. User actions write to the controls, and the manualControls
 * callbacks, received as their observer, bring sliders, selections and toggle images into line. A
 * panel counts as visible while it has a superview, even as it slides away; its toggle's selected
 * state says whether it is wanted. Sounds and messages go to a weakly held host and are dropped
 * once it is gone. A container must be set before a panel can be shown.
 */
#include "camera/ui/ZOVCaptureManualPanels.h"

#include <cmath>
#include <cstdio>

#include "camera/core/ZOVCameraWhiteBalancePreset.h"
#include "camera/core/ZOVCaptureValueMaps.h"
#include "camera/ui/ZOVWhiteBalancePresetViewController.h"
#include "common/GeometryHelpers.h"
#include "platform/base/Formatters.h"
#include "platform/base/Localized.h"
#include "platform/ui/Font.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageRenderer.h"
#include "tools/ui/ZOVSlider.h"

namespace {

// Mode texts of the bracketing menu (full-width brackets) and their confirmations.
struct ManualPanelsBracketingMode {
    // Drawn into the menu image as it stands, whereas hudText is a key that hud() localizes.
    const char* menuText;
    const char* hudText;
};
// The position in this table is the bracketing mode: 0 is off, 1 to 4 are the brackets and 5 is
// HDR. The toggle image and the HDR button use these numbers directly, so reordering the rows
// would break them.
constexpr ManualPanelsBracketingMode kManualPanelsBracketingModes[] = {
    {"\uFF3B\u2205\uFF3D", "Bracketing Off"},
    {"\uFF3B\u00B1\u00BD\uFF3D", "Bracketing \u00B1\u00BD eV"},
    {"\uFF3B\u00B11\uFF3D", "Bracketing \u00B11 eV"},
    {"\uFF3B\u00B12\uFF3D", "Bracketing \u00B12 eV"},
    {"\uFF3B\u00B13\uFF3D", "Bracketing \u00B13 eV"},
    {"HDR", "HDR On"},
};

// The returned reference stays valid while other images are loaded, because inserting into a
// std::map does not move its existing entries. updateExposurePanelToggleButtonImage relies on this
// when it holds the base image and then asks for the lock overlay.
const ui::Image& manualPanelsNamedImage(const std::string& name) {
    // The toggles are redrawn on every change: their images are loaded once.
    static std::map<std::string, ui::Image> cache;
    auto found = cache.find(name);
    if (found == cache.end()) found = cache.emplace(name, ui::Image::named(name)).first;
    return found->second;
}

void manualPanelsDrawAdornment(ui::GraphicsContext& context,
                               const ZOVCaptureManualPanels::Adornment& adornment, const base::Rect& rect) {
    if (const auto* image = std::get_if<ui::Image>(&adornment)) {
        // An image without width or height has no aspect ratio to fit, so it is left out. An
        // adornment holding neither image nor text draws nothing either.
        if (image->size().width > 0 && image->size().height > 0)
            context.drawImage(*image, aspectFitSizeInRect(rect, image->size()));
    } else if (const auto* text = std::get_if<std::string>(&adornment)) {
        ui::TextAttributes attributes{ui::Font::boldSystemFont(9), ui::Color::white(),
                                      ui::TextAlignment::Center};
        // A dark edge keeps the white text readable over a bright picture.
        ui::TextAttributes edge = attributes;
        edge.color = ui::Color::black().withAlpha(0.8);
        for (const base::Point offset : {base::Point{-0.75, 0}, base::Point{0.75, 0}, base::Point{0, -0.75},
                                         base::Point{0, 0.75}})
            context.drawText(*text, rect.offsetBy(offset.x, offset.y), edge);
        context.drawText(*text, rect, attributes);
    }
}

}  // namespace

std::shared_ptr<ZOVCaptureManualPanels> ZOVCaptureManualPanels::create(
    std::shared_ptr<ZOVCaptureManualControls> controls, std::weak_ptr<ZOVCaptureManualPanelsHost> host) {
    std::shared_ptr<ZOVCaptureManualPanels> panels(
        new ZOVCaptureManualPanels(std::move(controls), std::move(host)));
    // build() passes out weak pointers to this object, which work only once a shared_ptr owns it,
    // hence the separate step after construction. The controls must not be null, as build() uses
    // them at once.
    panels->build();
    return panels;
}

ZOVCaptureManualPanels::ZOVCaptureManualPanels(std::shared_ptr<ZOVCaptureManualControls> controls,
                                               std::weak_ptr<ZOVCaptureManualPanelsHost> host)
    : controls_(std::move(controls)), host_(std::move(host)) {}

void ZOVCaptureManualPanels::tick() {
    if (auto host = host_.lock()) host->playButtonSound();
}

// Takes the unlocalized text as key, so callers must not localize it first.
void ZOVCaptureManualPanels::hud(const std::string& text, bool atTop) {
    if (auto host = host_.lock()) host->showHUDMessage(base::localized(text), atTop);
}

// MARK: Set-up

std::shared_ptr<ui::View> ZOVCaptureManualPanels::makePanel(double height) {
    // The outer view keeps the frame and clips, while the inner content view carries the controls
    // and is the one that slides. Other methods reach the content through subviews().front(), so
    // it has to remain the first subview.
    auto panel = std::make_shared<ui::View>(base::Rect(0, 0, 320, height));
    panel->setClipsToBounds(true);
    auto content = std::make_shared<ui::View>(panel->bounds());
    content->setBackgroundColor(ui::Color::black().withAlpha(0.6));
    content->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
    panel->addSubview(content);
    return panel;
}

// Takes the action as a member pointer and calls it through a weak pointer. The panels own their
// buttons, so a strong capture would keep both alive for good.
std::shared_ptr<ui::Button> ZOVCaptureManualPanels::makeToggleButton(
    void (ZOVCaptureManualPanels::*action)()) {
    auto button = ui::Button::create(ui::ButtonType::Custom);
    button->setFrame(base::Rect(0, 0, kToggleImageSide, kToggleImageSide));
    std::weak_ptr<ZOVCaptureManualPanels> weakSelf = weak_from_this();
    button->addTarget(
        [weakSelf, action] {
            if (auto self = weakSelf.lock()) ((*self).*action)();
        },
        ui::ControlEvent::TouchUpInside);
    return button;
}

std::shared_ptr<ui::Button> ZOVCaptureManualPanels::makeAutoButton(void (ZOVCaptureManualPanels::*action)(),
                                                                   bool lockImage) {
    auto button = makeToggleButton(action);
    button->setTitle(base::localized("Auto"), ui::ControlState::Normal);
    button->setTitleColor(ui::Color::white(), ui::ControlState::Normal);
    // The empty title makes room for the lock image, which stands for the selected, locked state.
    button->setTitle("", ui::ControlState::Selected);
    if (lockImage) {
        button->setImage(manualPanelsNamedImage("LockButton"), ui::ControlState::Selected);
        // A translated "Auto" may be much longer than the button is wide, so the text may shrink
        // to 30 percent of its size.
        button->titleLabel()->setAdjustsFontSizeToFitWidth(true);
        button->titleLabel()->setMinimumScaleFactor(0.3);
        button->titleLabel()->setLineBreakMode(ui::LineBreakMode::CharWrap);
    }
    return button;
}

// Wires two events: changed runs on each value change, and reset runs on a repeated touch, that is
// a double tap.
std::shared_ptr<ZOVSlider> ZOVCaptureManualPanels::makeSlider(const std::string& caption,
                                                              void (ZOVCaptureManualPanels::*changed)(),
                                                              void (ZOVCaptureManualPanels::*reset)()) {
    auto slider = ZOVSlider::create(base::Rect(0, 0, 232, kPanelHeight));
    slider->setThumbSize(16);
    slider->setLabelText(base::localized(caption));
    std::weak_ptr<ZOVCaptureManualPanels> weakSelf = weak_from_this();
    slider->addTarget(
        [weakSelf, changed] {
            if (auto self = weakSelf.lock()) ((*self).*changed)();
        },
        ui::ControlEvent::ValueChanged);
    slider->addTarget(
        [weakSelf, reset] {
            if (auto self = weakSelf.lock()) ((*self).*reset)();
        },
        ui::ControlEvent::TouchDownRepeat);
    return slider;
}

void ZOVCaptureManualPanels::build() {
    // Built two rows high for the exposure and shutter-speed sliders; layoutPanel later sets the
    // height the current mode needs.
    exposurePanelView_ = makePanel(2 * kPanelHeight);
    focusPanelView_ = makePanel(kPanelHeight);
    whiteBalancePanelView_ = makePanel(kPanelHeight);
    exposureToggle_ = makeToggleButton(&ZOVCaptureManualPanels::exposureTogglePanelAction);
    focusToggle_ = makeToggleButton(&ZOVCaptureManualPanels::focusTogglePanelAction);
    whiteBalanceToggle_ = makeToggleButton(&ZOVCaptureManualPanels::whiteBalanceTogglePanelAction);
    hdrButton_ = makeToggleButton(&ZOVCaptureManualPanels::hdrButtonTappedAction);
    hdrButton_->setTitle(base::localized("HDR"), ui::ControlState::Normal);
    hdrButton_->setHidden(true);  // the screen's button updates show it
    configureExposurePanel();
    configureFocusPanel();
    configureWhiteBalancePanel();
    // The observer is set after the panels are configured, so the callbacks find their controls in
    // place. Changes made during configuration do not reach this object, which is why the three
    // toggle images are drawn by hand below. Drawing them also needs the sliders, whose values go
    // into the images.
    controls_->setObserver(weak_from_this());
    updateExposurePanelToggleButtonImage();
    updateFocusPanelToggleButtonImage();
    updateWhiteBalancePanelToggleButtonImage();
}

void ZOVCaptureManualPanels::configureExposurePanel() {
    exposureAutoButton_ = makeAutoButton(&ZOVCaptureManualPanels::autoExposureButtonAction, true);
    exposureSlider_ = makeSlider("Exposure Compensation", &ZOVCaptureManualPanels::exposureSliderValueChanged,
                                 &ZOVCaptureManualPanels::exposureSliderReset);
    // The arguments are value, minimum, maximum, default and animation: no compensation, in a
    // range of three stops either way.
    exposureSlider_->setValue(0, -3, 3, 0, false);
    exposureSlider_->setDetents(std::vector<double>{-2, -1, 0, 1, 2});
    exposureSlider_->setSnapDistance(0);
    // Dimmed while the bias is 0; manualControlsExposureBiasChanged makes it opaque for another
    // value.
    exposureSlider_->setAlpha(0.5);

    shutterSpeedSlider_ = makeSlider("Shutter Speed", &ZOVCaptureManualPanels::shutterSpeedSliderValueChanged,
                                     &ZOVCaptureManualPanels::shutterSpeedSliderResetAction);
    // The slider holds a position from 0 to 1, not a time. ZOVCaptureValueMaps turns it into
    // seconds using the current exposure limits, so the same position can mean another speed after
    // the limits change.
    shutterSpeedSlider_->setValue(0.5, 0, 1, 0.5, false);
    shutterSpeedSlider_->setPopoverEnabled(false);
    shutterSpeedSlider_->setMinimumValueImage(manualPanelsNamedImage("ShutterSpeedSlow"));
    shutterSpeedSlider_->setMaximumValueImage(manualPanelsNamedImage("ShutterSpeedFast"));
    shutterSpeedSlider_->setInactiveTrackTintColor(ui::Color{0.5, 0, 0, 1});
    shutterSpeedSlider_->setActiveTrackTintColor(ui::Color::gray());
    shutterSpeedSlider_->setEnabled(
        ZOVCaptureValueMaps::shutterSpeedSliderEnabled(controls_->exposureLimits()));

    bracketingButtonMenu_ = ZOVButtonMenu::create(base::Rect(0, 0, 44, 44));
    std::weak_ptr<ZOVCaptureManualPanels> weakSelf = weak_from_this();
    bracketingButtonMenu_->addTarget(
        [weakSelf] {
            if (auto self = weakSelf.lock()) self->bracketingModeValueChanged();
        },
        ui::ControlEvent::ValueChanged);
    auto content = exposurePanelView_->subviews().front();
    for (const auto& view : std::initializer_list<std::shared_ptr<ui::View>>{
             exposureAutoButton_, exposureSlider_, shutterSpeedSlider_, bracketingButtonMenu_})
        content->addSubview(view);
    configureBracketedCaptureModes();
}

void ZOVCaptureManualPanels::configureFocusPanel() {
    focusAutoButton_ = makeAutoButton(&ZOVCaptureManualPanels::focusAutoAction, true);
    focusSlider_ = makeSlider("Focus Distance", &ZOVCaptureManualPanels::focusSliderValueChanged,
                              &ZOVCaptureManualPanels::focusSliderReset);
    focusSlider_->setMinimumValueImage(manualPanelsNamedImage("FocusModeMacroButton"));
    focusSlider_->setMaximumValueImage(manualPanelsNamedImage("FocusModeFarButton"));
    // Both halves of the track get the same colour, so the focus distance reads as a position
    // between near and far and not as an amount filled up.
    focusSlider_->setActiveTrackTintColor(focusSlider_->inactiveTrackTintColor());
    focusSlider_->setPopoverEnabled(false);
    focusSlider_->setAlpha(0.5);
    focusSlider_->setEnabled(controls_->canFocusManually());
    auto content = focusPanelView_->subviews().front();
    content->addSubview(focusAutoButton_);
    content->addSubview(focusSlider_);
    // Focus starts automatic.
    controls_->setFocusMode(ZOVCaptureFocusModeAuto);
}

void ZOVCaptureManualPanels::configureWhiteBalancePanel() {
    whiteBalanceAutoButton_ = makeAutoButton(&ZOVCaptureManualPanels::autoWhiteBalanceAction, true);
    whiteBalanceSlider_ =
        makeSlider("Temperature", &ZOVCaptureManualPanels::whiteBalanceSliderValueChangedAction,
                   &ZOVCaptureManualPanels::whiteBalanceSliderResetAction);
    whiteBalanceSlider_->setValue(0.5, 0, 1, 0.5, false);
    whiteBalanceSlider_->setPopoverEnabled(false);
    whiteBalanceSlider_->setAlpha(0.5);
    whiteBalanceSlider_->setEnabled(controls_->canLockWhiteBalance());
    presetMenuButton_ = makeToggleButton(&ZOVCaptureManualPanels::whiteBalancePresetMenuAction);
    // A preset type without an entry leaves the button without an image.
    if (auto preset = ZOVCameraWhiteBalancePreset::presentWithType(controls_->whiteBalancePreset()))
        presetMenuButton_->setImage(preset->iconImage(), ui::ControlState::Normal);
    // Made transparent and not hidden when the white balance cannot be locked;
    // updateForCurrentDevice sets it again for another device.
    presetMenuButton_->setAlpha(controls_->canLockWhiteBalance() ? 1 : 0);
    auto content = whiteBalancePanelView_->subviews().front();
    content->addSubview(whiteBalanceAutoButton_);
    content->addSubview(whiteBalanceSlider_);
    content->addSubview(presetMenuButton_);
}

void ZOVCaptureManualPanels::configureBracketedCaptureModes() {
    ZOVButtonMenuItems items;
    for (std::uint64_t mode = 0; mode < std::size(kManualPanelsBracketingModes); ++mode) {
        const std::string text = kManualPanelsBracketingModes[mode].menuText;
        ui::Image image = ui::ImageRenderer({44, 44}).image([&](ui::GraphicsContext& context) {
            ui::TextAttributes attributes{ui::Font::systemFont(12), ui::Color::white(),
                                          ui::TextAlignment::Center};
            context.drawText(text, base::Rect(0, 15.4, 44, 44), attributes);
        });
        // The tag equals the item's index. The menu is read by selectedItemIndex() and set by
        // selectItemWithTag(), so the two must agree for a mode to survive the round trip.
        items.push_back(ZOVButtonMenuItem::buttonMenuItemWithImage(image, mode, true, true));
    }
    bracketingButtonMenu_->setItems(items);
}

const char* ZOVCaptureManualPanels::bracketingHUDText(std::uint64_t mode) {
    // A mode past the table gives an empty text instead of reading beyond its end.
    return mode < std::size(kManualPanelsBracketingModes) ? kManualPanelsBracketingModes[mode].hudText : "";
}

ZOVButtonMenuItems ZOVCaptureManualPanels::cropModeItems() {
    constexpr int kRatios[][2] = {{1, 1}, {4, 3}, {3, 2}, {16, 9}};
    // 40 * 0.667 is 26.68, rounded down to 26 so that the image has whole-point sides.
    const double side = std::floor(40 * 0.667);
    ZOVButtonMenuItems items;
    for (std::uint64_t mode = 0; mode < std::size(kRatios); ++mode) {
        const double w = kRatios[mode][0], h = kRatios[mode][1];
        ui::Image image = ui::ImageRenderer({side, side}).image([&](ui::GraphicsContext& context) {
            // The longer side fills the square and the other follows the ratio. For 16:9 that is
            // 26 by 26 * 9 / 16 = 14.625, centred at y = 5.6875 before rounding to whole
            // coordinates; 1:1 takes the second branch and gives 26 by 26.
            base::Rect box =
                h < w ? base::Rect(0, 0, side, side * h / w) : base::Rect(0, 0, side * w / h, side);
            box = base::Rect((side - box.width()) / 2, (side - box.height()) / 2, box.width(), box.height())
                      .integral();
            context.setStrokeColor(ui::Color::black());
            context.setLineWidth(1);
            context.strokeRect(box);
            ui::TextAttributes attributes{ui::Font::boldSystemFont(10), ui::Color::black(),
                                          ui::TextAlignment::Center};
            context.drawText(std::to_string(int(w)) + ":" + std::to_string(int(h)),
                             base::Rect(0, (side - 14) / 2, side, side), attributes);
        });
        auto item = std::make_shared<ZOVButtonMenuItem>();
        item->buttonImage = image;
        // The tag is the row in kRatios, so the order of the rows defines the crop mode numbers.
        item->tag = mode;
        items.push_back(item);
    }
    return items;
}

void ZOVCaptureManualPanels::configureCroppingModes(ZOVButtonMenu& cropModeButton) {
    cropModeButton.setBackgroundColor(ui::Color::clear());
    cropModeButton.setButtonSize({40, 40});
    cropModeButton.setItems(cropModeItems());
}

// MARK: Visibility

void ZOVCaptureManualPanels::setContainer(const std::shared_ptr<ui::View>& container, double topPanelMaxY) {
    // Only stores the values. Panels already on the screen keep their place until
    // layoutVisiblePanels runs.
    container_ = container;
    topPanelMaxY_ = topPanelMaxY;
}

void ZOVCaptureManualPanels::layoutVisiblePanels() {
    for (const auto& [panel, height] : {std::pair{exposurePanelView_, exposurePanelHeight()},
                                        std::pair{focusPanelView_, double(kPanelHeight)},
                                        std::pair{whiteBalancePanelView_, double(kPanelHeight)}}) {
        if (!panel->superview()) continue;
        // A panel sliding in or away keeps sliding.
        auto content = panel->subviews().front();
        // layoutPanel resets the content's transform, so it is saved before and put back after.
        // Without this, a layout during a slide would make the panel jump to its end position.
        const base::AffineTransform slide = content->transform();
        layoutPanel(panel, height);
        content->setTransform(slide);
    }
}

bool ZOVCaptureManualPanels::exposurePanelVisible() const {
    return exposurePanelView_->superview() != nullptr;
}
bool ZOVCaptureManualPanels::focusPanelVisible() const {
    return focusPanelView_->superview() != nullptr;
}
bool ZOVCaptureManualPanels::whiteBalancePanelVisible() const {
    return whiteBalancePanelView_->superview() != nullptr;
}

double ZOVCaptureManualPanels::exposurePanelHeight() const {
    // The second row exists for the shutter-speed slider, which is shown only in shutter-speed
    // priority mode.
    return controls_->shutterSpeedPriorityModeActive() ? 2 * kPanelHeight : kPanelHeight;
}

void ZOVCaptureManualPanels::layoutPanel(const std::shared_ptr<ui::View>& panel, double height) {
    auto container = container_.lock();
    // Without a container the panel keeps its present width.
    const double width = container ? container->bounds().width() : panel->bounds().width();
    panel->setFrame(base::Rect(0, topPanelMaxY_, width, height));
    panel->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    auto content = panel->subviews().front();
    // The transform is cleared first because a frame set on a transformed view would not give the
    // intended position and size.
    content->setTransform(base::AffineTransform::identity());
    content->setFrame(panel->bounds());
    // One row: the auto button, the slider, a menu button; the shutter-speed slider under the first.
    const double sliderWidth = std::max(width - 2 * kPanelHeight - 8, 0.0);
    // Views are placed by identity, and whatever matches no case gets the main slider's slot, so a
    // new control needs its own branch. The slider starts at kPanelHeight + 4 and ends at width -
    // kPanelHeight - 4, exactly where the menu button begins.
    for (const auto& view : content->subviews()) {
        if (view == exposureAutoButton_ || view == focusAutoButton_ || view == whiteBalanceAutoButton_)
            view->setFrame(base::Rect(4, 0, kPanelHeight, kPanelHeight));
        else if (view == bracketingButtonMenu_ || view == presetMenuButton_)
            view->setFrame(base::Rect(width - kPanelHeight - 4, 0, kPanelHeight, kPanelHeight));
        else if (view == shutterSpeedSlider_)
            view->setFrame(base::Rect(kPanelHeight + 4, kPanelHeight, sliderWidth, kPanelHeight));
        else
            view->setFrame(base::Rect(kPanelHeight + 4, 0, sliderWidth, kPanelHeight));
    }
}

// Shows or hides one panel. It slides when it is alone and switches at once when another panel is
// on the screen, so exchanging two panels does not animate.
void ZOVCaptureManualPanels::setPanelVisible(const std::shared_ptr<ui::View>& panel,
                                             const std::shared_ptr<ui::Button>& toggle, bool visible,
                                             double height) {
    const bool isVisible = panel->superview() != nullptr;
    auto container = container_.lock();
    if (visible && !isVisible && !container) return;  // nowhere to show it
    // Records the wanted state before any animation. The completion block of a running slide reads
    // it to decide whether the panel may still be removed.
    toggle->setSelected(visible);
    auto content = panel->subviews().front();
    // A panel that is sliding away still has its superview, so a new request to show it ends up in
    // this branch.
    if (visible == isVisible) {
        // Shown again while it slid away: it slides back.
        if (visible && !content->transform().isIdentity())
            ui::View::animate(kSlideDuration,
                              [content] { content->setTransform(base::AffineTransform::identity()); });
        return;
    }
    // Counts the other panels by superview, so one that is still sliding away counts too.
    const bool anotherVisible = (panel != exposurePanelView_ && exposurePanelVisible()) ||
                                (panel != focusPanelView_ && focusPanelVisible()) ||
                                (panel != whiteBalancePanelView_ && whiteBalancePanelVisible());
    if (visible) {
        // The layout comes before the start transform because layoutPanel resets it. The content
        // then starts one panel height higher, clipped by the outer view, and slides down into
        // place.
        layoutPanel(panel, height);
        if (panel == exposurePanelView_)
            shutterSpeedSlider_->setHidden(!controls_->shutterSpeedPriorityModeActive());
        container->addSubview(panel);
        if (anotherVisible) return;
        content->setTransform(base::AffineTransform::translation(0, -height));
        ui::View::animate(kSlideDuration,
                          [content] { content->setTransform(base::AffineTransform::identity()); });
        return;
    }
    if (anotherVisible) {
        panel->removeFromSuperview();
        return;
    }
    ui::View::animate(
        kSlideDuration,
        [content, height] { content->setTransform(base::AffineTransform::translation(0, -height)); },
        [weakPanel = std::weak_ptr<ui::View>(panel), weakSelf = weak_from_this()](bool) {
            auto self = weakSelf.lock();
            auto panel = weakPanel.lock();
            // Shown again while it slid away: it stays.
            if (!self || !panel) return;
            // Judged by the toggles and not by the superview, which is still set at this point
            // whatever the user has asked for since.
            const bool wanted =
                (panel == self->exposurePanelView_ && self->exposureToggle_->isSelected()) ||
                (panel == self->focusPanelView_ && self->focusToggle_->isSelected()) ||
                (panel == self->whiteBalancePanelView_ && self->whiteBalanceToggle_->isSelected());
            if (wanted) return;
            panel->removeFromSuperview();
            // Back to its resting position, so the next showing does not start from a content view
            // that is still shifted out of sight.
            panel->subviews().front()->setTransform(base::AffineTransform::identity());
        });
}

void ZOVCaptureManualPanels::setExposurePanelVisible(bool visible) {
    setPanelVisible(exposurePanelView_, exposureToggle_, visible, exposurePanelHeight());
}
void ZOVCaptureManualPanels::setFocusPanelVisible(bool visible) {
    setPanelVisible(focusPanelView_, focusToggle_, visible, kPanelHeight);
}
void ZOVCaptureManualPanels::setWhiteBalancePanelVisible(bool visible) {
    setPanelVisible(whiteBalancePanelView_, whiteBalanceToggle_, visible, kPanelHeight);
}

// Reads again what the current device can do. The white-balance slider becomes opaque only if the
// balance can be locked and the manual preset is chosen; otherwise it stays at half strength.
void ZOVCaptureManualPanels::updateForCurrentDevice() {
    focusSlider_->setEnabled(controls_->canFocusManually());
    const bool lockable = controls_->canLockWhiteBalance();
    whiteBalanceSlider_->setEnabled(lockable);
    whiteBalanceSlider_->setAlpha(
        lockable && controls_->whiteBalancePreset() == ZOVCameraWhiteBalancePresetManual ? 1.0 : 0.5);
    presetMenuButton_->setAlpha(lockable ? 1 : 0);
    manualControlsExposureReported();
}

void ZOVCaptureManualPanels::shutterSpeedPriorityModeChanged() {
    shutterSpeedSlider_->setHidden(!controls_->shutterSpeedPriorityModeActive());
    // A hidden panel needs no layout now, since setPanelVisible lays it out with the height valid
    // when it is shown.
    if (exposurePanelVisible()) layoutPanel(exposurePanelView_, exposurePanelHeight());
    // The text on the toggle switches between shutter speed and exposure bias with this mode.
    updateExposurePanelToggleButtonImage();
}

// Shows this panel before it hides the others. The new panel then finds the old one on the screen
// and appears without a slide, and the old one finds the new one and is removed at once. In the
// opposite order both would animate.
void ZOVCaptureManualPanels::exposureTogglePanelAction() {
    setExposurePanelVisible(!exposurePanelVisible());
    // Showing fails without a container, and then the other panels are left as they are.
    if (!exposurePanelVisible()) return;
    setFocusPanelVisible(false);
    setWhiteBalancePanelVisible(false);
}

void ZOVCaptureManualPanels::focusTogglePanelAction() {
    setFocusPanelVisible(!focusPanelVisible());
    if (!focusPanelVisible()) return;
    setExposurePanelVisible(false);
    setWhiteBalancePanelVisible(false);
}

void ZOVCaptureManualPanels::whiteBalanceTogglePanelAction() {
    setWhiteBalancePanelVisible(!whiteBalancePanelVisible());
    if (!whiteBalancePanelVisible()) return;
    setExposurePanelVisible(false);
    setFocusPanelVisible(false);
}

// MARK: Toggle images

ui::Image ZOVCaptureManualPanels::compositeButtonImage(const ui::Image& base, const Adornment& top,
                                                       const Adornment& bottom) {
    return ui::ImageRenderer({kToggleImageSide, kToggleImageSide}).image([&](ui::GraphicsContext& context) {
        // Three bands from top to bottom: the top adornment at 0 to 11, the base image at 12 to 32
        // and the bottom adornment at 32 to 43, so they do not overlap.
        manualPanelsDrawAdornment(context, base, base::Rect(1, 12, 42, 20));
        manualPanelsDrawAdornment(context, top, base::Rect(0, 0, 44, 11));
        manualPanelsDrawAdornment(context, bottom, base::Rect(0, 32, 44, 11));
    });
}

// Gives one of two texts or none. In shutter-speed priority mode 0.004 seconds becomes "S 1/250";
// otherwise a bias of 0.5 becomes "+0.50". A bias smaller than 0.01 either way gives an empty
// text, as does a priority mode without a usable speed.
std::string ZOVCaptureManualPanels::exposureToggleText() const {
    char text[32] = "";
    if (controls_->shutterSpeedPriorityModeActive()) {
        auto seconds = ZOVCaptureValueMaps::shutterSpeedValueFromSlider(shutterSpeedSlider_->value(),
                                                                        controls_->exposureLimits());
        // Rounded: the slider's single-precision maps leave 1/250 s a hair off 250.
        if (seconds && *seconds > 0) std::snprintf(text, sizeof text, "S 1/%ld", std::lround(1 / *seconds));
    } else if (std::fabs(controls_->exposureBias()) >= 0.01) {
        std::snprintf(text, sizeof text, "%+.2f", controls_->exposureBias());
    }
    return text;
}

void ZOVCaptureManualPanels::updateExposurePanelToggleButtonImage() {
    const std::uint64_t mode = controls_->exposureBracketingMode();
    // Modes 1 to 4 get the bracketing image. HDR, mode 5, keeps the plain one, like mode 0.
    const ui::Image& base =
        manualPanelsNamedImage(mode >= 1 && mode <= 4 ? "ExposureBracketing" : "ExposureModeButton");
    Adornment top, bottom;
    if (controls_->exposureLocked()) top = manualPanelsNamedImage("LockOverlay");
    if (std::string text = exposureToggleText(); !text.empty()) bottom = text;
    exposureToggle_->setImage(compositeButtonImage(base, top, bottom), ui::ControlState::Normal);
}

void ZOVCaptureManualPanels::updateFocusPanelToggleButtonImage() {
    Adornment top, bottom;
    if (controls_->focusMode() == ZOVCaptureFocusModeManual) {
        top = manualPanelsNamedImage("LockOverlay");
        // The near and far symbols appear only at the exact ends of the slider; in between, the
        // lock stands alone.
        if (focusSlider_->value() == 0) bottom = manualPanelsNamedImage("FocusModeMacroButton");
        if (focusSlider_->value() == 1) bottom = manualPanelsNamedImage("FocusModeFarButton");
    }
    focusToggle_->setImage(compositeButtonImage(manualPanelsNamedImage("FocusButton"), top, bottom),
                           ui::ControlState::Normal);
}

// Rounds to whole kelvins and groups the digits by locale, so 5500.4 reads "5,500 K" where commas
// separate thousands. The automatic preset has no fixed temperature to show and returns an empty
// text.
std::string ZOVCaptureManualPanels::whiteBalanceToggleText() const {
    if (controls_->whiteBalancePreset() == ZOVCameraWhiteBalancePresetAuto) return "";
    base::NumberFormatter formatter;
    formatter.setNumberStyle(base::NumberFormatter::Style::Decimal);
    formatter.setUsesGroupingSeparator(true);
    formatter.setMaximumFractionDigits(0);
    return base::localizedFormat(
        "%@ K", "%@", formatter.stringFromNumber(double(std::lround(controls_->whiteBalanceTemperature()))));
}

void ZOVCaptureManualPanels::updateWhiteBalancePanelToggleButtonImage() {
    Adornment top, bottom;
    if (controls_->whiteBalancePreset() != ZOVCameraWhiteBalancePresetAuto) {
        // An unknown preset type leaves the top empty while the temperature below is still drawn.
        if (auto preset = ZOVCameraWhiteBalancePreset::presentWithType(controls_->whiteBalancePreset()))
            top = preset->iconImage();
        bottom = whiteBalanceToggleText();
    }
    whiteBalanceToggle_->setImage(
        compositeButtonImage(manualPanelsNamedImage("WhiteBalanceButton"), top, bottom),
        ui::ControlState::Normal);
}

// MARK: Exposure actions

void ZOVCaptureManualPanels::autoExposureButtonAction() {
    controls_->setExposureLocked(!controls_->exposureLocked());
    // The message is chosen from the state read back after the change, so it tells what the
    // controls now hold and not what was requested.
    hud(controls_->exposureLocked() ? "Locked Exposure" : "Auto Exposure");
    tick();
}

void ZOVCaptureManualPanels::exposureSliderValueChanged() {
    // The slider's opacity and the toggle image are left to manualControlsExposureBiasChanged,
    // which also serves changes that do not come from this slider.
    controls_->setExposureBias(exposureSlider_->value());
}

void ZOVCaptureManualPanels::exposureSliderReset() {
    exposureSlider_->resetToDefaultValueAnimated(true);
    controls_->setExposureBias(exposureSlider_->value());
    hud("Exposure Compensation reset");
    if (auto host = host_.lock()) host->exposureCompensationWasReset();
    // The finger of the second tap is still down; ending the tracking keeps it from dragging the
    // slider off the default again.
    exposureSlider_->cancelTrackingWithEvent(nullptr);
}

void ZOVCaptureManualPanels::shutterSpeedSliderValueChanged() {
    // No value is written to the controls here: exposureToggleText derives the speed from the
    // slider's position.
    updateExposurePanelToggleButtonImage();
}

// Moves the slider to the speed the camera currently uses, not to the middle. An invalid duration
// is passed on as 0 over 0.
void ZOVCaptureManualPanels::shutterSpeedSliderResetAction() {
    const capture::Time duration = controls_->currentExposureDuration();
    const float position = ZOVCaptureValueMaps::shutterSpeedSliderValueForExposureDuration(
        duration.isValid() ? duration.value() : 0, duration.isValid() ? duration.timescale() : 0,
        controls_->exposureLimits());
    shutterSpeedSlider_->setValue(position, true);
    // The event is sent explicitly so that shutterSpeedSliderValueChanged redraws the toggle with
    // the new speed.
    shutterSpeedSlider_->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
}

void ZOVCaptureManualPanels::bracketingModeValueChanged() {
    // The menu's index can serve as the mode because the items were added in mode order.
    controls_->setExposureBracketingMode(bracketingButtonMenu_->selectedItemIndex());
    hud(bracketingHUDText(controls_->exposureBracketingMode()));
    tick();
}

void ZOVCaptureManualPanels::hdrButtonTappedAction() {
    // Switches between 0 and 5. Any other mode also goes to 0: from mode 2 the first press turns
    // bracketing off and a second one turns HDR on.
    controls_->setExposureBracketingMode(controls_->exposureBracketingMode() == 0 ? 5 : 0);
    hud(controls_->exposureBracketingMode() == 5 ? "HDR On" : "HDR Off", false);
    tick();
}

// MARK: Focus actions

void ZOVCaptureManualPanels::focusAutoAction() {
    // Holds the mode to switch to, not the current one: true when the focus was automatic and is
    // about to be locked.
    const bool manual = controls_->focusMode() == ZOVCaptureFocusModeAuto;
    controls_->setFocusMode(manual ? ZOVCaptureFocusModeManual : ZOVCaptureFocusModeAuto);
    tick();
    hud(manual ? "Locked Focus" : "Autofocus");
    if (auto host = host_.lock())
        host->cameraAnalyticsEvent(manual ? "Focus Mode Manual" : "Focus Mode Normal");
}

void ZOVCaptureManualPanels::focusSliderValueChanged() {
    controls_->setLensPosition(focusSlider_->value());
}

void ZOVCaptureManualPanels::focusSliderReset() {
    // Tracking ends in either case, but only a manual focus goes back to automatic and is
    // announced.
    focusSlider_->cancelTrackingWithEvent(nullptr);
    if (controls_->focusMode() != ZOVCaptureFocusModeManual) return;
    controls_->setFocusMode(ZOVCaptureFocusModeAuto);
    hud("Autofocus");
}

// MARK: White-balance actions

void ZOVCaptureManualPanels::autoWhiteBalanceAction() {
    // Each preset other than the automatic one counts as locked here, so a press leaves it for
    // automatic; from automatic it goes to manual.
    const bool wasAuto = controls_->whiteBalancePreset() == ZOVCameraWhiteBalancePresetAuto;
    controls_->setWhiteBalancePreset(wasAuto ? ZOVCameraWhiteBalancePresetManual
                                             : ZOVCameraWhiteBalancePresetAuto);
    tick();
    hud(wasAuto ? "Locked White Balance" : "Auto White Balance");
}

void ZOVCaptureManualPanels::whiteBalanceSliderValueChangedAction() {
    // Moving the slider implies the manual preset. It is set only when another one is active, so a
    // continuing drag does not set it again at every step.
    if (controls_->whiteBalancePreset() != ZOVCameraWhiteBalancePresetManual)
        controls_->setWhiteBalancePreset(ZOVCameraWhiteBalancePresetManual);
    controls_->setWhiteBalanceTemperature(
        ZOVCaptureValueMaps::whiteBalanceTemperatureForSliderValue(whiteBalanceSlider_->value()));
    // The slider covers temperature alone, so a tint left from an earlier setting is cleared.
    controls_->setWhiteBalanceTint(0);
    updateWhiteBalancePanelToggleButtonImage();
}

void ZOVCaptureManualPanels::whiteBalanceSliderResetAction() {
    whiteBalanceSlider_->cancelTrackingWithEvent(nullptr);
    controls_->setWhiteBalancePreset(ZOVCameraWhiteBalancePresetAuto);
    hud("Auto White Balance");
}

void ZOVCaptureManualPanels::whiteBalancePresetMenuAction() {
    auto chooser = std::make_shared<ZOVWhiteBalancePresetViewController>();
    // The chooser gets the current preset and the screen's rotation before it is presented, so it
    // opens with the right choice marked and the right way up. Without a host there is nobody to
    // present it and it is discarded.
    chooser->setSelectedPresetType(controls_->whiteBalancePreset());
    auto host = host_.lock();
    if (!host) return;
    chooser->view()->setTransform(host->rotationTransformForCurrentOrientation());
    host->presentWhiteBalancePresetChooser(chooser);
}

// MARK: Changes of the controls

void ZOVCaptureManualPanels::manualControlsExposureBiasChanged(double bias) {
    exposureSlider_->setValue(float(bias));
    exposureSlider_->setPopoverEnabled(false);
    // Half strength marks a bias of exactly 0, the same look the slider starts with.
    exposureSlider_->setAlpha(bias == 0 ? 0.5 : 1.0);
    updateExposurePanelToggleButtonImage();
}

void ZOVCaptureManualPanels::manualControlsExposureLockedChanged(bool locked) {
    exposureAutoButton_->setSelected(locked);
    updateExposurePanelToggleButtonImage();
}

void ZOVCaptureManualPanels::manualControlsBracketingModeChanged(std::uint64_t mode) {
    // Selected for every mode but 0, which matches hdrButtonTappedAction, where a press in any
    // such mode switches to 0.
    hdrButton_->setSelected(mode != 0);
    bracketingButtonMenu_->selectItemWithTag(mode);
    updateExposurePanelToggleButtonImage();
}

void ZOVCaptureManualPanels::manualControlsFocusModeChanged(std::uint64_t mode) {
    const bool manual = mode == ZOVCaptureFocusModeManual;
    // The local copy lets the animation block keep the slider itself, without a reference to this
    // object.
    auto slider = focusSlider_;
    ui::View::animate(kSlideDuration, [slider, manual] { slider->setAlpha(manual ? 1.0 : 0.5); });
    focusAutoButton_->setSelected(manual);
    updateFocusPanelToggleButtonImage();
}

void ZOVCaptureManualPanels::manualControlsLensPositionReported(float position) {
    // Reported positions are eased over half a second, so that separate reports look like one
    // movement. The toggle image is redrawn in manualControlsLensPositionChanged instead.
    focusSlider_->setValueAnimationDuration(position, 0.5);
}

void ZOVCaptureManualPanels::manualControlsLensPositionChanged(float) {
    updateFocusPanelToggleButtonImage();
}

void ZOVCaptureManualPanels::manualControlsWhiteBalancePresetChanged(std::int64_t preset) {
    // Three looks follow from the preset: automatic leaves the button unselected and the slider
    // dim, manual selects the button and brightens an enabled slider, and a named preset selects
    // the button but keeps the slider dim.
    whiteBalanceAutoButton_->setSelected(preset != ZOVCameraWhiteBalancePresetAuto);
    const bool manual = preset == ZOVCameraWhiteBalancePresetManual;
    whiteBalanceSlider_->setAlpha(manual && whiteBalanceSlider_->isEnabled() ? 1.0 : 0.5);
    if (auto chosen = ZOVCameraWhiteBalancePreset::presentWithType(preset))
        presetMenuButton_->setImage(chosen->iconImage(), ui::ControlState::Normal);
    updateWhiteBalancePanelToggleButtonImage();
}

void ZOVCaptureManualPanels::manualControlsWhiteBalanceTemperatureChanged(double kelvin, bool reported,
                                                                          bool animated) {
    const float position = float(ZOVCaptureValueMaps::sliderValueForWhiteBalanceTemperature(float(kelvin)));
    // A reported temperature is also set as the slider's default, as the fourth argument, so the
    // default follows what the camera measures. A chosen temperature moves the value and leaves
    // the default alone.
    if (reported)
        whiteBalanceSlider_->setValue(position, 0, 1, position, true);
    else
        whiteBalanceSlider_->setValue(position, animated);
    updateWhiteBalancePanelToggleButtonImage();
}

void ZOVCaptureManualPanels::manualControlsWhiteBalanceTintChanged(double) {
    updateWhiteBalancePanelToggleButtonImage();
}

void ZOVCaptureManualPanels::manualControlsExposureReported() {
    // The limits decide whether the slider can be used, so this is checked again whenever the
    // exposure is reported and when the device changes.
    shutterSpeedSlider_->setEnabled(
        ZOVCaptureValueMaps::shutterSpeedSliderEnabled(controls_->exposureLimits()));
}
