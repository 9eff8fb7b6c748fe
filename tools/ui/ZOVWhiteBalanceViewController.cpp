/*
 * Drives the white balance panel: temperature and tint sliders, a row of presets and an eyedropper
 * with a draggable loupe over the photo. It works in two modes: relative, where slider values are
 * stored as they are, and absolute, where they are converted to and from kelvin and tint units.
 * Slider moves, presets and the loupe change the same parameter group, and the sliders and preset
 * highlights are then brought into line with it. Other actions on the panel close the loupe, since
 * the values no longer come from its point. Defaults must be read before the preset buttons are
 * compared, because the As Shot preset is filled in from them.
 */
#include "tools/ui/ZOVWhiteBalanceViewController.h"

#include <algorithm>
#include <cmath>

#include "editmodel/core/ZOVFilterManager.h"
#include "editmodel/ui/ZOVFilteredImageViewProtocol.h"
#include "platform/base/Formatters.h"
#include "platform/base/Localized.h"
#include "platform/base/Log.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/GLView.h"
#include "platform/ui/GestureRecognizers.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageRenderer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "tools/ui/ZOVSlider.h"
#include "tools/ui/ZOVSliderPairPanelViewController.h"

namespace {

// The kelvin value at slider position 0, where the warm and cool halves of the scale meet. Both
// conversions rely on these constants, so changing one moves the slider position of stored
// temperatures.
constexpr double kNeutralTemperature = 4990;
constexpr double kWarmSpan = 15010;  // 4990 K to 20000 K
constexpr double kCoolSpan = 2490;   // 4990 K down to 2500 K
constexpr double kFade = 0.3;

// The row is the slider's tag, the column the mode: relative first, absolute second.
const char* const kSliderParameters[2][2] = {{"Temperature", "AbsoluteTemperature"}, {"Tint", "AbsoluteTint"}};

// The filtered image view as a view of the hierarchy.
ui::View* imageViewOf(const std::shared_ptr<ZOVFilteredImageViewProtocol>& view) {
    // Gives null for a null pointer as well as for an object that is not a view, so callers make
    // one check for both.
    return dynamic_cast<ui::View*>(view.get());
}

}  // namespace

// The presets are pairs of temperature and tint, in the order of presetNames. The first pair is a
// placeholder until setSliderDefaultsFromWhiteBalanceConfig puts the photo's own values there, and
// the custom pair is replaced when a valid one is stored. A null argument selects the standard
// defaults.
ZOVWhiteBalanceViewController::ZOVWhiteBalanceViewController(base::UserDefaults* defaults)
    : whiteBalancePresets_{{0, 0}, {5200, 0}, {6000, 0}, {8000, 0}, {3000, 0}, {4000, 21}, {0, 0}},
      defaults_(defaults ? defaults : &base::UserDefaults::standard()) {
    const base::Value stored = defaults_->value(kCustomPresetKey);
    // A preset that was never saved is passed over here, so validCustomPreset logs a message just
    // for a value that is present but malformed.
    if (!stored.isNull())
        if (auto preset = validCustomPreset(stored)) whiteBalancePresets_[kCustomPresetIndex] = *preset;
}

// The position in this list is also the index into presetButtons_ and whiteBalancePresets_, so the
// three must be reordered together.
std::vector<std::string> ZOVWhiteBalanceViewController::presetNames() {
    return {base::localized("As Shot"),  base::localized("Daylight"),    base::localized("Cloudy"),
            base::localized("Shade"),    base::localized("Tungsten"),    base::localized("Fluorescent"),
            base::localized("Custom")};
}

// Two straight lines with different slopes meet at 0, so that the short cool range gets as much
// slider travel as the long warm one. Position 0.5 gives 4990 + 7505 = 12495 K, and -0.5 gives
// 4990 - 1245 = 3745 K.
double ZOVWhiteBalanceViewController::absoluteTemperatureFromSliderValue(double value) {
    if (value > 0) return kNeutralTemperature + kWarmSpan * value;
    if (value < 0) return kNeutralTemperature + kCoolSpan * value;
    return kNeutralTemperature;
}

// The inverse of absoluteTemperatureFromSliderValue: 12495 K gives 0.5 and 3000 K about -0.8.
// Nothing is clamped here, so 2000 K, which a stored custom preset may hold, gives about -1.2.
double ZOVWhiteBalanceViewController::absoluteTemperatureToSliderValue(double temperature) {
    if (temperature > kNeutralTemperature) return (temperature - kNeutralTemperature) / kWarmSpan;
    if (temperature < kNeutralTemperature) return (temperature - kNeutralTemperature) / kCoolSpan;
    return 0;
}

