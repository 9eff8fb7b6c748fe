/*
 * Turns, straightens, mirrors and crops the picture. The state lives in values_: each action
 * changes it first, then passes it on to the document, the buttons and the crop overlay, while
 * crop changes made on the overlay return through setValue. During a turn or a mirroring, a
 * snapshot stands in for the hidden image view from beginAnimation to endAnimation, and the
 * overlay is brought back in line afterwards. Timers and animation blocks hold the panel weakly
 * and do nothing once it is gone.
 */
#include "tools/ui/overlays/GeometryViewController.h"

#include <cmath>
#include <cstdio>
#include <numbers>

#include "app/core/GAManager.h"
#include "app/ui/ControllerUtilities.h"
#include "common/GeometryHelpers.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "editmodel/ui/ZOVFilteredImageViewProtocol.h"
#include "platform/base/Formatters.h"
#include "platform/base/Localized.h"
#include "platform/ui/NavigationBar.h"

namespace {

// The slider works in degrees and values_ in radians; the limit is converted once so that both
// stop at the same angle.
const double kStraightenLimitDegrees = radiansToDegrees(GeometryToolValues::kStraightenLimit);

// Runs `work` on the main queue if the snapshot has no animation left by then.
void whenAnimationsEnd(const std::shared_ptr<ui::View>& snapshot, std::function<void()> work) {
    std::weak_ptr<ui::View> weak = snapshot;
    base::Queue::main().async([weak, work = std::move(work)] {
        auto view = weak.lock();
        // Work that finds an animation still running is dropped, not postponed. The newer
        // animation must therefore call this function from its own completion, or the work never
        // happens. A snapshot that no longer exists drops it as well.
        if (view && !view->hasAnimations()) work();
    });
}

std::shared_ptr<ui::Button> toolButton(const std::string& title) {
    auto button = std::make_shared<ui::Button>(ui::ButtonType::System, base::Rect(0, 0, 56, 44));
    button->setTitle(title, ui::ControlState::Normal);
    ButtonUtil::shrinkTitleToFit(*button);
    return button;
}

}  // namespace

GeometryViewController::GeometryViewController() {
    customNavigationItem()->setTitle(base::localized("Geometry"));
}

// The pending blocks would find their weak pointer empty anyway; cancelling removes them from the
// queue early.
GeometryViewController::~GeometryViewController() {
    guideModeTimer_.cancel();
    overlayTimer_.cancel();
    rotationTimer_.cancel();
}

std::shared_ptr<GeometryViewController> GeometryViewController::self() {
    return std::static_pointer_cast<GeometryViewController>(shared_from_this());
}

// Null when no overlay is installed or when it is of another class, so callers have to check.
std::shared_ptr<FIOverlayViewGeometry> GeometryViewController::overlayView() const {
    return std::dynamic_pointer_cast<FIOverlayViewGeometry>(overlayHost_.overlay());
}

std::string GeometryViewController::straightenLabel(double degrees) {
    // The locale's decimal number with one fraction digit and its sign: "+5.3º", "-0.5º" ("+5,3º" in
    // German). A value that shows as zero is "+0.0º", never "-0.0º".
    base::NumberFormatter formatter;
    formatter.setNumberStyle(base::NumberFormatter::Style::Decimal);
    formatter.setMinimumFractionDigits(1);
    formatter.setMaximumFractionDigits(1);
    // The sign is taken from the rounded number, not from the input. For -0.04 the rounding gives
    // negative zero, which is not less than 0, so the label gets "+" and fabs removes the zero's
    // own sign.
    const double rounded = std::round(degrees * 10) / 10;
    return (rounded < 0 ? "-" : "+") + formatter.stringFromNumber(std::fabs(rounded)) + "\u00BA";
}

// Views ---------------------------------------------------------------------------------------------------

