/*
 * Runs an adjustment panel of two captioned sliders, each bound to a parameter path. One index, 0
 * or 1, ties together the path, the caption, the label, the slider and the slider's tag. loadView
 * builds the views, then viewDidLoad copies range, default and value from the parameters and wires
 * the events. User changes travel from slider to parameter by way of the tag, while
 * filterConfigurationDidChange carries values the other way.
 */
#include "tools/ui/ZOVSliderPairPanelViewController.h"

#include "platform/base/Localized.h"
#include "platform/ui/Label.h"
#include "tools/ui/ZOVSlider.h"

ZOVSliderPairPanelViewController::ZOVSliderPairPanelViewController(std::array<std::string, 2> parameterMap,
                                                                   std::array<std::string, 2> captions)
    : parameterMap_(std::move(parameterMap)), captions_(std::move(captions)) {}

// The derived panels supply only data. Paths and captions pair up by position, so reordering one
// list without the other would label a slider with the wrong parameter. Captions are localized
// once, at construction.
ZOVDenoiseViewController::ZOVDenoiseViewController()
    : ZOVSliderPairPanelViewController({"Detail.Denoise", "Detail.DenoiseColor"},
                                       {base::localized("Luminance"), base::localized("Color")}) {}

ZOVPresenceViewController::ZOVPresenceViewController()
    : ZOVSliderPairPanelViewController({"Detail.Presence.Orton", "Detail.Presence.SoftLight"},
                                       {base::localized("Glow"), base::localized("Soft Light")}) {}

ZOVSkinTuneViewController::ZOVSkinTuneViewController()
    : ZOVSliderPairPanelViewController({"Detail.Skin.Smoothing", "Detail.Skin.Brightening"},
                                       {base::localized("Smoothing"), base::localized("Brightening")}) {}

void ZOVSliderPairPanelViewController::loadView() {
    auto root = std::make_shared<ui::View>(base::Rect{0, 0, 375, kPanelHeight});
    for (std::size_t i = 0; i < 2; ++i) {
        labelMap_[i] = makeCaption(captions_[i]);
        root->addSubview(labelMap_[i]);
        sliderMap_[i] = ZOVSlider::create({0, 0, 260, 36});
        root->addSubview(sliderMap_[i]);
    }
    setView(root);
}

void ZOVSliderPairPanelViewController::viewDidLayoutSubviews() {
    const double width = view()->bounds().size.width;
    constexpr double rowHeight = 40, top = 8;
    // The caption column takes 35% of the width, capped at 92. At width 375 the share would be
    // 131.25, so the cap applies and the slider spans x 92 to 363; the cap stops applying below
    // about 263.
    const double captionWidth = std::min(92.0, width * 0.35);
    for (std::size_t i = 0; i < 2; ++i) {
        const double y = top + rowHeight * double(i);
        labelMap_[i]->setFrame({12, y + 10, captionWidth - 12, 16});
        sliderMap_[i]->setFrame({captionWidth, y, width - captionWidth - 12, 36});
    }
}

void ZOVSliderPairPanelViewController::viewDidLoad() {
    ZOVAdjustmentPanelViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::clear());
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& slider = sliderMap_[i];
        // With no parameter at the path, the slider keeps its built-in range of 0 to 1 and is
        // still wired below.
        if (auto parameter = parameterAtPath(parameterMap_[i])) {
            slider->setMinimumValue(parameter->minValue().floatValue());
            slider->setMaximumValue(parameter->maxValue().floatValue(1));
            slider->setDefaultValue(parameter->defaultValue().floatValue());
            slider->setValue(parameter->value().floatValue());
        }
        // The handlers find their parameter through this tag, so it must equal the index into
        // parameterMap_.
        slider->setTag(int(i));
        slider->setThumbSize(20);
        // Turns a member function into a control callback. Both casts are unchecked, so it may be
        // used only for this panel and for ZOVSlider senders.
        auto handler = [this](void (ZOVSliderPairPanelViewController::*method)(ZOVSlider&)) {
            return whileAlive([method](ZOVAdjustmentPanelViewController& panel, ui::Control& sender) {
                (static_cast<ZOVSliderPairPanelViewController&>(panel).*method)(static_cast<ZOVSlider&>(sender));
            });
        };
        wireControl(slider, handler(&ZOVSliderPairPanelViewController::sliderStart),
                    handler(&ZOVSliderPairPanelViewController::sliderStop),
                    handler(&ZOVSliderPairPanelViewController::sliderReset),
                    handler(&ZOVSliderPairPanelViewController::sliderValueChanged));
    }
}

void ZOVSliderPairPanelViewController::sliderStart(ZOVSlider&) { controlStarted(); }

void ZOVSliderPairPanelViewController::sliderStop(ZOVSlider&) { controlStopped(); }

void ZOVSliderPairPanelViewController::sliderValueChanged(ZOVSlider& slider) {
    const int tag = slider.tag();
    // A negative tag would become a huge index once cast to size_t.
    if (tag < 0 || tag > 1) return;
    storeValue(parameterAtPath(parameterMap_[std::size_t(tag)]), base::Value(slider.value()));
}

void ZOVSliderPairPanelViewController::sliderReset(ZOVSlider& slider) {
    const int tag = slider.tag();
    if (tag < 0 || tag > 1) return;
    resetParameterWithFade(parameterAtPath(parameterMap_[std::size_t(tag)]));
    // The slider returns to the default copied in viewDidLoad. This sends no control event, so
    // sliderValueChanged doesn't run for it.
    slider.resetToDefaultValueAnimated(true);
}

void ZOVSliderPairPanelViewController::stepSliderAtIndex(int index, int direction) {
    if (index < 0 || index > 1) return;
    if (auto slider = sliderMap()[std::size_t(index)]) stepSliderByKey(*slider, direction);
}

// setValue sends no control event, so refreshing the sliders doesn't store the values back.
void ZOVSliderPairPanelViewController::filterConfigurationDidChange() {
    for (std::size_t i = 0; i < 2; ++i)
        if (auto parameter = parameterAtPath(parameterMap_[i]))
            sliderMap_[i]->setValue(parameter->value().floatValue(), true);
}

std::vector<ui::KeyCommand> ZOVSliderPairPanelViewController::keyCommands() const {
    auto* self = const_cast<ZOVSliderPairPanelViewController*>(this);
    // Before loadView has made the labels, the titles come from the captions.
    const std::string first = labelMap_[0] ? labelMap_[0]->text() : captions_[0];
    const std::string second = labelMap_[1] ? labelMap_[1]->text() : captions_[1];
    return sliderKeyCommands(
        first, [self](int direction) { self->stepSliderAtIndex(0, direction); }, second,
        [self](int direction) { self->stepSliderAtIndex(1, direction); });
}

void stepSliderByKey(ZOVSlider& slider, int direction) {
    slider.setValue(float(slider.value() + direction * ZOVAdjustmentPanelViewController::kKeyStep), true);
    // setValue is silent, so the event is sent by hand; without it a key step would move the thumb
    // but never reach storeValue.
    slider.sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
}