// Accepts just an array of two finite numbers within range, because the user defaults can hold a
// value of another shape. [5600, 10] is accepted, while [1500, 0] is logged and dropped, as is an
// array of three numbers.
std::optional<std::array<double, 2>> ZOVWhiteBalanceViewController::validCustomPreset(const base::Value& stored) {
    const base::Array* array = stored.arrayValue();
    if (array && array->size() == 2 && (*array)[0].isNumber() && (*array)[1].isNumber()) {
        const double temperature = (*array)[0].toDouble(), tint = (*array)[1].toDouble();
        if (std::isfinite(temperature) && std::isfinite(tint) && temperature >= 2000 && temperature <= 20000 &&
            tint >= -150 && tint <= 150)
            return std::array<double, 2>{temperature, tint};
    }
    base::log("ZOVWhiteBalanceViewController: ignoring a malformed custom white balance in the user defaults");
    return std::nullopt;
}

// Rounds to whole kelvin and leaves the digit grouping to the formatter.
std::string ZOVWhiteBalanceViewController::temperatureLabelText(double kelvin) {
    base::NumberFormatter formatter;
    formatter.setNumberStyle(base::NumberFormatter::Style::Decimal);
    formatter.setMaximumFractionDigits(0);
    return formatter.stringFromNumber(kelvin) + " K";
}

// ---- View ----

void ZOVWhiteBalanceViewController::loadView() {
    auto root = std::make_shared<ui::View>(base::Rect{0, 0, 375, kPanelHeight});
    temperatureLabel_ = makeCaption(base::localized("Temperature"));
    tintLabel_ = makeCaption(base::localized("Tint"));
    temperatureSlider_ = ZOVSlider::create({0, 0, 260, 36});
    tintSlider_ = ZOVSlider::create({0, 0, 260, 36});
    presetsView_ = std::make_shared<ui::ScrollView>(base::Rect{0, 0, 300, 32});
    presetsView_->setShowsHorizontalScrollIndicator(false);
    presetsView_->setShowsVerticalScrollIndicator(false);
    presetsView_->setAlwaysBounceVertical(false);
    const std::vector<std::string> names = presetNames();
    for (int i = 0; i < kPresetCount; ++i) {
        auto button = ui::Button::create(ui::ButtonType::System);
        button->setTitle(names[std::size_t(i)], ui::ControlState::Normal);
        button->setTitleColor(ui::Color::white(), ui::ControlState::Selected);
        button->titleLabel()->setFont(ui::Font::systemFont(11));
        // The name keeps clear of the button's sides: its neighbours' names stand apart from it.
        button->setContentEdgeInsets({0, kPresetMargin, 0, kPresetMargin});
        // The buttons are found by their position in this vector later on, so they must be added
        // in preset order.
        presetButtons_.push_back(button);
        presetsView_->addSubview(button);
    }
    eyeDropperButton_ = ui::Button::create(ui::ButtonType::System);
    eyeDropperButton_->setTitle(base::localized("Pick"), ui::ControlState::Normal);
    for (const std::shared_ptr<ui::View>& view : std::initializer_list<std::shared_ptr<ui::View>>{
             temperatureLabel_, temperatureSlider_, tintLabel_, tintSlider_, presetsView_, eyeDropperButton_})
        root->addSubview(view);
    setView(root);
}