void GeometryViewController::loadView() {
    auto root = std::make_shared<ui::View>(base::Rect(0, 0, 320, 105));
    root->setBackgroundColor(ui::Color::black().withAlpha(0.6));
    controlPanel_ = std::make_shared<ui::View>(root->bounds());
    controlPanel_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    root->addSubview(controlPanel_);
    // Has no title yet; updateCropRatioButton fills in title and icon in viewWillAppear.
    ratioButton_ = toolButton("");
    resetButton_ = toolButton(base::localized("Reset"));
    rotateButton_ = toolButton(base::localized("Rotate"));
    mirrorButton_ = toolButton(base::localized("Mirror"));
    rotateSlider_ = ZOVSlider::create({0, 0, 200, 36});
    for (const auto& view : std::vector<std::shared_ptr<ui::View>>{ratioButton_, rotateSlider_, rotateButton_,
                                                                    mirrorButton_, resetButton_})
        controlPanel_->addSubview(view);
    setView(root);
}

void GeometryViewController::viewDidLayoutSubviews() {
    ZOVEditModalViewController::viewDidLayoutSubviews();
    // Frames depend on the width alone, so a layout pass at the width recorded by configureLayout
    // is skipped.
    if (view()->bounds().width() != laidOutWidth_) configureLayout();
}

void GeometryViewController::configureLayout() {
    const bool regular = resizePanelViewForSizeClass(*this);
    const double width = view()->bounds().width();
    laidOutWidth_ = width;
    if (regular) {
        rotateSlider_->setFrame({16, 8, width - 32, 36});
        // Four equal columns with a 56-point button centred in each: at a width of 400 the step is
        // 100 and the buttons start at 22, 122, 222 and 322.
        const double step = width / 4;
        ratioButton_->setFrame({step * 0 + (step - 56) / 2, 54, 56, 44});
        rotateButton_->setFrame({step * 1 + (step - 56) / 2, 54, 56, 44});
        mirrorButton_->setFrame({step * 2 + (step - 56) / 2, 54, 56, 44});
        resetButton_->setFrame({step * 3 + (step - 56) / 2, 54, 56, 44});
    } else {
        ratioButton_->setFrame({8, 8, 56, 44});
        // Fills the space between the ratio button and three 64-point slots at the right. At a
        // width of 568 it is 568 - 72 - 192 - 8 = 296 wide and ends at 368, 8 points before the
        // rotate button.
        rotateSlider_->setFrame({72, 12, std::max(40.0, width - 72 - 3 * 64 - 8), 36});
        rotateButton_->setFrame({width - 3 * 64, 8, 56, 44});
        mirrorButton_->setFrame({width - 2 * 64, 8, 56, 44});
        resetButton_->setFrame({width - 64, 8, 56, 44});
    }
}

void GeometryViewController::viewDidLoad() {
    // The range is symmetric around the default 0, which is where a double tap returns. The value
    // is set before the targets are attached, so it cannot run rotateSliderChanged.
    rotateSlider_->setValue(float(radiansToDegrees(values_.straightenAngle())), float(-kStraightenLimitDegrees),
                            float(kStraightenLimitDegrees), 0, false);
    rotateSlider_->setValueLabelFormatter([](double value) { return straightenLabel(value); });
    resetButton_->setTitleColor(ui::Color::gray(), ui::ControlState::Disabled);
    std::weak_ptr<const ui::ViewController> weak = weak_from_this();
    auto on = [weak](void (GeometryViewController::*action)()) { return panelAction(weak, action); };
    rotateSlider_->addTarget(on(&GeometryViewController::rotateSliderChanged), ui::ControlEvent::ValueChanged);
    rotateSlider_->addTarget(on(&GeometryViewController::rotateSliderDoubleTapped), ui::ControlEvent::TouchDownRepeat);
    ratioButton_->addTarget(on(&GeometryViewController::cropRatioAction), ui::ControlEvent::TouchUpInside);
    rotateButton_->addTarget(on(&GeometryViewController::rotateAction), ui::ControlEvent::TouchUpInside);
    mirrorButton_->addTarget(on(&GeometryViewController::mirrorAction), ui::ControlEvent::TouchUpInside);
    resetButton_->addTarget(on(&GeometryViewController::resetAction), ui::ControlEvent::TouchUpInside);
    configureLayout();
    ZOVEditModalViewController::viewDidLoad();
}

