/*
 * Shows a dark blurred panel in the middle of a clear view, with a column of preset buttons and a
 * store button, and turns touches into delegate calls. loadView creates the views, viewDidLoad
 * gives the buttons their tags, and the layout pass stacks them. The tags link both directions:
 * they decide which button is highlighted and which type is reported when one is pressed. Pressing
 * a button does not move the highlight here; that happens when the owner calls
 * setSelectedPresetType.
 */
#include "camera/ui/ZOVWhiteBalancePresetViewController.h"

#include "camera/core/ZOVCameraWhiteBalancePreset.h"
#include "platform/base/Localized.h"
#include "platform/ui/GestureRecognizers.h"

namespace {

constexpr double kWhiteBalancePresetPanelWidth = 200;
constexpr double kWhiteBalancePresetRowHeight = 42;
constexpr double kWhiteBalancePresetPadding = 10;

}  // namespace

// Needs backgroundEffectView_ to exist, because the new button is added to it at once, and needs
// the controller to be held by a shared_ptr for shared_from_this. An empty imageName leaves the
// button without an image.
std::shared_ptr<ui::Button> ZOVWhiteBalancePresetViewController::makePresetButton(
    const std::string& title, const std::string& imageName) {
    auto button = ui::Button::create(ui::ButtonType::System);
    button->setTitle(base::localized(title), ui::ControlState::Normal);
    if (!imageName.empty()) button->setImage(ui::Image::named(imageName), ui::ControlState::Normal);
    button->setContentHorizontalAlignment(ui::ContentHorizontalAlignment::Left);
    // The controller owns the button and the button owns this handler, so a strong capture would
    // form a cycle that keeps both alive.
    std::weak_ptr<ZOVWhiteBalancePresetViewController> weakSelf =
        std::static_pointer_cast<ZOVWhiteBalancePresetViewController>(shared_from_this());
    button->addTarget(
        [weakSelf](ui::Control& sender, unsigned) {
            if (auto self = weakSelf.lock()) self->buttonActionWithSender(sender);
        },
        ui::ControlEvent::TouchUpInside);
    backgroundEffectView_->addSubview(button);
    return button;
}

void ZOVWhiteBalancePresetViewController::loadView() {
    auto root = std::make_shared<ui::View>(base::Rect(0, 0, 320, 480));
    root->setBackgroundColor(ui::Color::clear());
    backgroundEffectView_ =
        std::make_shared<ui::VisualEffectView>(ui::VisualEffect::blur(ui::BlurEffectStyle::Dark));
    root->addSubview(backgroundEffectView_);
    setView(root);
    wbAutoButton_ = makePresetButton("Auto", "WBAuto");
    wbDaylightButton_ = makePresetButton("Daylight", "WBDaylight");
    wbCloudyButton_ = makePresetButton("Cloudy", "WBCloudy");
    wbShadeButton_ = makePresetButton("Shade", "WBShade");
    wbTungstenButton_ = makePresetButton("Tungsten", "WBTungsten");
    wbFluorescentButton_ = makePresetButton("Fluorescent", "WBFluorescent");
    wbCustomButton_ = makePresetButton("Custom", "WBCustom");
    wbStoreCustomButton_ = makePresetButton("Store Custom", "");
    std::weak_ptr<ZOVWhiteBalancePresetViewController> weakSelf =
        std::static_pointer_cast<ZOVWhiteBalancePresetViewController>(shared_from_this());
    auto tap = std::make_shared<ui::TapGestureRecognizer>([weakSelf](ui::GestureRecognizer& recognizer) {
        if (auto self = weakSelf.lock()) self->tapGestureWithSender(recognizer);
    });
    // Being the recognizer's delegate lets shouldReceiveTouch turn down touches that land on the
    // panel.
    tap->setDelegate(std::static_pointer_cast<ZOVWhiteBalancePresetViewController>(shared_from_this()));
    root->addGestureRecognizer(tap);
}