void ZOVWhiteBalanceViewController::viewDidLayoutSubviews() {
    const double width = view()->bounds().size.width;
    constexpr double caption = 92, side = 12;
    // The test is on the width left for the slider after the caption column and the side margin: a
    // panel of 375 leaves 271.
    const bool besideCaptions = width - caption - side >= kMinimumSliderWidth;
    if (besideCaptions) {
        // Each caption beside its slider.
        temperatureLabel_->setFrame({side, 18, caption - side, 16});
        temperatureSlider_->setFrame({caption, 8, width - caption - side, 36});
        tintLabel_->setFrame({side, 58, caption - side, 16});
        tintSlider_->setFrame({caption, 48, width - caption - side, 36});
    } else {
        // Too narrow for both on a line: each caption over its slider, which takes the whole width.
        const double inner = std::max(0.0, width - 2 * side);
        temperatureLabel_->setFrame({side, 0, inner, 14});
        temperatureSlider_->setFrame({side, 12, inner, 34});
        tintLabel_->setFrame({side, 46, inner, 14});
        tintSlider_->setFrame({side, 58, inner, 34});
    }
    // The eyedropper at the preset row's end; in a narrow panel only as wide as its title, and the row
    // nearer the sides, so that the widest name stands whole in the row.
    const double eyeDropper =
        besideCaptions ? 52 : std::ceil(eyeDropperButton_->intrinsicContentSize().width);
    const double edge = besideCaptions ? 8 : 4;
    // In the wide layout at width 375 the row gets 375 - 52 - 16 - 4 = 303. It ends at 311 and the
    // eyedropper starts at 315, which is the gap of 4. The lower bound of 0 keeps a very narrow
    // panel from producing a negative width.
    const double rowWidth = std::max(0.0, width - eyeDropper - 2 * edge - 4);
    presetsView_->setFrame({edge, 92, rowWidth, 32});
    // Each button as wide as its name at the names' own size and a margin on either side, the names
    // all widened alike to fill the row when there is room; the margins stay, so the names never run
    // together, and the row scrolls when they do not fit.
    std::vector<double> natural;
    double total = 0;
    for (const auto& button : presetButtons_) {
        natural.push_back(std::ceil(button->titleLabel()->intrinsicContentSize().width));
        total += natural.back();
    }
    // What is left for the names themselves once the fixed margins of the buttons are taken off.
    const double row = rowWidth - 2 * kPresetMargin * double(presetButtons_.size());
    // Names are stretched but not squeezed. With names totalling 250 and room for 300 the factor
    // is 1.2 and the buttons fill the row exactly; with names totalling 400 it stays 1 and the row
    // scrolls.
    const double factor = total > 0 ? std::max(row / total, 1.0) : 1;
    double x = 0;
    for (std::size_t i = 0; i < presetButtons_.size(); ++i) {
        const double buttonWidth = natural[i] * factor + 2 * kPresetMargin;
        presetButtons_[i]->setFrame({x, 0, buttonWidth, 32});
        x += buttonWidth;
    }
    presetsView_->setContentSize({x, 32});
    eyeDropperButton_->setFrame({width - eyeDropper - edge, 92, eyeDropper, 32});
}

void ZOVWhiteBalanceViewController::viewDidLoad() {
    ZOVAdjustmentPanelViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::clear());
    int tag = 0;
    for (const auto& slider : {temperatureSlider_, tintSlider_}) {
        slider->setThumbSize(20);
        slider->setValue(0, -1, 1, 0, false);
        // The tag is the slider's row in kSliderParameters: 0 for temperature, 1 for tint. The
        // value handlers find their parameter by it.
        slider->setTag(tag++);
        auto handler = [this](void (ZOVWhiteBalanceViewController::*method)(ZOVSlider&)) {
            return whileAlive([method](ZOVAdjustmentPanelViewController& panel, ui::Control& sender) {
                (static_cast<ZOVWhiteBalanceViewController&>(panel).*method)(static_cast<ZOVSlider&>(sender));
            });
        };
        wireControl(slider, handler(&ZOVWhiteBalanceViewController::sliderStart),
                    handler(&ZOVWhiteBalanceViewController::sliderStop),
                    handler(&ZOVWhiteBalanceViewController::sliderReset),
                    handler(&ZOVWhiteBalanceViewController::sliderValueChanged));
    }
    // The presets are given in kelvin and absolute tint, so they are offered in absolute mode
    // only.
    presetsView_->setHidden(!absoluteMode_);
    // The buttons keep these closures and the panel keeps the buttons, so a strong pointer here
    // would keep the panel alive for good.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto on = [weak](void (ZOVWhiteBalanceViewController::*method)(ui::Button&)) {
        return [weak, method](ui::Control& sender, unsigned) {
            if (auto strong = weak.lock())
                (static_cast<ZOVWhiteBalanceViewController&>(*strong).*method)(static_cast<ui::Button&>(sender));
        };
    };
    // The first button resets to the photo's own values and the custom one must first check that a
    // preset exists; the others apply their fixed pair.
    for (int i = 0; i < kPresetCount; ++i) {
        auto method = i == 0                    ? &ZOVWhiteBalanceViewController::asShotPresetAction
                      : i == kCustomPresetIndex ? &ZOVWhiteBalanceViewController::customPresetAction
                                                : &ZOVWhiteBalanceViewController::presetAction;
        presetButtons_[std::size_t(i)]->addTarget(on(method), ui::ControlEvent::TouchUpInside);
    }
    eyeDropperButton_->addTarget(
        [weak]() {
            if (auto strong = weak.lock()) static_cast<ZOVWhiteBalanceViewController&>(*strong).eyeDropperAction();
        },
        ui::ControlEvent::TouchUpInside);
    presetButtons_.back()->addGestureRecognizer(
        std::make_shared<ui::LongPressGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
            // A long press goes through several states, and acting on the first alone saves the
            // preset once per press.
            if (recognizer.state() != ui::GestureRecognizerState::Began) return;
            if (auto strong = weak.lock()) static_cast<ZOVWhiteBalanceViewController&>(*strong).createCustomPreset();
        }));
}