void GeometryViewController::viewWillAppear(bool animated) {
    // Both buttons show state from values_, so they are brought up to date before the panel
    // becomes visible.
    updateCropRatioButton();
    updateButtonEnabledStates();
    ZOVEditModalViewController::viewWillAppear(animated);
}

void GeometryViewController::viewDidAppear(bool animated) {
    GAManager::trackScreen("Editor - Geometry");
    ZOVEditModalViewController::viewDidAppear(animated);
    auto manager = filterManager();
    if (manager) {
        // The document's crop returns to its default at each appearance; the rectangle drawn from
        // here on is kept in values_ by setValue.
        if (auto crop = manager->config().parameterConfigurationNamed("Geometry.CropRectangle"))
            crop->setValue(crop->defaultValue());
        // Kept so that resetAction can hand this same input image back to the manager.
        originalImage_ = manager->inputImage();
    }
    updateRotatedImage();
    if (auto imageView = filteredImageView()) imageView->filterParametersDidChange();
    // Taken before the overlay exists, because activateOverlayViewAnimated gives this rectangle to
    // a newly installed overlay.
    savedCropRect_ = values_.cropRectangle();
    // An overlay still waiting from an earlier appearance is dropped, so only one installation is
    // pending.
    overlayTimer_.cancel();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    overlayTimer_ = base::Queue::main().after(kOverlayDelay, [weak] {
        auto panel = std::static_pointer_cast<GeometryViewController>(weak.lock());
        if (!panel) return;
        panel->activateOverlayViewAnimated(true);
        if (auto overlay = panel->overlayView()) {
            // The overlay was installed with savedCropRect_, but a turn or mirroring during the
            // delay may have changed the crop, so the current one replaces it. The ratio follows
            // the rectangle because setting a ratio re-fits the crop, and it has to fit this one.
            overlay->setCropRect(panel->values_.cropRectangle());
            overlay->setCropRatio(panel->values_.constrainedCropRatio());
        }
    });
}

void GeometryViewController::viewWillDisappear(bool animated) {
    ZOVEditModalViewController::viewWillDisappear(animated);
    if (auto overlay = overlayHost_.overlay()) overlay->removeFromSuperview();
}

void GeometryViewController::viewWillTransitionToSize(base::Size size) {
    ZOVEditModalViewController::viewWillTransitionToSize(size);
    // The popover is anchored to the ratio button's old place. The pointer is cleared as well,
    // since cropRatioAction opens nothing while it is set.
    if (popoverController_) {
        popoverController_->dismissPopoverAnimated(true);
        popoverController_.reset();
    }
    // Made invisible for the change of size; the delayed block below gives it a new frame and
    // fades it in.
    if (auto overlay = overlayHost_.overlay()) overlay->setAlpha(0);
    configureLayout();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    base::Queue::main().after(0.01, [weak] {
        auto panel = std::static_pointer_cast<GeometryViewController>(weak.lock());
        // The overlay may have been removed during the delay, so it is looked up again and not
        // captured.
        if (!panel || !panel->overlayHost_.overlay()) return;
        auto overlay = panel->overlayHost_.overlay();
        // The radius must be the one used at installation and in imageDisplayRectForOverlayView,
        // or the crop handles would no longer line up with the picture.
        overlay->setFrame(PanelOverlayHost::overlayFrame(*panel, handleRadius()));
        overlay->setNeedsDisplay();
        ui::View::animate(0.25, [overlay] { overlay->setAlpha(1); });
    });
}

