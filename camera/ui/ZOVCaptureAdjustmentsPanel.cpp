/*
 * Builds a row of mode buttons and a stack of sliders, one pair per adjustment mode, and routes
 * their events to the target and the host. Index i in sliders_, buttons_ and offsets_ stands for
 * the same mode, and the controls carry that mode as their tag. A mode press shifts the slider
 * offsets and lays the panel out again. A slider move applies its value to the target, tells the
 * host and queues an indicator refresh on the main queue. Both target and host are held weakly, so
 * either may be gone when an event arrives.
 */
#include "camera/ui/ZOVCaptureAdjustmentsPanel.h"

#include "app/ui/ZOVUISkin.h"
#include "platform/base/Localized.h"
#include "platform/base/Queue.h"
#include "platform/ui/Image.h"
#include "tools/ui/ZOVSlider.h"

std::shared_ptr<ZOVCaptureAdjustmentsPanel> ZOVCaptureAdjustmentsPanel::create(
    std::weak_ptr<ZOVCaptureAdjustmentsTarget> target, std::weak_ptr<ZOVCaptureAdjustmentsPanelHost> host) {
    std::shared_ptr<ZOVCaptureAdjustmentsPanel> panel(
        new ZOVCaptureAdjustmentsPanel(std::move(target), std::move(host)));
    // Configuration hands out weak_from_this(), which is empty until a shared_ptr owns the panel,
    // so it runs here and not in the constructor.
    panel->configureAdjustmentsPanel();
    return panel;
}

ZOVCaptureAdjustmentsPanel::ZOVCaptureAdjustmentsPanel(std::weak_ptr<ZOVCaptureAdjustmentsTarget> target,
                                                       std::weak_ptr<ZOVCaptureAdjustmentsPanelHost> host)
    : target_(std::move(target)), host_(std::move(host)) {}

void ZOVCaptureAdjustmentsPanel::configureAdjustmentsPanel() {
    panelView_ = std::make_shared<ui::View>(base::Rect(0, 0, 320, kPanelHeight));
    panelView_->setClipsToBounds(true);
    panelView_->setHidden(true);
    effectView_ = std::make_shared<ui::VisualEffectView>(ui::VisualEffect::blur(ui::BlurEffectStyle::Dark),
                                                         panelView_->bounds());
    effectView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    panelView_->addSubview(effectView_);
    buttonRow_ = std::make_shared<ui::View>(base::Rect(0, 0, 320, kModeButtonHeight));
    sliderContainer_ = std::make_shared<ui::View>(base::Rect(0, kModeButtonHeight, 320, kSliderHeight));
    sliderContainer_->setClipsToBounds(true);
    effectView_->contentView()->addSubview(buttonRow_);
    effectView_->contentView()->addSubview(sliderContainer_);

    const ui::Color indicator = ZOVUISkin::sharedSkin().selectionColor();
    std::weak_ptr<ZOVCaptureAdjustmentsPanel> weakSelf = weak_from_this();
    for (std::uint64_t mode = 0; mode < ZOVCaptureAdjustments::kModeCount; ++mode) {
        // The result is dereferenced unchecked, so modeInfo has to know every mode below
        // kModeCount.
        const ZOVCaptureAdjustmentModeInfo& info = *ZOVCaptureAdjustments::modeInfo(mode);
        sliders_.push_back(
            createParameterSlider(mode, info.minimumValue, info.maximumValue, info.defaultValue));
        auto button = ZOVIndicatorButton::create(base::Rect(0, 0, 40, kModeButtonHeight));
        button->setTag(int(mode));
        button->setImage(ui::Image::named(info.iconImageName), ui::ControlState::Normal);
        button->setIndicatorColor(indicator);
        button->setAdjustsImageWhenHighlighted(false);
        button->setClipsToBounds(true);
        button->layer().setCornerRadius(3);
        // The button is owned by the panel, so the handler keeps a weak pointer; a strong one
        // would form a cycle and the panel would never be freed.
        button->addTarget(
            [weakSelf](ui::Control& sender, unsigned) {
                if (auto self = weakSelf.lock()) self->adjustmentModeChangedAction(sender);
            },
            ui::ControlEvent::TouchDown);
        buttonRow_->addSubview(button);
        buttons_.push_back(button);
    }
    showButton_ = ZOVIndicatorButton::create(base::Rect(0, 0, 44, 44));
    showButton_->setImage(ui::Image::named("AdjustmentsButton"), ui::ControlState::Normal);
    showButton_->setIndicatorColor(indicator);
    showButton_->addTarget(
        [weakSelf] {
            if (auto self = weakSelf.lock()) self->showAdjustmentsAction();
        },
        ui::ControlEvent::TouchUpInside);
    layoutPanel();
    // mode_ is still empty here, so 0 does not count as the current mode and the first button and
    // slider really get selected.
    setAdjustmentMode(0);
}

