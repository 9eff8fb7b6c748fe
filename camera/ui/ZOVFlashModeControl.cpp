/*
 * Keeps one main button and, while open, a row of mode buttons built afresh from the modes that
 * are switched on. Both open() and close() flip isOpen_ first and then animate, so size, layout
 * and selection code sees the new state while the fade still runs. A tap on a row button goes
 * through modeButtonTapped(), which sets the value, sends the event and closes the row.
 * closedSize_ carries the closed size from opening, or from a later placeAt(), to closing. Objects
 * must come from create(), as the constructor alone makes no main button.
 */
#include "camera/ui/ZOVFlashModeControl.h"

#include <cmath>

#include "camera/core/ZOVCaptureCoordinates.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace {

// Indexed by mode value, so the order has to follow ZOVFlashMode; entry 3, for instance, is the
// image for ZOVFlashModeTorch.
const char* const kFlashModeControlImageNames[ZOVFlashModeControl::kModeCount] = {
    "FlashOffButton",   "FlashOnButton",       "FlashAutoButton",
    "FlashTorchButton", "FlashAndTorchButton", "FlashBracketingButton"};

constexpr double kFlashModeControlAnimation = 0.25;
constexpr double kFlashModeControlHeight = 46;
// The design's 8-point image insets; content insets keep the image at its own size.
constexpr base::EdgeInsets kFlashModeControlInsets{8, 8, 8, 8};

}  // namespace

std::shared_ptr<ZOVFlashModeControl> ZOVFlashModeControl::create(const base::Rect& frame) {
    // commonInit() runs after make_shared because it calls shared_from_this(), which throws while
    // no shared_ptr owns the object yet, as in a constructor.
    auto control = std::make_shared<ZOVFlashModeControl>(frame);
    control->commonInit();
    return control;
}

ZOVFlashModeControl::ZOVFlashModeControl(const base::Rect& frame) : ui::Control(frame) {}

void ZOVFlashModeControl::commonInit() {
    // The images are loaded first because the main button takes entry 0 below, the one that
    // matches the initial value Off.
    for (const char* name : kFlashModeControlImageNames) flashModeImages_.push_back(ui::Image::named(name));
    flashModeDisabled_.clear();
    mainButton_ = ui::Button::create(ui::ButtonType::System);
    mainButton_->setFrame(base::Rect(0, 0, kButtonWidth, kButtonWidth));
    mainButton_->setContentHorizontalAlignment(ui::ContentHorizontalAlignment::Center);
    mainButton_->setContentVerticalAlignment(ui::ContentVerticalAlignment::Center);
    // mainButton_ has to be assigned by now: with the initial orientation 0, a device that is not
    // a pad gets the button's own transform back.
    mainButton_->setTransform(transformForCurrentDeviceOrientation());
    mainButton_->setImage(flashModeImages_[0], ui::ControlState::Normal);
    mainButton_->setContentEdgeInsets(kFlashModeControlInsets);
    mainButton_->setTintColor(ui::Color::white());
    addSubview(mainButton_);
    // The button belongs to the control, so a strong capture in its action would form a cycle and
    // keep both alive.
    std::weak_ptr<ZOVFlashModeControl> weakSelf =
        std::static_pointer_cast<ZOVFlashModeControl>(shared_from_this());
    mainButton_->addTarget(
        [weakSelf] {
            if (auto self = weakSelf.lock()) self->mainButtonTapped();
        },
        ui::ControlEvent::TouchUpInside);
    setBackgroundColor(ui::Color::clear());
}

base::AffineTransform ZOVFlashModeControl::transformForCurrentDeviceOrientation() const {
    const bool pad = ui::Screen::main().idiom() == ui::UserInterfaceIdiom::Pad;
    // A pad passes its orientation on whatever the number is; other devices do so for 1 to 4 only.
    // On a phone, going from 3 to 5 therefore returns the turn already set for 3.
    if (pad || (deviceOrientaiton_ >= 1 && deviceOrientaiton_ <= 4))
        return ZOVCaptureCoordinates::rotationTransformForOrientation(static_cast<int>(deviceOrientaiton_),
                                                                      pad);
    // Face up, face down and unknown keep the buttons' last turn.
    return mainButton_ ? mainButton_->transform() : base::AffineTransform::identity();
}

void ZOVFlashModeControl::mainButtonTapped() {
    if (isOpen_)
        close();
    else
        open();
}

void ZOVFlashModeControl::applySelectedLook(ui::Button& button) {
    button.layer().setBorderWidth(1);
    button.layer().setCornerRadius(5);
    button.layer().setBorderColor(ui::Color::white(0.5));
    button.setBackgroundColor(ui::Color::white(0.5));
}

