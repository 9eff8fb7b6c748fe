/*
 * Builds and runs the split-toning panel: two colour swatches, a balance slider and a
 * hue/saturation picker that fades in over the area above the panel. A swatch tap sets the two
 * adjusting flags, and those flags decide which tone the picker shows and which subparameters its
 * changes are written to. The document is the source of truth: filterConfigurationDidChange reads
 * it back into the swatches, slider and open picker. The picker is a child of the panel's parent,
 * not of the panel, so the panel has to take it down itself.
 */
#include "tools/ui/ZOVSplitToningViewController.h"

#include "editmodel/ui/ZOVFilteredImageViewProtocol.h"
#include "platform/base/Localized.h"
#include "platform/ui/GestureRecognizers.h"
#include "platform/ui/Label.h"
#include "tools/ui/ZOVColorSwatchView.h"
#include "tools/ui/ZOVSlider.h"

void ZOVSplitToningViewController::loadView() {
    auto root = std::make_shared<ui::View>(base::Rect{0, 0, 375, kPanelHeight});
    highlightsLabel_ = makeCaption(base::localized("Highlights"));
    shadowsLabel_ = makeCaption(base::localized("Shadows"));
    balanceLabel_ = makeCaption(base::localized("Balance"));
    highlightsSwatchView_ = std::make_shared<ZOVColorSwatchView>(base::Rect{0, 0, 64, 30});
    shadowsSwatchView_ = std::make_shared<ZOVColorSwatchView>(base::Rect{0, 0, 64, 30});
    balanceSlider_ = ZOVSlider::create({0, 0, 260, 36});
    for (const std::shared_ptr<ui::View>& view :
         std::initializer_list<std::shared_ptr<ui::View>>{highlightsLabel_, highlightsSwatchView_, shadowsLabel_,
                                                          shadowsSwatchView_, balanceLabel_, balanceSlider_})
        root->addSubview(view);
    setView(root);
}

// Each half of the upper row holds a caption that ends where its swatch begins. At width 375 the
// left caption runs from 12 to 111.5 and its swatch to 175.5, while the right swatch ends at 363,
// level with the balance slider.
void ZOVSplitToningViewController::viewDidLayoutSubviews() {
    const double width = view()->bounds().size.width;
    const double half = width / 2;
    highlightsLabel_->setFrame({12, 14, half - 88, 16});
    highlightsSwatchView_->setFrame({half - 76, 7, 64, 30});
    shadowsLabel_->setFrame({half + 12, 14, half - 88, 16});
    shadowsSwatchView_->setFrame({width - 76, 7, 64, 30});
    balanceLabel_->setFrame({12, 58, 80, 16});
    balanceSlider_->setFrame({92, 48, width - 104, 36});
}

void ZOVSplitToningViewController::viewDidLoad() {
    ZOVAdjustmentPanelViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::clear());
    balanceSlider_->setMinimumValue(0);
    balanceSlider_->setMaximumValue(1);
    balanceSlider_->setValue(0.5f);
    balanceSlider_->setDefaultValue(0.5f);
    // Saturation 0 shows a plain grey of the tone's luminance until viewWillAppear reads the
    // document.
    shadowsSwatchView_->setHue(0, 0, kShadowsLuminance);
    highlightsSwatchView_->setHue(0, 0, kHighlightsLuminance);
    // The recognizer belongs to the swatch and its closure would belong to the recognizer, so a
    // strong pointer to the swatch would make it keep itself alive. The panel is held weakly for
    // the same reason.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    for (const auto& swatch : {shadowsSwatchView_, highlightsSwatchView_}) {
        std::weak_ptr<ZOVColorSwatchView> weakSwatch = swatch;
        swatch->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak, weakSwatch](ui::GestureRecognizer&) {
            auto strong = weak.lock();
            auto tapped = weakSwatch.lock();
            if (strong && tapped) static_cast<ZOVSplitToningViewController&>(*strong).tapGesture(tapped);
        }));
    }
    // Adapts a member function taking a ZOVSlider to the general panel and control signature that
    // whileAlive expects. The casts hold because the handlers are wired to balanceSlider_ of this
    // panel alone.
    auto handler = [this](void (ZOVSplitToningViewController::*method)(ZOVSlider&)) {
        return whileAlive([method](ZOVAdjustmentPanelViewController& panel, ui::Control& sender) {
            (static_cast<ZOVSplitToningViewController&>(panel).*method)(static_cast<ZOVSlider&>(sender));
        });
    };
    wireControl(balanceSlider_, handler(&ZOVSplitToningViewController::sliderStart),
                handler(&ZOVSplitToningViewController::sliderStop), handler(&ZOVSplitToningViewController::sliderReset),
                handler(&ZOVSplitToningViewController::sliderValueChanged));
}

