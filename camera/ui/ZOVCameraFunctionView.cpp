/*
 * Lays out a scrolling strip of camera function buttons and keeps the number of the current one.
 * That number serves as button tag, image index and position in the strip alike, so a tap needs no
 * lookup. Taps and calls from code meet in one setter, which updates the selection and then tells
 * the observers. The buttons are made in a setup step after construction, because their handlers
 * need a weak pointer to the view.
 */
#include "camera/ui/ZOVCameraFunctionView.h"

#include <algorithm>

#include "app/ui/ZOVUISkin.h"
#include "camera/core/ZOVCameraSettings.h"

namespace {

// The order is the function numbering: moving a name changes which function its button selects.
const char* const kCameraFunctionViewImageNames[ZOVCameraFunctionView::kFunctionCount] = {
    "FunctionButtonStandard",  "FunctionButtonSelfie",    "FunctionButtonStabilizer",
    "FunctionButtonBigButton", "FunctionButtonSelfTimer", "FunctionButtonVideo"};

}  // namespace

std::shared_ptr<ZOVCameraFunctionView> ZOVCameraFunctionView::create(const base::Rect& frame) {
    auto view = std::make_shared<ZOVCameraFunctionView>(frame);
    view->setUp();
    return view;
}

ZOVCameraFunctionView::ZOVCameraFunctionView(const base::Rect& frame)
    : ui::ScrollView(frame), currentFunction_(ZOVCameraSettings::kNoCameraFunction) {}

void ZOVCameraFunctionView::setUp() {
    buttonSoundEffect_ = SoundEffect::named("Tick");
    currentFunction_ = ZOVCameraSettings::kNoCameraFunction;
    std::weak_ptr<ZOVCameraFunctionView> weakSelf =
        std::static_pointer_cast<ZOVCameraFunctionView>(shared_from_this());
    for (std::uint32_t i = 0; i < kFunctionCount; ++i) {
        ui::Image image = ui::Image::named(kCameraFunctionViewImageNames[i]);
        // Original rendering keeps the tinted colours from being replaced by the button's own
        // tint.
        ui::Image tinted = ZOVUISkin::sharedSkin().tintedImage(image).withRenderingMode(
            ui::ImageRenderingMode::AlwaysOriginal);
        buttonImages_.push_back(image);
        buttonImagesHighlighted_.push_back(tinted);
        auto button = ui::Button::create(ui::ButtonType::Custom);
        button->setTag(int(i));
        button->setImage(image, ui::ControlState::Normal);
        button->setImage(tinted, ui::ControlState::Selected);
        button->addTarget(
            [weakSelf](ui::Control& sender, unsigned) {
                if (auto self = weakSelf.lock()) self->buttonClicked(sender);
            },
            ui::ControlEvent::TouchUpInside);
        buttons_.push_back(button);
        addSubview(button);
    }
}

void ZOVCameraFunctionView::buttonClicked(const ui::Control& button) {
    // The sound belongs to the tap, so a change made from code is silent, while a tap on the
    // current function still sounds.
    if (soundEnabled_ && buttonSoundEffect_) buttonSoundEffect_->play();
    setCurrentFunction(std::uint32_t(button.tag()));
}

void ZOVCameraFunctionView::setCurrentFunction(std::uint32_t function) {
    const std::uint32_t oldValue = currentFunction_;
    if (function != oldValue) {
        currentFunction_ = function;
        // A number that matches no tag, such as that of no function, leaves every button
        // unselected.
        for (const auto& button : buttons_) button->setSelected(std::uint32_t(button->tag()) == function);
    }
    // Observers hear every assignment, as the screen's key-value observation did.
    auto observers = observers_;
    for (auto& [token, observer] : observers) observer(oldValue, function);
}

int ZOVCameraFunctionView::addCurrentFunctionObserver(FunctionObserver observer) {
    observers_[nextObserverToken_] = std::move(observer);
    // Tokens count up and are not handed out again after a removal.
    return nextObserverToken_++;
}

void ZOVCameraFunctionView::removeCurrentFunctionObserver(int token) {
    observers_.erase(token);
}

std::optional<ui::Image> ZOVCameraFunctionView::imageForFunctionTag(std::uint32_t tag) const {
    // The second test covers a view whose setup has not filled the images yet.
    if (tag >= kFunctionCount || tag >= buttonImages_.size()) return std::nullopt;
    return buttonImages_[tag];
}

void ZOVCameraFunctionView::layoutSubviews() {
    ui::ScrollView::layoutSubviews();
    const double n = double(kFunctionCount);
    const double width = bounds().width();
    // Between the limits the gap leaves 60 points free at each end. If six buttons were 44 wide, a
    // width of 375 would give (375 - 120 - 264) / 5 = -1.8, raised to 4, and 667 would give 56.6,
    // cut to 32.
    const double gap = std::clamp((width - 120 - kButtonSize * n) / (n - 1), 4.0, 32.0);
    // Whatever the clamped gap leaves over is split evenly; in the same example, 45.5 and 121.5
    // points.
    const double left = (width - kButtonSize * n - (n - 1) * gap) / 2;
    for (const auto& button : buttons_)
        button->setFrame(base::Rect(left + button->tag() * (kButtonSize + gap), 0, kButtonSize, kButtonSize));
    // As left was worked out from the remainder, this sum comes back to the bounds width, so the
    // side inset is zero while frame and bounds are equally wide.
    const double contentWidth = (n - 1) * gap + kButtonSize * n + 2 * left;
    setContentSize({contentWidth, frame().height()});
    const double side = (frame().width() - contentWidth) / 2;
    setContentInset(base::EdgeInsets{0, side, 0, side});
}