void ZOVWhiteBalanceViewController::viewWillAppear(bool animated) {
    ZOVAdjustmentPanelViewController::viewWillAppear(animated);
    // Runs before updatePresetButtons because it refreshes the As Shot pair that the buttons are
    // compared with.
    setSliderDefaultsFromWhiteBalanceConfig();
    setSlidersFromWhiteBalanceConfigAnimated(false);
    updatePresetButtons();
}

void ZOVWhiteBalanceViewController::setAbsoluteMode(bool absolute) {
    if (absolute == absoluteMode_) return;
    absoluteMode_ = absolute;
    // Before the view exists, keeping the flag is enough: viewDidLoad and viewWillAppear read it
    // later.
    if (!isViewLoaded()) return;
    // The photo turned out to be another kind than when the panel opened (it was still loading): the
    // panel shows what it is now.
    presetsView_->setHidden(!absoluteMode_);
    hideLoupeView();
    setSliderDefaultsFromWhiteBalanceConfig();
    setSlidersFromWhiteBalanceConfigAnimated(false);
    updatePresetButtons();
}

// The sliders' defaults and the temperature's label for the mode, and in absolute mode the as-shot values
// as the As Shot preset (the photo's own, once it is loaded).
void ZOVWhiteBalanceViewController::setSliderDefaultsFromWhiteBalanceConfig() {
    loadViewIfNeeded();
    if (!absoluteMode_) {
        temperatureSlider_->setDefaultValue(0);
        tintSlider_->setDefaultValue(0);
        // Drops the kelvin formatter that an earlier spell in absolute mode may have left behind.
        temperatureSlider_->setValueLabelFormatter(nullptr);
        return;
    }
    auto temperature = subparameterForSlider(0), tint = subparameterForSlider(1);
    // Without both parameters the earlier defaults and the As Shot pair stay as they were.
    if (!temperature || !tint) return;
    const double defaultTemperature = temperature->defaultValue().doubleValue();
    const double defaultTint = tint->defaultValue().doubleValue();
    temperatureSlider_->setDefaultValue(float(absoluteTemperatureToSliderValue(defaultTemperature)));
    tintSlider_->setDefaultValue(float(absoluteTintToSliderValue(defaultTint)));
    whiteBalancePresets_[0] = {defaultTemperature, defaultTint};
    // The slider itself runs on its own scale, so the label converts the position to kelvin. The
    // lambda captures nothing and so does not depend on the panel's lifetime.
    temperatureSlider_->setValueLabelFormatter(
        [](double value) { return temperatureLabelText(absoluteTemperatureFromSliderValue(value)); });
}

void ZOVWhiteBalanceViewController::viewWillDisappear(bool animated) {
    ZOVAdjustmentPanelViewController::viewWillDisappear(animated);
    // The loupe lies over the photo, not in the panel, so it would stay behind, with panning and
    // zooming still turned off.
    hideLoupeView();
}

// ---- Parameters ----

ParameterConfigurationPtr ZOVWhiteBalanceViewController::whiteBalance() {
    auto manager = filterManager();
    return manager ? manager->config().whiteBalanceParameterConfiguration() : nullptr;
}

// Picks the parameter for the current mode: tag 1 gives Tint in relative mode and AbsoluteTint in
// absolute mode. An unknown tag, a missing manager or a missing group gives null.
ParameterConfigurationPtr ZOVWhiteBalanceViewController::subparameterForSlider(int tag) {
    auto group = whiteBalance();
    if (!group || tag < 0 || tag > 1) return nullptr;
    return group->subparameterWithName(kSliderParameters[tag][absoluteMode_ ? 1 : 0]);
}

// ---- Sliders ----

void ZOVWhiteBalanceViewController::sliderStart(ZOVSlider&) { controlStarted(); }

void ZOVWhiteBalanceViewController::sliderStop(ZOVSlider&) {
    controlStopped();
    updatePresetButtons();
}

void ZOVWhiteBalanceViewController::sliderValueChanged(ZOVSlider& slider) {
    auto parameter = subparameterForSlider(slider.tag());
    if (!parameter) return;
    double value = slider.value();
    if (absoluteMode_)
        value = slider.tag() == 0 ? absoluteTemperatureFromSliderValue(value) : absoluteTintFromSliderValue(value);
    storeValue(parameter, base::Value(value));
    updatePresetButtons();
    hideLoupeView();
}

void ZOVWhiteBalanceViewController::sliderReset(ZOVSlider& slider) {
    resetParameterWithFade(subparameterForSlider(slider.tag()));
    // The slider returns to its own default, which setSliderDefaultsFromWhiteBalanceConfig took
    // from the same parameter in absolute mode.
    slider.resetToDefaultValueAnimated(true);
    updatePresetButtons();
    hideLoupeView();
}