std::vector<ui::KeyCommand> GeometryViewController::keyCommands() const {
    std::vector<ui::KeyCommand> commands = ZOVEditModalViewController::keyCommands();
    std::weak_ptr<const ui::ViewController> weak = weak_from_this();
    auto on = [weak](void (GeometryViewController::*action)()) { return panelAction(weak, action); };
    using ui::KeyInput::LeftArrow;
    using ui::KeyInput::RightArrow;
    commands.push_back({LeftArrow, ui::KeyModifier::None, base::localized("Straighten Left"),
                        on(&GeometryViewController::straightenLeftAction)});
    commands.push_back({RightArrow, ui::KeyModifier::None, base::localized("Straighten Right"),
                        on(&GeometryViewController::straightenRightAction)});
    commands.push_back({"r", ui::KeyModifier::Command, base::localized("Rotate"), on(&GeometryViewController::rotateAction)});
    commands.push_back({RightArrow, ui::KeyModifier::Command, base::localized("Mirror"),
                        on(&GeometryViewController::mirrorAction)});
    // The command takes its name from the reset button, so both read the same; before loadView
    // there is no button and the localized text is used directly.
    commands.push_back({"\b", ui::KeyModifier::None,
                        resetButton_ ? resetButton_->titleForState(ui::ControlState::Normal) : base::localized("Reset"),
                        on(&GeometryViewController::resetAction)});
    return commands;
}

// Values into the picture and the buttons --------------------------------------------------------------------

void GeometryViewController::updateRotatedImage() {
    if (auto manager = filterManager()) values_.writeRotationToDocument(manager->config());
}

void GeometryViewController::updateButtonEnabledStates() {
    if (resetButton_) resetButton_->setEnabled(values_.resetEnabled());
}

void GeometryViewController::updateCropRatioButton() {
    if (!ratioButton_) return;
    const std::string title = values_.cropRatioTitle();
    // The title "1.618" goes through the localization; other titles are shown as values_ gives
    // them.
    ratioButton_->setTitle(title == "1.618" ? base::localized("1.618") : title, ui::ControlState::Normal);
    ratioButton_->setImage(values_.cropRatioLocked() ? ui::Image::named("AspectLockButton")
                                                     : aspectFreeIcon({28, 20}, ui::Color::white()),
                           ui::ControlState::Normal);
}

void GeometryViewController::tellOverlayTotalAngle() {
    // The overlay receives the total angle under the name "Straighten", not the slider's part
    // alone. valueOfParameter answers with the same number, so being told and asking agree.
    if (auto overlay = overlayHost_.overlay())
        overlay->didChangeFilter("Geometry", "Straighten", ParameterValue(base::Value(values_.totalAngle())));
}

void GeometryViewController::showStraighteningGrid() {
    if (auto overlay = overlayView()) overlay->setGuideType(2);
    // Each call restarts the delay, so during a drag the grid stays until kGuideReturnDelay after
    // the last change and only then gives way to the crop guide.
    guideModeTimer_.cancel();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    guideModeTimer_ = base::Queue::main().after(kGuideReturnDelay, [weak] {
        if (auto panel = std::static_pointer_cast<GeometryViewController>(weak.lock())) panel->setCropGuideMode();
    });
}

void GeometryViewController::setCropGuideMode() {
    if (auto overlay = overlayView()) overlay->setGuideType(1);
}

// Actions -------------------------------------------------------------------------------------------------

void GeometryViewController::rotateSliderChanged() {
    // The stored angle changes first because the overlay, the document and the reset button are
    // all updated from values_. The slider's 5 degrees become about 0.087 radians.
    values_.setStraightenAngle(degreesToRadians(rotateSlider_->value()));
    tellOverlayTotalAngle();
    updateRotatedImage();
    if (auto imageView = filteredImageView()) imageView->filterParametersDidChange();
    updateButtonEnabledStates();
    showStraighteningGrid();
}