void ZOVFlashModeControl::open() {
    if (isOpen_) return;
    isOpen_ = true;
    // Taken before the frame widens, since close() shrinks the control back to this size.
    closedSize_ = bounds().size;
    flashModeButtons_.clear();
    const base::AffineTransform turn = transformForCurrentDeviceOrientation();
    const double height = bounds().height();
    std::weak_ptr<ZOVFlashModeControl> weakSelf =
        std::static_pointer_cast<ZOVFlashModeControl>(shared_from_this());
    std::shared_ptr<ui::Button> current;
    for (std::uint64_t mode = 0; mode < kModeCount; ++mode) {
        // Disabled modes leave no gap: with modes 1 and 4 off, the row holds modes 0, 2, 3 and 5,
        // so a button's position can differ from its mode.
        if (!isModeEnabled(mode)) continue;
        auto button = ui::Button::create(ui::ButtonType::Custom);
        button->setFrame(base::Rect(0, 0, kButtonWidth, height));
        button->setContentHorizontalAlignment(ui::ContentHorizontalAlignment::Center);
        button->setContentVerticalAlignment(ui::ContentVerticalAlignment::Center);
        button->setImage(flashModeImages_[mode], ui::ControlState::Normal);
        button->setContentEdgeInsets(kFlashModeControlInsets);
        button->addTarget(
            [weakSelf](ui::Control& sender, unsigned) {
                if (auto self = weakSelf.lock()) self->modeButtonTapped(sender);
            },
            ui::ControlEvent::TouchUpInside);
        button->setSelected(mode == value_);
        // The tag holds the mode because the position in the row does not identify it;
        // modeButtonTapped() and setValue() both read it back.
        button->setTag(int(mode));
        // The new buttons start invisible and stacked at the left edge, and the animation below
        // spreads them out and fades them in.
        button->setAlpha(0);
        button->setTransform(turn);
        if (mode == value_) {
            applySelectedLook(*button);
            current = button;
        }
        addSubview(button);
        flashModeButtons_.push_back(button);
    }
    // The buttons overlap at the start, so the current mode is raised to lie on top as they
    // spread. There is none to raise when the current mode itself is disabled.
    if (current) bringSubviewToFront(current);
    const base::Rect start = frame();
    // The animation gets its own copy of the list, so later changes to flashModeButtons_ do not
    // affect it.
    const auto buttons = flashModeButtons_;
    ui::View::animate(kFlashModeControlAnimation, [this, start, buttons, height] {
        mainButton_->setAlpha(0);
        // The row grows to the right from a fixed origin: four buttons make it 4 * 44 = 176 points
        // wide, with the last one at x = 132.
        setFrame(base::Rect(start.origin.x, start.origin.y, double(buttons.size()) * kButtonWidth,
                            start.height()));
        setBackgroundColor(ui::Color::white(0.15));
        layer().setBorderWidth(1);
        layer().setBorderColor(ui::Color::white(0.5));
        layer().setCornerRadius(5);
        for (std::size_t k = 0; k < buttons.size(); ++k) {
            buttons[k]->setAlpha(1);
            buttons[k]->setFrame(base::Rect(double(k) * kButtonWidth, 0, kButtonWidth, height));
        }
    });
    // Called after the animation block has been handed over, so that the host can read the open
    // row's frame from within the handler.
    if (openChanged_) openChanged_(true);
}

void ZOVFlashModeControl::close() {
    if (!isOpen_) return;
    // Cleared before anything else, so intrinsicContentSize() reports the single button at once
    // although the row's buttons remain until the fade ends.
    isOpen_ = false;
    const base::Rect start = frame();
    const base::Size closed = closedSize_;
    const auto buttons = flashModeButtons_;
    const double height = bounds().height();
    std::weak_ptr<ZOVFlashModeControl> weakSelf =
        std::static_pointer_cast<ZOVFlashModeControl>(shared_from_this());
    ui::View::animate(
        kFlashModeControlAnimation,
        [this, start, closed, buttons, height] {
            mainButton_->setAlpha(1);
            // The origin is read from the current frame, so a row moved by placeAt() closes where
            // it is now, not where it was opened.
            setFrame(base::Rect(start.origin, closed));
            layer().setBorderWidth(0);
            for (const auto& button : buttons) {
                button->setAlpha(0);
                button->setFrame(base::Rect(0, 0, kButtonWidth, height));
            }
        },
        [weakSelf, buttons](bool) {
            // The completion runs later and holds the control weakly, so it does nothing once the
            // control is gone. It removes exactly the buttons captured when closing began.
            auto self = weakSelf.lock();
            if (!self) return;
            for (const auto& button : buttons) button->removeFromSuperview();
            self->setBackgroundColor(ui::Color::clear());
            // A row opened again meanwhile has buttons of its own.
            if (!self->isOpen_) self->flashModeButtons_.clear();
        });
    if (openChanged_) openChanged_(false);
}