std::shared_ptr<ZOVSlider> ZOVCaptureAdjustmentsPanel::createParameterSlider(std::uint64_t tag,
                                                                             double minValue, double maxValue,
                                                                             double defaultValue) {
    auto slider = ZOVSlider::create(base::Rect(10, 0, 300, kSliderHeight));
    slider->setTag(int(tag));
    slider->setValue(float(defaultValue), float(minValue), float(maxValue), float(defaultValue), false);
    slider->setThumbSize(16);
    slider->setPopoverEnabled(false);
    slider->setAlpha(0.5);
    std::string caption = base::localized(ZOVCaptureAdjustments::modeInfo(tag)->label);
    if (tag == ZOVCaptureAdjustmentDenoise) caption += " " + base::localized("(applied during capture)");
    slider->setLabelText(caption);
    std::weak_ptr<ZOVCaptureAdjustmentsPanel> weakSelf = weak_from_this();
    slider->addTarget(
        [weakSelf](ui::Control& sender, unsigned) {
            if (auto self = weakSelf.lock())
                self->adjustmentSliderValueChanged(static_cast<ZOVSlider&>(sender));
        },
        ui::ControlEvent::ValueChanged);
    slider->addTarget(
        [weakSelf](ui::Control& sender, unsigned) {
            if (auto self = weakSelf.lock())
                self->adjustmentSliderValueReset(static_cast<ZOVSlider&>(sender));
        },
        ui::ControlEvent::TouchDownRepeat);
    sliderContainer_->addSubview(slider);
    // Grows together with sliders_, because layoutPanel reads offsets_[i] for every slider.
    offsets_.push_back(0);
    return slider;
}

void ZOVCaptureAdjustmentsPanel::installInView(const std::shared_ptr<ui::View>& container,
                                               double bottomPanelMinY) {
    // With bottomPanelMinY at 600 the panel runs from 524 to 600. The flexible top margin then
    // keeps its distance to the container's bottom when the height changes.
    panelView_->setFrame(
        base::Rect(0, bottomPanelMinY - kPanelHeight, container->bounds().width(), kPanelHeight));
    panelView_->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleTopMargin);
    container->addSubview(panelView_);
    layoutPanel();
}

void ZOVCaptureAdjustmentsPanel::layoutPanel() {
    const double width = panelView_->bounds().width();
    effectView_->setFrame(panelView_->bounds());
    buttonRow_->setFrame(base::Rect(0, 0, width, kModeButtonHeight));
    sliderContainer_->setFrame(base::Rect(0, kModeButtonHeight, width, kSliderHeight));
    // Each button is centred in an equal share of the width: at 400 points and eight buttons the
    // share is 50, so button 2 starts at 2 * 50 + 5 = 105. The buttons must exist before this
    // runs, as their count is the divisor.
    const double step = width / double(buttons_.size());
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        buttons_[i]->setFrame(base::Rect(double(i) * step + (step - 40) / 2, 0, 40, kModeButtonHeight));
    for (std::size_t i = 0; i < sliders_.size(); ++i)
        sliders_[i]->setFrame(base::Rect(10, offsets_[i], std::max(width - 20, 0.0), kSliderHeight));
}

// Searches by tag, so an unknown mode yields nullptr and callers have to test the result.
std::shared_ptr<ZOVSlider> ZOVCaptureAdjustmentsPanel::adjustmentSliderForMode(std::uint64_t mode) const {
    for (const auto& slider : sliders_)
        if (std::uint64_t(slider->tag()) == mode) return slider;
    return nullptr;
}