void GeometryViewController::straightenLeftAction() {
    // Moves the slider and sends its event, so a key press takes the same path through
    // rotateSliderChanged as a drag.
    rotateSlider_->setValue(float(rotateSlider_->value() - kStraightenKeyStep), true);
    rotateSlider_->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
}

void GeometryViewController::straightenRightAction() {
    rotateSlider_->setValue(float(rotateSlider_->value() + kStraightenKeyStep), true);
    rotateSlider_->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
}

void GeometryViewController::rotateSliderDoubleTapped() {
    rotateSlider_->resetToDefaultValueAnimated(true);
    // The angle is cleared at once, for the overlay and the reset button, while the document
    // follows inside the fade so that the picture blends from the old angle to the new one.
    values_.setStraightenAngle(0);
    tellOverlayTotalAngle();
    updateButtonEnabledStates();
    if (auto imageView = filteredImageView()) {
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        imageView->performFadeAnimationWithDuration(
            0.3,
            [weak] {
                if (auto panel = std::static_pointer_cast<GeometryViewController>(weak.lock()))
                    panel->updateRotatedImage();
            },
            nullptr);
    }
    showStraighteningGrid();
}

void GeometryViewController::rotateAction() {
    auto overlay = overlayView();
    // The overlay's rectangle is taken over before the turn, so that rotateClockwise starts from
    // the crop on screen; the result goes back to the overlay below.
    if (overlay) values_.setCropRectangle(overlay->cropRect());
    values_.rotateClockwise();
    updateRotatedImage();
    // The overlay update of an earlier turn may still be waiting and would show the overlay in the
    // middle of this one.
    rotationTimer_.cancel();
    if (overlay) {
        // Stays hidden until updateOverlayAfterRotation shows it again.
        overlay->setHidden(true);
        overlay->setCropRect(values_.cropRectangle());
    }
    if (auto snapshot = beginAnimation()) {
        // The snapshot turns a quarter and takes the size the turned picture will have on screen.
        auto imageView = filteredImageView();
        const double W = double(imageView->drawableWidth()), H = double(imageView->drawableHeight());
        // Read after updateRotatedImage, so a by b stands for the picture as turned and b by a for
        // the one the snapshot still shows.
        const base::Size output = filterManager() ? filterManager()->outputImageSize() : base::Size{1, 1};
        const double a = output.width, b = output.height;
        // Ratio of the new on-screen scale to the old. In an 800 by 600 view, a turned output of
        // 600 by 900 fits at 0.667 and the unturned 900 by 600 at 0.889, so k is 0.75: the
        // snapshot's 800-point side becomes 600, the full height. With an empty size k stays 1,
        // which also avoids dividing by zero.
        double k = 1;
        if (a > 0 && b > 0) {
            const float fit = std::min(float(W / a), float(H / b)), turnedFit = std::min(float(W / b), float(H / a));
            if (turnedFit > 0) k = fit / turnedFit;
        }
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        ui::AnimationOptions options;
        // A second turn within the 0.3 seconds goes on from where the snapshot is, without a jump.
        options.beginFromCurrentState = true;
        ui::View::animate(
            0.3, 0, options,
            [snapshot, k, weak] {
                // Builds on the snapshot's present transform, so quick turns on one snapshot add
                // up.
                snapshot->setTransform(snapshot->transform().rotatedBy(std::numbers::pi / 2).scaledBy(k, k));
                if (auto panel = std::static_pointer_cast<GeometryViewController>(weak.lock()))
                    panel->updateButtonEnabledStates();
            },
            [snapshot, weak](bool) {
                // Looked at once the running block is over: a turn that replaced this one has its own
                // animation on the snapshot by then, and its end does this work.
                whenAnimationsEnd(snapshot, [weak] {
                    auto panel = std::static_pointer_cast<GeometryViewController>(weak.lock());
                    if (!panel) return;
                    // The real picture returns first; the overlay follows 0.1 seconds later, when
                    // it can take its bounds from the turned picture.
                    panel->endAnimation();
                    panel->rotationTimer_.cancel();
                    panel->rotationTimer_ = base::Queue::main().after(0.1, [weak] {
                        if (auto target = std::static_pointer_cast<GeometryViewController>(weak.lock()))
                            target->updateOverlayAfterRotation();
                    });
                });
            });
    } else {
        // Without a snapshot there is nothing to animate, so the buttons change at once and only
        // the overlay update is delayed.
        updateButtonEnabledStates();
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        rotationTimer_ = base::Queue::main().after(0.1, [weak] {
            if (auto panel = std::static_pointer_cast<GeometryViewController>(weak.lock()))
                panel->updateOverlayAfterRotation();
        });
    }
    updateCropRatioButton();
    if (overlay) {
        // A new ratio re-fits the crop, which comes back through setValue.
        overlay->setCropRatio(values_.constrainedCropRatio());
        overlay->rotateGuideOrientationAnimated(false);
    }
}