// The step sends the slider's value-changed event, so storing and the preset highlight go through
// sliderValueChanged as in a drag. An index other than 0 moves the tint.
void ZOVWhiteBalanceViewController::stepSliderAtIndex(int index, int direction) {
    loadViewIfNeeded();
    stepSliderByKey(index == 0 ? *temperatureSlider_ : *tintSlider_, direction);
}

std::vector<ui::KeyCommand> ZOVWhiteBalanceViewController::keyCommands() const {
    // The method is const but its commands move the sliders. They hold a plain pointer to the
    // panel, so they must not be run after it is gone.
    auto* self = const_cast<ZOVWhiteBalanceViewController*>(this);
    // Before the view is loaded there is no label to ask, so the same localized caption is looked
    // up directly.
    const std::string first = temperatureLabel_ ? temperatureLabel_->text() : base::localized("Temperature");
    const std::string second = tintLabel_ ? tintLabel_->text() : base::localized("Tint");
    return sliderKeyCommands(
        first, [self](int direction) { self->stepSliderAtIndex(0, direction); }, second,
        [self](int direction) { self->stepSliderAtIndex(1, direction); });
}

void ZOVWhiteBalanceViewController::filterConfigurationDidChange() {
    setSliderDefaultsFromWhiteBalanceConfig();
    setSlidersFromWhiteBalanceConfigAnimated(true);
    updatePresetButtons();
    hideLoupeView();
}

// The reverse of sliderValueChanged: stored values become slider positions, with conversion in
// absolute mode only. If either parameter is missing, both sliders stay where they are.
void ZOVWhiteBalanceViewController::setSlidersFromWhiteBalanceConfigAnimated(bool animated) {
    loadViewIfNeeded();
    auto temperature = subparameterForSlider(0), tint = subparameterForSlider(1);
    if (!temperature || !tint) return;
    double t = temperature->value().doubleValue(), n = tint->value().doubleValue();
    if (absoluteMode_) {
        t = absoluteTemperatureToSliderValue(t);
        n = absoluteTintToSliderValue(n);
    }
    temperatureSlider_->setValue(float(t), animated);
    tintSlider_->setValue(float(n), animated);
}

// ---- Presets ----

void ZOVWhiteBalanceViewController::applyPreset(const std::array<double, 2>& preset) {
    auto group = whiteBalance();
    if (!group) return;
    // Group and preset are captured by value, so the closure stays valid if the image view runs it
    // after this method has returned.
    auto change = [group, preset]() {
        if (auto temperature = group->subparameterWithName("AbsoluteTemperature"))
            temperature->setValue(ParameterValue(base::Value(preset[0])));
        if (auto tint = group->subparameterWithName("AbsoluteTint")) tint->setValue(ParameterValue(base::Value(preset[1])));
    };
    // The image view is handed the change together with the fade; without an image view the values
    // are set straight away.
    if (auto view = filteredImageView())
        view->performFadeAnimationWithDuration(kFade, change, nullptr);
    else
        change();
    // The positions come from the preset, not from the parameters, so they do not depend on when
    // the fade runs the change. Tungsten at 3000 K moves the temperature slider to about -0.8.
    temperatureSlider_->setValue(float(absoluteTemperatureToSliderValue(preset[0])), true);
    tintSlider_->setValue(float(absoluteTintToSliderValue(preset[1])), true);
    reportChange(group);
}

// Compares by address and clears the other buttons. It gives immediate feedback, and a later
// updatePresetButtons decides again from the stored values.
void ZOVWhiteBalanceViewController::selectOnly(ui::Button& sender) {
    for (const auto& button : presetButtons_) button->setSelected(button.get() == &sender);
}

void ZOVWhiteBalanceViewController::presetAction(ui::Button& sender) {
    // The button carries no index, so its place in the vector is looked up; that index then gives
    // both the preset pair and its name.
    for (std::size_t i = 0; i < presetButtons_.size(); ++i) {
        if (presetButtons_[i].get() != &sender) continue;
        applyPreset(whiteBalancePresets_[i]);
        selectOnly(sender);
        hideLoupeView();
        showHUDMessage(presetNames()[i]);
        return;
    }
}

void ZOVWhiteBalanceViewController::asShotPresetAction(ui::Button& sender) {
    auto group = whiteBalance();
    if (!group) return;
    // Resets the whole group instead of writing the first preset pair, so the parameters return to
    // their defaults rather than to a copy of them.
    resetParameterWithFade(group);
    temperatureSlider_->resetToDefaultValueAnimated(true);
    tintSlider_->resetToDefaultValueAnimated(true);
    selectOnly(sender);
    hideLoupeView();
    showHUDMessage(presetNames()[0]);
}