void ZOVCaptureAdjustmentsPanel::setAdjustmentMode(std::uint64_t mode) {
    // An empty mode_ equals no number, so the first valid call always passes.
    if (mode >= buttons_.size() || mode_ == mode) return;
    mode_ = mode;
    for (std::size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->setSelected(i == mode);
    ui::View::animate(kAnimationDuration, [this] { updateAdjustmentSlidersVisibility(); });
}

void ZOVCaptureAdjustmentsPanel::updateAdjustmentSlidersVisibility() {
    const double h = sliderContainer_->bounds().height();
    const std::uint64_t mode = mode_.value_or(0);
    for (std::size_t i = 0; i < sliders_.size(); ++i) {
        // Sliders before the chosen one park above the strip and later ones below it, where the
        // container clips them. For mode 2 and a height of 44 the offsets are -44, -44, 0, 44 and
        // so on, which makes a mode change look like a vertical scroll.
        offsets_[i] = i < mode ? -h : (i > mode ? h : 0);
        sliders_[i]->setAlpha(std::uint64_t(sliders_[i]->tag()) == mode ? 1 : 0);
    }
    layoutPanel();
}

void ZOVCaptureAdjustmentsPanel::setAdjustmentsPanelVisible(bool visible) {
    // Set before the early return, so the button shows the requested state even when the
    // visibility does not change.
    showButton_->setSelected(visible);
    if (visible == visible_) return;
    visible_ = visible;
    auto effect = effectView_;
    auto panel = panelView_;
    if (visible) {
        // The panel has to be unhidden before the slide. The effect view starts one panel height
        // lower, outside the clipped area, and rises into place.
        panel->setHidden(false);
        effect->setTransform(base::AffineTransform::translation(0, kPanelHeight));
        ui::View::animate(kAnimationDuration,
                          [effect] { effect->setTransform(base::AffineTransform::identity()); });
        return;
    }
    // Hiding waits for the end of the slide, since a panel hidden at once would vanish without it.
    std::weak_ptr<ZOVCaptureAdjustmentsPanel> weakSelf = weak_from_this();
    ui::View::animate(
        kAnimationDuration,
        [effect] { effect->setTransform(base::AffineTransform::translation(0, kPanelHeight)); },
        [weakSelf](bool) {
            auto self = weakSelf.lock();
            // Shown again while it slid away: it stays.
            if (!self || self->visible_) return;
            self->effectView_->setTransform(base::AffineTransform::identity());
            self->panelView_->setHidden(true);
        });
}

void ZOVCaptureAdjustmentsPanel::adjustmentModeChangedAction(const ui::Control& sender) {
    const std::uint64_t tag = std::uint64_t(sender.tag());
    // A press on the current mode ends here, so it sends no analytics event.
    if (mode_ == tag) return;
    setAdjustmentMode(tag);
    const auto* info = ZOVCaptureAdjustments::modeInfo(tag);
    if (auto host = host_.lock(); host && info) host->cameraAnalyticsEvent(info->analyticsLabel);
}

void ZOVCaptureAdjustmentsPanel::adjustmentSliderValueChanged(ZOVSlider& slider) {
    const std::uint64_t mode = std::uint64_t(slider.tag());
    const auto* info = ZOVCaptureAdjustments::modeInfo(mode);
    if (!info) return;
    const double value = slider.value();
    // The target gets the value before the host is told, so a host that reads the target on being
    // called finds the new value. Without a host the value is still applied and the indicators
    // still refresh; the flash button update and the message are skipped.
    if (auto target = target_.lock()) ZOVCaptureAdjustments::applyAdjustment(mode, value, *target);
    imageFilteringParametersDidChange();
    auto host = host_.lock();
    if (!host) return;
    host->updateFlashModeButton();
    host->showHUDMessage(ZOVCaptureAdjustments::hudMessage(base::localized(info->label), value), false);
}

void ZOVCaptureAdjustmentsPanel::adjustmentSliderValueReset(ZOVSlider& slider) {
    slider.resetToDefaultValueAnimated(true);
    // The event is sent by hand so that a reset takes the same path as a drag, through
    // adjustmentSliderValueChanged to the target and the host.
    slider.sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
}

// The default is also what updateIndicators compares with, so a new default can change a button's
// mark at the next refresh even if the slider's value stays put.
void ZOVCaptureAdjustmentsPanel::setSkinTuneDefault(float value) {
    if (auto slider = adjustmentSliderForMode(ZOVCaptureAdjustmentSkinTune)) slider->setDefaultValue(value);
}

// A value set from outside moves the slider only: whoever set it has applied it already.
void ZOVCaptureAdjustmentsPanel::setAdjustmentSliderValue(std::uint64_t mode, float value, bool animated) {
    if (auto slider = adjustmentSliderForMode(mode)) slider->setValue(value, animated);
    updateIndicatorsSoon();
}

void ZOVCaptureAdjustmentsPanel::imageFilteringParametersDidChange() {
    if (auto host = host_.lock()) host->imageFilteringParametersDidChange();
    updateIndicatorsSoon();
}

// Runs after the main queue's current work. Several requests may queue up, but each refresh
// recomputes the marks from the sliders, so repeats give the same result.
void ZOVCaptureAdjustmentsPanel::updateIndicatorsSoon() {
    std::weak_ptr<ZOVCaptureAdjustmentsPanel> weakSelf = weak_from_this();
    base::Queue::main().async([weakSelf] {
        if (auto self = weakSelf.lock()) self->updateIndicators();
    });
}

void ZOVCaptureAdjustmentsPanel::updateIndicators() {
    bool any = false;
    for (std::size_t i = 0; i < buttons_.size() && i < sliders_.size(); ++i) {
        // An exact comparison: the mark goes out when the value equals the default, not when it is
        // merely close to it. One slider off its default is enough to light the button that opens
        // the panel.
        const bool on = sliders_[i]->value() != sliders_[i]->defaultValue();
        buttons_[i]->setIndicatorOn(on, true);
        any = any || on;
    }
    showButton_->setIndicatorOn(any, true);
}