std::shared_ptr<ui::View> GeometryViewController::beginAnimation() {
    // Null is returned when the image view is missing or has no superview to hold a snapshot;
    // callers then finish without an animation.
    auto imageView = std::dynamic_pointer_cast<ui::View>(filteredImageView());
    if (!imageView || !imageView->superview()) return nullptr;
    // An animation still under way has its snapshot reused, so the new one continues from its
    // transform and no second copy is stacked on top. The member is weak: the view hierarchy keeps
    // the snapshot alive until endAnimation removes it.
    auto snapshot = animationSnapshotView_.lock();
    if (!snapshot) {
        snapshot = imageView->snapshotView();
        imageView->superview()->insertSubviewAbove(snapshot, imageView);
        animationSnapshotView_ = snapshot;
    }
    // Hidden only after the snapshot is taken and placed above it, so the picture does not vanish
    // in between.
    imageView->setHidden(true);
    return snapshot;
}

void GeometryViewController::endAnimation() {
    if (auto imageView = std::dynamic_pointer_cast<ui::View>(filteredImageView())) {
        // Shown again before the snapshot is removed, so there is no moment without a picture.
        // Calling this without a snapshot is fine, and mirrorAction does so when it cannot
        // animate.
        imageView->setHidden(false);
        imageView->setNeedsDisplay();
    }
    if (auto imageView = filteredImageView()) imageView->filterParametersDidChange();
    if (auto snapshot = animationSnapshotView_.lock()) snapshot->removeFromSuperview();
    animationSnapshotView_.reset();
}

void GeometryViewController::updateOverlayAfterRotation() {
    auto overlay = overlayView();
    if (!overlay) return;
    tellOverlayTotalAngle();
    // The transform is cleared before the overlay is asked to follow the new image bounds, because
    // a mirroring may have left a flip on it.
    overlay->setTransform(base::AffineTransform::identity());
    overlay->imageBoundsDidChange();
    // Set to 0 before the overlay is unhidden, so that it fades in and does not flash at full
    // strength.
    overlay->setAlpha(0);
    overlay->setHidden(false);
    ui::AnimationOptions options;
    // Lets the user take hold of the crop while the overlay is still fading in.
    options.allowUserInteraction = true;
    ui::View::animate(0.25, 0, options, [overlay] { overlay->setAlpha(1); });
}