void ZOVWhiteBalanceViewController::customPresetAction(ui::Button& sender) {
    // Without a saved preset the tap changes no values and just explains how to set one.
    if (customPresetIsSet()) {
        applyPreset(whiteBalancePresets_[kCustomPresetIndex]);
        selectOnly(sender);
        hideLoupeView();
        showHUDMessage(base::localized("Custom"));
        return;
    }
    auto alert = ui::AlertController::create(base::localized("Custom White Balance"),
                                             base::localized("First set the custom white balance by long-presing on the button."),
                                             ui::AlertControllerStyle::Alert);
    alert->addAction(ui::AlertAction::create(base::localized("OK"), ui::AlertActionStyle::Cancel));
    // Presented by the outermost container, which stands in the window's hierarchy.
    std::shared_ptr<ui::ViewController> presenter = shared_from_this();
    while (auto parent = presenter->parentViewController()) presenter = parent;
    presenter->presentViewController(alert, true);
}

// Saves the current absolute values, whichever control they came from, for this panel and for
// later ones. Nothing is saved if either parameter is missing.
void ZOVWhiteBalanceViewController::createCustomPreset() {
    auto group = whiteBalance();
    if (!group) return;
    auto temperature = group->subparameterWithName("AbsoluteTemperature");
    auto tint = group->subparameterWithName("AbsoluteTint");
    if (!temperature || !tint) return;
    const std::array<double, 2> preset{temperature->value().doubleValue(), tint->value().doubleValue()};
    whiteBalancePresets_[kCustomPresetIndex] = preset;
    // Temperature first, then tint: the two-number array that validCustomPreset expects when the
    // next panel is constructed.
    defaults_->setValue(kCustomPresetKey, base::Value(base::Array{base::Value(preset[0]), base::Value(preset[1])}));
    updatePresetButtons();
    showHUDMessage(base::localized("Custom preset set"));
}

void ZOVWhiteBalanceViewController::updatePresetButtons() {
    if (!absoluteMode_ || presetButtons_.empty()) return;
    // White marks the custom button as ready for use, gray as not yet set.
    presetButtons_.back()->setTintColor(customPresetIsSet() ? ui::Color::white() : ui::Color::gray());
    auto group = whiteBalance();
    auto temperature = group ? group->subparameterWithName("AbsoluteTemperature") : nullptr;
    auto tint = group ? group->subparameterWithName("AbsoluteTint") : nullptr;
    if (!temperature || !tint) return;
    // Fractions are cut off on both sides before comparing, so 5200.7 K still lights Daylight,
    // whereas 5199.9 K does not. Several buttons can light at once, for example when the photo's
    // own values are 5200 and 0.
    const long currentTemperature = long(temperature->value().doubleValue());
    const long currentTint = long(tint->value().doubleValue());
    for (std::size_t i = 0; i < presetButtons_.size(); ++i)
        presetButtons_[i]->setSelected(long(whiteBalancePresets_[i][0]) == currentTemperature &&
                                       long(whiteBalancePresets_[i][1]) == currentTint);
}

// ---- Eyedropper and loupe ----

ui::Image ZOVWhiteBalanceViewController::loupeImageWithColor(const ui::Color& color) {
    return ui::ImageRenderer({kLoupeSize, kLoupeSize}).image([&color](ui::GraphicsContext& context) {
        const base::Rect square{0, 0, kLoupeSize, kLoupeSize};
        // The strokes are centred on these insets and 7.5 wide, so the white rings cover 6.75 to
        // 14.25 and 21.75 to 29.25 in from the edge. The coloured ring drawn next covers 10.5 to
        // 25.5 and leaves a white rim 3.75 wide on either side.
        for (double inset : {10.5, 25.5}) {
            context.saveGState();
            context.setShadow({0, 0}, 3, ui::Color::black().withAlpha(0.5));
            context.setStrokeColor(ui::Color::white());
            context.setLineWidth(7.5);
            context.strokeEllipse(square.insetBy(inset, inset));
            context.restoreGState();
        }
        context.saveGState();
        context.setStrokeColor(color);
        context.setLineWidth(15);
        context.strokeEllipse(square.insetBy(18, 18));
        context.restoreGState();
        // Each part is drawn between a save and a restore, so the shadow of one does not carry
        // over to the next.
        context.saveGState();
        context.setShadow({0, 0}, 1, ui::Color::black());
        context.setStrokeColor(ui::Color::white());
        context.setLineWidth(1);
        // The square reaches 5 to each side of the centre, the same 5 from which samplePoint
        // derives its radius.
        context.strokeRect({kLoupeSize / 2 - 5, kLoupeSize / 2 - 5, 10, 10});
        context.restoreGState();
    });
}

void ZOVWhiteBalanceViewController::eyeDropperAction() {
    loadViewIfNeeded();
    // The button's selected state doubles as the record of whether the eyedropper is on.
    if (eyeDropperButton_->isSelected())
        hideLoupeView();
    else
        showLoupeView();
}