void ZOVFlashModeControl::placeAt(const base::Rect& closedFrame) {
    if (!isOpen_) {
        setFrame(closedFrame);
        return;
    }
    // Stored for the next close(), which would otherwise return to the size saved when the row
    // opened.
    closedSize_ = closedFrame.size;
    const double height = closedFrame.height();
    // While open, the intrinsic width is the button count times 44, so the width offered by the
    // layout is ignored.
    setFrame(base::Rect(closedFrame.origin.x, closedFrame.origin.y, intrinsicContentSize().width, height));
    for (std::size_t k = 0; k < flashModeButtons_.size(); ++k)
        flashModeButtons_[k]->setFrame(base::Rect(double(k) * kButtonWidth, 0, kButtonWidth, height));
}

void ZOVFlashModeControl::modeButtonTapped(const ui::Control& button) {
    // The value changes before the event goes out, so listeners read the new mode. Picking the
    // mode already selected changes nothing in setValue() but still sends the event and closes the
    // row.
    setValue(std::uint64_t(button.tag()));
    sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
    close();
}

void ZOVFlashModeControl::updateMainButtonTint() {
    if (value_ == ZOVFlashModeOff) {
        mainButton_->setTintColor(ui::Color::white());
    } else if (value_ == ZOVFlashModeAuto) {
        // Auto shows whether the flash would fire.
        mainButton_->setTintColor(autoFlashActive_ ? ui::Color::yellow() : ui::Color::white());
    } else {
        // The remaining modes use the window's tint. Outside a window there is none to ask, so the
        // control's own tint stands in.
        ui::Window* host = window();
        mainButton_->setTintColor(host ? host->tintColor() : tintColor());
    }
}

void ZOVFlashModeControl::setValue(std::uint64_t value) {
    // The range check protects the image lookup below, as the value is used directly as an index
    // into six images.
    if (value == value_ || value >= kModeCount) return;
    value_ = value;
    mainButton_->setImage(flashModeImages_[value], ui::ControlState::Normal);
    updateMainButtonTint();
    // A closed control has no row to update; open() marks the selected button when it builds the
    // next one.
    if (!isOpen_) return;
    for (const auto& button : flashModeButtons_) {
        if (std::uint64_t(button->tag()) != value) continue;
        applySelectedLook(*button);
        bringSubviewToFront(button);
    }
}

bool ZOVFlashModeControl::isModeEnabled(std::uint64_t mode) const {
    auto found = flashModeDisabled_.find(mode);
    // A mode without an entry counts as enabled, so the map needs entries only for modes that
    // setMode() has touched.
    return found == flashModeDisabled_.end() || found->second == 0;
}

void ZOVFlashModeControl::setMode(std::uint64_t mode, bool enabled) {
    if (mode >= kModeCount) return;
    // The row's buttons are chosen when it opens, so a change in the enabled modes shows only in a
    // newly built row.
    if (isOpen_) close();
    flashModeDisabled_[mode] = enabled ? 0 : 1;
    if (!enabled && mode == value_) {
        setValue(ZOVFlashModeOff);
        mainButton_->setImage(flashModeImages_[ZOVFlashModeOff], ui::ControlState::Normal);
    }
}

void ZOVFlashModeControl::setAutoFlashActive(bool active) {
    if (active == autoFlashActive_) return;
    autoFlashActive_ = active;
    // The flag is kept in other modes too, and setValue() applies it to the tint when Auto is
    // selected later.
    if (value_ == ZOVFlashModeAuto) updateMainButtonTint();
}

void ZOVFlashModeControl::setDeviceOrientaiton(std::int64_t orientation) {
    if (orientation == deviceOrientaiton_) return;
    deviceOrientaiton_ = orientation;
    const base::AffineTransform turn = transformForCurrentDeviceOrientation();
    // Orientations that keep the last turn, such as face up on a phone, give an equal transform
    // and need no animation.
    if (!(turn == mainButton_->transform())) {
        const auto buttons = flashModeButtons_;
        ui::View::animate(kFlashModeControlAnimation, [this, turn, buttons] {
            mainButton_->setTransform(turn);
            for (const auto& button : buttons) button->setTransform(turn);
        });
    }
    setBounds(base::Rect({0, 0}, intrinsicContentSize()));
}

base::Size ZOVFlashModeControl::intrinsicContentSize() const {
    // The size depends on the open state and the number of buttons, not on the device orientation,
    // since only the buttons turn.
    if (!isOpen_) return {kButtonWidth, kFlashModeControlHeight};
    return {double(flashModeButtons_.size()) * kButtonWidth, kFlashModeControlHeight};
}