void GeometryViewController::mirrorAction() {
    auto overlay = overlayView();
    // As in rotateAction, the crop on screen is stored before toggleMirror works on the values.
    if (overlay) values_.setCropRectangle(overlay->cropRect());
    values_.toggleMirror();
    // The angle is read back from values_ after the mirroring, so the slider shows whatever
    // toggleMirror left there.
    rotateSlider_->setValue(float(radiansToDegrees(values_.straightenAngle())), true);
    updateRotatedImage();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // Shared by both ways out: it runs directly when there is no snapshot, and otherwise once the
    // snapshot's last animation has ended.
    auto finish = [weak] {
        auto panel = std::static_pointer_cast<GeometryViewController>(weak.lock());
        if (!panel) return;
        panel->endAnimation();
        if (auto overlay = panel->overlayView()) {
            // The flip on the overlay was only for show. The mirrored rectangle replaces it
            // together with the identity transform; keeping the flip would mirror the crop twice.
            overlay->setCropRect(panel->values_.cropRectangle());
            overlay->setTransform(base::AffineTransform::identity());
            overlay->mirrorGuideOrientation();
        }
    };
    auto snapshot = beginAnimation();
    if (!snapshot) {
        updateButtonEnabledStates();
        finish();
        return;
    }
    ui::AnimationOptions options;
    options.beginFromCurrentState = true;
    ui::View::animate(
        0.3, 0, options,
        [snapshot, overlay, weak] {
            // Flips the present transform, so a second mirroring during the animation multiplies
            // by -1 again and leads back to the first orientation.
            const base::AffineTransform flipped = snapshot->transform().scaledBy(-1, 1);
            snapshot->setTransform(flipped);
            if (overlay) overlay->setTransform(flipped);
            if (auto panel = std::static_pointer_cast<GeometryViewController>(weak.lock()))
                panel->updateButtonEnabledStates();
        },
        [snapshot, finish](bool) { whenAnimationsEnd(snapshot, finish); });
}

void GeometryViewController::resetAction() {
    values_.reset();
    rotateSlider_->setValue(0, true);
    updateCropRatioButton();
    updateButtonEnabledStates();
    // Invisible while the picture fades; the completion sets the crop anew and brings the overlay
    // back.
    if (auto overlay = overlayHost_.overlay()) overlay->setAlpha(0);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto change = [weak] {
        auto panel = std::static_pointer_cast<GeometryViewController>(weak.lock());
        if (!panel) return;
        panel->updateRotatedImage();
        // Hands back the input image remembered in viewDidAppear; if none was remembered, the
        // manager keeps the one it has.
        if (auto manager = panel->filterManager(); manager && panel->originalImage_)
            manager->setInputImage(panel->originalImage_);
    };
    auto completion = [weak] {
        auto panel = std::static_pointer_cast<GeometryViewController>(weak.lock());
        if (!panel) return;
        auto overlay = panel->overlayView();
        if (!overlay) return;
        overlay->setCropPreview(false);
        // The whole image is set before the ratio, since a ratio re-fits whatever rectangle the
        // overlay has at that time.
        overlay->setCropRect(GeometryToolValues::kWholeImage);
        overlay->setCropRatio({0, 0});
        overlay->setGuideType(1);
        overlay->imageBoundsDidChange();
        ui::View::animate(0.3, [overlay] { overlay->setAlpha(1); });
    };
    if (auto imageView = filteredImageView())
        imageView->performFadeAnimationWithDuration(0.3, change, completion);
    else {
        // Without an image view both steps still run, in the same order as around the fade.
        change();
        completion();
    }
}

void GeometryViewController::cropRatioAction() {
    // The pointer doubles as the "is open" flag, so each way of closing has to clear it: a choice,
    // a dismissal and a change of size all do.
    if (popoverController_) return;
    auto chooser = std::make_shared<CropRatioViewController>();
    chooser->delegate = std::dynamic_pointer_cast<CropRatioDelegate>(shared_from_this());
    popoverController_ = std::make_shared<PopoverController>(chooser);
    popoverController_->setDelegate(std::dynamic_pointer_cast<PopoverControllerDelegate>(shared_from_this()));
    auto parent = parentViewController();
    // Presented in the parent's view when there is one, because the panel itself is just a low
    // strip. The button's frame is converted from the control panel to that view's coordinates.
    auto host = parent ? parent->view() : view();
    const base::Rect anchor = controlPanel_->convertRectToView(ratioButton_->frame(), host.get());
    popoverController_->presentPopoverFromRect(anchor, host, true);
}