void ZOVWhiteBalanceViewController::showLoupeView() {
    auto imageView = filteredImageView();
    ui::View* shownImage = imageViewOf(imageView);
    auto delegate = this->delegate();
    // Checked before anything is changed, so a failed start leaves neither a selected button nor a
    // picture that cannot be panned.
    if (!imageView || !shownImage || !delegate) return;
    eyeDropperButton_->setSelected(true);
    // Off while the loupe is up, so a drag moves the loupe and not the picture. hideLoupeView
    // turns it on again.
    imageView->setEnablePanAndZoom(false);
    double delay = 0;
    if (imageView->zoomScale() != 1) {
        imageView->animateToZoomScale(1, {0, 0});
        // The loupe waits for the zoom back to 1 before it springs up; at zoom 1 it appears
        // without delay.
        delay = 0.3;
    }
    auto loupe = std::make_shared<ui::ImageView>(loupeImageWithColor(ui::Color::clear()));
    loupe->setFrame({0, 0, kLoupeSize, kLoupeSize});
    loupe->setUserInteractionEnabled(true);
    delegate->modeViewControllerInsertFilteredImageOverlayView(*this, loupe);
    // Held weakly: the view hierarchy owns the loupe, and once it is gone the other loupe methods
    // find nothing and return.
    loupeView_ = loupe;
    auto container = loupe->superview();
    // A position of (0, 0) means not placed yet, and the loupe starts at the middle of the image
    // view, converted to its container's coordinates. Later openings reuse the last position.
    if (loupePosition_ == base::Point{0, 0}) {
        const base::Rect bounds = shownImage->bounds();
        loupePosition_ = shownImage->convertPointToView({bounds.midX(), bounds.midY()}, container.get());
    }
    loupe->setCenter(loupePosition_);
    loupe->setTransform(base::AffineTransform::scale(0, 0));
    // Needs loupeView_ and loupePosition_ to be set already, because samplePoint reads both.
    updateLoupeColor();
    // Opening the loupe already applies the balance for the point under it, without waiting for a
    // drag.
    setWhiteBalanceFromLoupeAnimated(true);
    setSlidersFromWhiteBalanceConfigAnimated(true);
    ui::View::animateWithSpring(0.3, delay, 0.75, 0, {}, [loupe]() { loupe->setTransform(base::AffineTransform::identity()); });
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    loupe->addGestureRecognizer(std::make_shared<ui::PanGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
        if (auto strong = weak.lock())
            static_cast<ZOVWhiteBalanceViewController&>(*strong).loupeViewPanGesture(
                static_cast<ui::PanGestureRecognizer&>(recognizer));
    }));
}

void ZOVWhiteBalanceViewController::hideLoupeView() {
    // The button does not exist before the view is loaded, and this method can be reached through
    // setAbsoluteMode or a disappearing panel, so it copes with there being neither button nor
    // loupe.
    if (eyeDropperButton_) eyeDropperButton_->setSelected(false);
    auto loupe = loupeView_.lock();
    if (!loupe) return;
    // Forgotten before the fade starts, so a second call does not start another one and a new
    // loupe can be opened meanwhile. The closures keep the old view until it is removed.
    loupeView_.reset();
    if (auto imageView = filteredImageView()) imageView->setEnablePanAndZoom(true);
    ui::View::animate(
        0.3,
        [loupe]() {
            loupe->setAlpha(0);
            loupe->setTransform(base::AffineTransform::scale(0.01, 0.01));
        },
        [loupe](bool) { loupe->removeFromSuperview(); });
}

// The rectangle the loupe's centre may move in, in the coordinates of the loupe's superview: the
// displayed picture without its frame. It is empty when the image view, loupe or manager is
// missing.
base::Rect ZOVWhiteBalanceViewController::loupeArea() const {
    auto imageView = filteredImageView();
    ui::View* shownImage = imageViewOf(imageView);
    auto loupe = loupeView_.lock();
    auto manager = const_cast<ZOVWhiteBalanceViewController*>(this)->filterManager();
    if (!shownImage || !loupe || !manager) return {};
    const base::Rect display = shownImage->convertRectToView(imageView->imageDisplayRect(), loupe->superview().get());
    const auto* gl = dynamic_cast<const ui::GLView*>(shownImage);
    // The content scale is known for a GL view only; other views, and a scale that is not
    // positive, count as 1.
    const double contentScale = gl && gl->contentScaleFactor() > 0 ? gl->contentScaleFactor() : 1;
    // The render scale combines zoom and fit scale and divides by the content scale: zoom 1, fit
    // 0.5 and content scale 2 give 0.25.
    const base::Rect inset =
        manager->imageRectInsetByFrameAtRenderScale(imageView->zoomScale() * imageView->fitToViewScale() / contentScale);
    // The left and top insets are taken off the opposite sides as well.
    return display.insetBy(inset.origin.x, inset.origin.y);
}