void ZOVSplitToningViewController::viewWillAppear(bool animated) {
    ZOVAdjustmentPanelViewController::viewWillAppear(animated);
    filterConfigurationDidChange();
}

// A missing group or subparameter reads as 0, so callers need no null checks of their own.
double ZOVSplitToningViewController::subvalue(const char* name) {
    auto group = splitToning();
    auto sub = group ? group->subparameterWithName(name) : nullptr;
    return sub ? sub->value().doubleValue() : 0;
}

// May be called before the panel is on screen, and the swatches and slider do not exist until
// loadView has run, hence the load first.
void ZOVSplitToningViewController::filterConfigurationDidChange() {
    loadViewIfNeeded();
    shadowsSwatchView_->setHue(subvalue("ShadowHue"), subvalue("ShadowSat"), kShadowsLuminance);
    highlightsSwatchView_->setHue(subvalue("HiliteHue"), subvalue("HiliteSat"), kHighlightsLuminance);
    balanceSlider_->setValue(float(subvalue("Balance")));
    updatePickerView();
}

// Does nothing while the picker is closed. The highlights flag alone decides the tone, so it must
// be up to date before this is called.
void ZOVSplitToningViewController::updatePickerView() {
    if (!pickerVC_) return;
    const auto& picker = pickerVC_->pickerView();
    picker->setHue(subvalue(adjustingHighlights_ ? "HiliteHue" : "ShadowHue"));
    picker->setSaturation(subvalue(adjustingHighlights_ ? "HiliteSat" : "ShadowSat"));
}

void ZOVSplitToningViewController::tapGesture(const std::shared_ptr<ZOVColorSwatchView>& swatch) {
    const bool isShadows = swatch == shadowsSwatchView_, isHighlights = swatch == highlightsSwatchView_;
    if ((adjustingShadows_ && isShadows) || (adjustingHighlights_ && isHighlights)) {
        closePicker();
        return;
    }
    // Set before the picker is made or refreshed, because updatePickerView and
    // hueSatPickerValueChanged choose their tone by these flags.
    adjustingShadows_ = isShadows;
    adjustingHighlights_ = isHighlights;
    auto parent = parentViewController();
    // An open picker is kept when the other swatch is tapped; just the borders and the shown
    // values change.
    if (!pickerVC_ && parent) {
        pickerVC_ = std::make_shared<ZOVHueSatPickerViewController>();
        pickerVC_->setDelegate(std::static_pointer_cast<ZOVSplitToningViewController>(shared_from_this()));
        parent->addChildViewController(pickerVC_);
        // The panel's top edge in the parent's coordinates is also the picker's height: a panel
        // starting at y 500 gets a picker from 0 to 500.
        const double top = view()->convertPointToView({0, 0}, parent->view().get()).y;
        auto pickerView = pickerVC_->view();
        pickerView->setFrame({0, 0, view()->bounds().size.width, top});
        pickerView->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleTopMargin);
        // Transparent before it joins the hierarchy, so that the fade starts from nothing.
        pickerView->setAlpha(0);
        parent->view()->addSubview(pickerView);
        pickerVC_->didMoveToParentViewController(parent.get());
        ui::View::animate(kPickerFadeDuration, [pickerView]() { pickerView->setAlpha(1); });
    }
    (isShadows ? shadowsSwatchView_ : highlightsSwatchView_)->layer().setBorderColor(ui::Color::white());
    (isShadows ? highlightsSwatchView_ : shadowsSwatchView_)->layer().setBorderColor(ui::Color::darkGray());
    updatePickerView();
}