void GeometryViewController::cropRatioViewControllerDidSelectCropRatio(CropRatioViewController&, base::Size ratio) {
    // Closed and cleared here directly, so the button can open a new popover without waiting for
    // the dismissal callback.
    if (popoverController_) popoverController_->dismissPopoverAnimated(true);
    popoverController_.reset();
    values_.setConstrainedCropRatio(ratio);
    updateCropRatioButton();
    updateButtonEnabledStates();
    // Comes last because the overlay re-fits its crop to the ratio and reports the rectangle
    // through setValue, which by then finds the new ratio in values_.
    if (auto overlay = overlayView()) overlay->setCropRatio(ratio);
}

std::optional<ui::ViewController::ContentKeyLayer> GeometryViewController::contentKeyLayer() const {
    return popoverController_ ? popoverController_->keyLayer() : std::nullopt;
}

// Clears the flag when the popover was dismissed without a choice, so that cropRatioAction can
// open it again.
void GeometryViewController::popoverControllerDidDismissPopover(PopoverController&) {
    popoverController_.reset();
}

// Overlay -------------------------------------------------------------------------------------------------

void GeometryViewController::activateOverlayViewAnimated(bool animated) {
    if (overlayHost_.overlay() && !overlayHost_.holds<FIOverlayViewGeometry>())
        overlayHost_.remove(animated ? PanelOverlayHost::kFadeOutDuration : 0);
    // A geometry overlay already in place is left alone, so activating twice does not put the crop
    // back to savedCropRect_.
    if (overlayHost_.overlay()) return;
    auto overlay = overlayHost_.install<FIOverlayViewGeometry>(*this, handleRadius());
    overlay->setHandleRadius(handleRadius());
    overlay->setCropRect(savedCropRect_);
}

void GeometryViewController::deactivateOverlayViewAnimated(bool animated) {
    overlayHost_.remove(animated ? PanelOverlayHost::kFadeOutDuration : 0);
}

base::Rect GeometryViewController::imageDisplayRectForOverlayView(const FIOverlayView&) {
    auto imageView = filteredImageView();
    if (!imageView) return {};
    // The image view's rectangle is shifted by the handle radius that the overlay was installed
    // with: with a radius of 20, a left edge at 10 becomes 30 for the overlay.
    return imageView->imageDisplayRect().offsetBy(handleRadius(), handleRadius());
}

ParameterValue GeometryViewController::valueOfParameter(const std::string& parameter, const std::string& filter) {
    // The one parameter answered here is the total angle; a request for another name or filter
    // gets an empty value.
    if (filter == "Geometry" && parameter == "Straighten") return ParameterValue(base::Value(values_.totalAngle()));
    return {};
}

void GeometryViewController::setValue(const ParameterValue& value, const std::string& parameter,
                                      const std::string& filter) {
    // The vector holds left, top, width and height in that order; one with fewer than four
    // components is ignored and the stored crop stays. No render is requested, as the overlay
    // draws the crop. The reset button is updated in either case.
    if (filter == "Geometry" && parameter == "CropRectangle")
        if (const ParameterVector* v = value.vectorValue(); v && v->components.size() >= 4)
            values_.setCropRectangle({v->at(0), v->at(1), v->at(2), v->at(3)});
    updateButtonEnabledStates();
}

// Only the parity of the turns matters: a 4000 by 3000 photo is reported as 3000 by 4000 after one
// or three turns and unchanged after two. Comparing the remainder with 0, not 1, also covers a
// negative count, where -1 % 2 is -1.
std::optional<base::Size> GeometryViewController::originalImageSizeForOverlayView(const FIOverlayView&) {
    // The picture being cropped is the photo as turned: a quarter turn swaps its width and height, so that
    // a ratio fits the picture the crop is drawn on (straightening keeps its frame, mirroring its size).
    if (values_.quarterTurns().count() % 2 != 0)
        return base::Size{originalImageSize_.height, originalImageSize_.width};
    return originalImageSize_;
}