void ZOVWhiteBalanceViewController::moveLoupeTo(base::Point candidate) {
    auto loupe = loupeView_.lock();
    if (!loupe) return;
    const base::Rect area = loupeArea();
    // std::clamp requires its lower bound not to exceed the upper one. If the frame inset is
    // larger than the picture, the upper bound is raised to the lower and the loupe rests on that
    // edge.
    const base::Point clamped{std::clamp(candidate.x, area.minX(), std::max(area.minX(), area.maxX())),
                              std::clamp(candidate.y, area.minY(), std::max(area.minY(), area.maxY()))};
    loupe->setCenter(clamped);
    // Stored before the two calls below, since they sample at loupePosition_ and not at the view's
    // centre.
    loupePosition_ = clamped;
    updateLoupeColor();
    setWhiteBalanceFromLoupeAnimated(false);
}

void ZOVWhiteBalanceViewController::loupeViewPanGesture(ui::PanGestureRecognizer& recognizer) {
    auto loupe = loupeView_.lock();
    if (!loupe) return;
    if (recognizer.state() == ui::GestureRecognizerState::Began) {
        loupePositionAtPanStart_ = loupePosition_;
    } else if (recognizer.state() == ui::GestureRecognizerState::Changed) {
        const base::Point translation = recognizer.translationInView(loupe->superview().get());
        // The translation counts from the start of the drag, so it is added to the saved start and
        // not to the current position. From x 100, translations of 30 and then 50 give 130 and
        // then 150, and clamping at an edge leaves no lasting offset.
        moveLoupeTo({loupePositionAtPanStart_.x + translation.x, loupePositionAtPanStart_.y + translation.y});
    }
}

// Returns false and leaves both outputs untouched when there is nothing to sample.
bool ZOVWhiteBalanceViewController::samplePoint(base::Point& point, double& radius) const {
    auto imageView = filteredImageView();
    ui::View* shownImage = imageViewOf(imageView);
    auto loupe = loupeView_.lock();
    auto manager = const_cast<ZOVWhiteBalanceViewController*>(this)->filterManager();
    // The fit scale divides the radius below, so zero or less has to stop here. At a fit scale of
    // 0.25 and zoom 1 the radius is 5 / 0.25 = 20.
    if (!shownImage || !loupe || !manager || imageView->fitToViewScale() <= 0) return false;
    const base::Point inView = loupe->superview() ? loupe->superview()->convertPointToView(loupePosition_, shownImage)
                                                  : loupePosition_;
    // The position passes from the loupe's container to the image view, then to the filtered image
    // and last to the unfiltered one, where the colour is measured.
    point = manager->convertPointFromFilteredImageToUnfilteredImage(imageView->convertPointFromViewToFilteredImage(inView));
    radius = 5 / imageView->fitToViewScale() * imageView->zoomScale();
    return true;
}

void ZOVWhiteBalanceViewController::updateLoupeColor() {
    base::Point point;
    double radius = 0;
    auto loupe = loupeView_.lock();
    if (!loupe || !samplePoint(point, radius)) return;
    // The ring shows the colour of the unfiltered picture, so it does not shift with the balance
    // being set. If no colour comes back, the ring keeps its previous image. The manager was
    // already checked by samplePoint.
    if (auto color = filterManager()->unfilteredImageColorAtPoint(point, radius))
        loupe->setImage(loupeImageWithColor({color->red, color->green, color->blue, 1}));
}

void ZOVWhiteBalanceViewController::setWhiteBalanceFromLoupeAnimated(bool animated) {
    base::Point point;
    double radius = 0;
    if (!samplePoint(point, radius)) return;
    auto manager = filterManager();
    if (!manager) return;
    // The values come on the main queue once measured (a RAW photo is measured on a worker); the
    // picture and the controls follow them then.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The panel is held weakly because it may be closed before the measurement ends; its controls
    // are then left alone.
    manager->setWhiteBalanceWithReferenceGrayPoint(point, radius, [weak, animated] {
        auto strong = weak.lock();
        if (!strong) return;
        auto& self = static_cast<ZOVWhiteBalanceViewController&>(*strong);
        if (auto imageView = self.filteredImageView()) {
            if (animated)
                imageView->performFadeAnimationWithDuration(kFade, [] {}, nullptr);
            else
                imageView->filterParametersDidChange();
        }
        // Reported here and not when the measurement is requested, because the group holds its new
        // values only now. The sliders and preset highlights are read from them afterwards.
        self.reportChange(self.whiteBalance());
        self.setSlidersFromWhiteBalanceConfigAnimated(animated);
        self.updatePresetButtons();
    });
}