void ZOVWhiteBalancePresetViewController::viewDidLoad() {
    backgroundEffectView_->layer().setCornerRadius(10);
    backgroundEffectView_->setClipsToBounds(true);
    // Each tag is the preset's own value, so it can be compared with selectedPresetType_ and
    // handed to the delegate without a lookup.
    const std::pair<std::shared_ptr<ui::Button>, int> tags[] = {
        {wbAutoButton_, ZOVCameraWhiteBalancePresetAuto},
        {wbDaylightButton_, ZOVCameraWhiteBalancePresetDaylight},
        {wbCloudyButton_, ZOVCameraWhiteBalancePresetCloudy},
        {wbShadeButton_, ZOVCameraWhiteBalancePresetShade},
        {wbTungstenButton_, ZOVCameraWhiteBalancePresetTungsten},
        {wbFluorescentButton_, ZOVCameraWhiteBalancePresetFluorescent},
        {wbCustomButton_, ZOVCameraWhiteBalancePresetCustom}};
    for (const auto& [button, tag] : tags) {
        button->setTag(tag);
        button->layer().setCornerRadius(4);
        button->setContentEdgeInsets(base::EdgeInsets{6, 6, 6, 6});
        // The leading space sets the text off from the image. It is added after localization, so
        // the lookup in makePresetButton still uses the bare key.
        button->setTitle(" " + button->titleForState(ui::ControlState::Normal), ui::ControlState::Normal);
    }
    // The store button is an action rather than a choice: it stays out of allPresetButtons and so
    // is never highlighted.
    wbStoreCustomButton_->setTag(kStoreCustomButtonTag);
    wbStoreCustomButton_->setContentEdgeInsets(base::EdgeInsets{6, 6, 6, 6});
    wbStoreCustomButton_->setTitle(" " + wbStoreCustomButton_->titleForState(ui::ControlState::Normal),
                                   ui::ControlState::Normal);
}

void ZOVWhiteBalancePresetViewController::viewDidLayoutSubviews() {
    const auto buttons = allPresetButtons();
    // One extra row holds the store button: 7 presets give 8 rows and a height of 8 * 42 + 2 * 10
    // = 356. In a 320 x 480 view the panel then starts at (60, 62).
    const double rows = double(buttons.size() + 1);
    const double height = rows * kWhiteBalancePresetRowHeight + 2 * kWhiteBalancePresetPadding;
    const base::Rect area = view()->bounds();
    backgroundEffectView_->setFrame(base::Rect(area.midX() - kWhiteBalancePresetPanelWidth / 2,
                                               area.midY() - height / 2, kWhiteBalancePresetPanelWidth,
                                               height));
    double y = kWhiteBalancePresetPadding;
    const double width = kWhiteBalancePresetPanelWidth - 2 * kWhiteBalancePresetPadding;
    for (const auto& button : buttons) {
        button->setFrame(base::Rect(kWhiteBalancePresetPadding, y, width, kWhiteBalancePresetRowHeight - 4));
        y += kWhiteBalancePresetRowHeight;
    }
    // After seven rows y is 10 + 7 * 42 = 304, the slot that the extra row reserved.
    wbStoreCustomButton_->setFrame(
        base::Rect(kWhiteBalancePresetPadding, y, width, kWhiteBalancePresetRowHeight - 4));
}

// A type set before the view was loaded found no buttons to mark, so the highlight is brought up
// to date here.
void ZOVWhiteBalancePresetViewController::viewWillAppear(bool) {
    updateButtonSelectionStates();
}

std::vector<std::shared_ptr<ui::Button>> ZOVWhiteBalancePresetViewController::allPresetButtons() const {
    // The button members are null until loadView has run; the empty list lets callers loop without
    // checking for that.
    if (!isViewLoaded()) return {};
    return {wbAutoButton_,     wbDaylightButton_,    wbCloudyButton_, wbShadeButton_,
            wbTungstenButton_, wbFluorescentButton_, wbCustomButton_};
}

void ZOVWhiteBalancePresetViewController::setSelectedPresetType(std::int64_t type) {
    if (type == selectedPresetType_) return;
    selectedPresetType_ = type;
    updateButtonSelectionStates();
}

void ZOVWhiteBalancePresetViewController::updateButtonSelectionStates() {
    for (const auto& button : allPresetButtons()) {
        // A type that matches no tag leaves all the buttons in the unselected colours.
        const bool selected = button->tag() == selectedPresetType_;
        button->setTintColor(selected ? ui::Color::black() : ui::Color::white());
        button->setBackgroundColor(selected ? ui::Color::white() : ui::Color::clear());
    }
}

void ZOVWhiteBalancePresetViewController::buttonActionWithSender(const ui::Control& sender) {
    // The delegate is held weakly; this local shared_ptr keeps it alive until the callback
    // returns.
    auto listener = delegate();
    if (!listener) return;
    // Tested first so that the store tag, 100, is not reported as a preset type.
    if (sender.tag() == kStoreCustomButtonTag)
        listener->cameraWhiteBalancePresetViewControllerDidChooseStoreCustomPreset(*this);
    else
        listener->cameraWhiteBalancePresetViewControllerDidChoosePresetType(*this, sender.tag());
}

void ZOVWhiteBalancePresetViewController::tapGestureWithSender(ui::GestureRecognizer& recognizer) {
    if (recognizer.state() != ui::GestureRecognizerState::Ended) return;
    if (auto listener = delegate()) listener->cameraWhiteBalancePresetViewControllerCompleted(*this);
}

bool ZOVWhiteBalancePresetViewController::shouldReceiveTouch(ui::GestureRecognizer&, const ui::Touch& touch) {
    // Only the chooser's own background counts: taps on the panel and its buttons do not close it.
    return touch.view() == view();
}