// The borders are reset first because they depend on the flags, which are cleared at the end.
void ZOVSplitToningViewController::closePicker() {
    if (adjustingShadows_) shadowsSwatchView_->layer().setBorderColor(ui::Color::darkGray());
    if (adjustingHighlights_) highlightsSwatchView_->layer().setBorderColor(ui::Color::darkGray());
    // Moving the pointer out empties pickerVC_ at once, so a tap during the fade builds a new
    // picker instead of reusing the one going away. The animation closures hold the old view until
    // it is removed.
    if (auto picker = std::move(pickerVC_)) {
        pickerVC_.reset();
        picker->willMoveToParentViewController(nullptr);
        picker->removeFromParentViewController();
        auto pickerView = picker->view();
        ui::View::animate(
            kPickerFadeDuration, [pickerView]() { pickerView->setAlpha(0); },
            [pickerView](bool) { pickerView->removeFromSuperview(); });
    }
    adjustingShadows_ = adjustingHighlights_ = false;
}

// Updates the swatch first, so it follows the picker even when there is no parameter group to
// write to.
void ZOVSplitToningViewController::hueSatPickerValueChanged(ZOVHueSatPickerViewController& picker) {
    const double hue = picker.pickerView()->hue(), saturation = picker.pickerView()->saturation();
    if (adjustingHighlights_)
        highlightsSwatchView_->setHue(hue, saturation, kHighlightsLuminance);
    else
        shadowsSwatchView_->setHue(hue, saturation, kShadowsLuminance);
    auto group = splitToning();
    if (!group) return;
    const char* hueName = adjustingHighlights_ ? "HiliteHue" : "ShadowHue";
    const char* satName = adjustingHighlights_ ? "HiliteSat" : "ShadowSat";
    if (auto sub = group->subparameterWithName(hueName)) sub->setValue(ParameterValue(base::Value(hue)));
    if (auto sub = group->subparameterWithName(satName)) sub->setValue(ParameterValue(base::Value(saturation)));
    // Hue and saturation are set directly on their subparameters, so one report for the group
    // covers both, and the image view is then told to redraw.
    reportChange(group);
    if (auto view = filteredImageView()) view->filterParametersDidChange();
}

void ZOVSplitToningViewController::hueSatPickerViewShouldClose(ZOVHueSatPickerViewController&) { closePicker(); }

void ZOVSplitToningViewController::willMoveToParentViewController(ui::ViewController* parent) {
    // A null parent means the panel is being removed. The picker hangs on the old parent and would
    // stay on screen, so it is closed before the base class goes on.
    if (!parent && pickerVC_) closePicker();
    ZOVAdjustmentPanelViewController::willMoveToParentViewController(parent);
}

void ZOVSplitToningViewController::sliderStart(ZOVSlider&) { controlStarted(); }

void ZOVSplitToningViewController::sliderStop(ZOVSlider&) { controlStopped(); }

// The slider's range of 0 to 1 is stored as it is, without conversion.
void ZOVSplitToningViewController::sliderValueChanged(ZOVSlider& slider) {
    storeValue(parameterAtPath("Tune.SplitToning.Balance"), base::Value(slider.value()));
}

void ZOVSplitToningViewController::sliderReset(ZOVSlider& slider) {
    auto balance = parameterAtPath("Tune.SplitToning.Balance");
    resetParameterWithFade(balance);
    // Takes the parameter's value after the reset rather than the slider's own default of 0.5, so
    // the thumb shows what the document holds.
    if (balance) slider.setValue(balance->value().floatValue(), true);
}
