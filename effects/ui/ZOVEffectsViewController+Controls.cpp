// The effects tool's controls: the strength slider and the template's parameter mapping behind it, the
// gradient mask panel, the texture panel (rotate, flips, tint), the on-image overlays the tool serves,
// the Brush button and Apply.
#include <cmath>
#include <numbers>

#include "app/core/GAManager.h"
#include "app/ui/ImageUtilities.h"
#include "app/ui/ZOVUISkin.h"
#include "editmodel/core/FilterConfigurationSet.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "editmodel/ui/ZOVFilteredImageViewProtocol.h"
#include "effects/ui/ZOVEffectsViewController.h"
#include "platform/base/Localized.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/SegmentedControl.h"
#include "tools/ui/overlays/FIOverlayViewFilterParameters.h"
#include "tools/ui/overlays/FIOverlayViewFocusAreas.h"
#include "tools/ui/overlays/FIOverlayViewGradients.h"

namespace {

// The index is both the segment and the number stored as the mask's "Type", so the order here must
// match the cases in activateFIOverlayView. The inverted list below must keep the same order and
// length.
const char* kSegmentImages[] = {"NoGradientButton", "LinearGradientButton", "MirroredLinearGradientButton",
                                "CircularGradientButton", "EllipticalGradientButton"};
const char* kInvertedSegmentImages[] = {"NoGradientButton", "InvertedLinearGradientButton",
                                        "InvertedMirroredLinearGradientButton",
                                        "InvertedCircularGradientButton", "InvertedEllipticalGradientButton"};
constexpr int kGradientTypeCount = 5;
// The tint slider lies at y 42 to 78 in the texture panel: a height of 40 cuts it off completely,
// a height of 80 shows it whole.
constexpr double kTintRowClosed = 40;
constexpr double kTintRowOpen = 80;
// Seconds the gradient panel keeps showing the old segment after it was told to close.
constexpr double kSegmentResetDelay = 0.3;

std::shared_ptr<ui::Button> imageButton(const char* image, const base::Rect& frame) {
    auto button = std::make_shared<ui::Button>(ui::ButtonType::Custom, frame);
    button->setImage(ui::Image::named(image), ui::ControlState::Normal);
    return button;
}

// A toggle shows whether it is on: selected, its image is drawn in the skin's selection colour.
void showSelectedState(ui::Button& button) {
    // A button without a normal image gets no selected one either, since there is nothing to tint.
    const ui::Image normal = button.imageForState(ui::ControlState::Normal);
    if (!normal.isNull())
        button.setImage(ImageUtil::tintedImageWithColor(normal, ZOVUISkin::sharedSkin().selectionColor()),
                        ui::ControlState::Selected);
}

}  // namespace

// ---- Views ----

void ZOVEffectsViewController::setupControlViews() {
    // Only builds the views; setupGradientControls and setupTextureControls put them on screen
    // later. The gradients button is not made here but is dereferenced below, so it must exist
    // before this runs.
    gradientControlsView_ = std::make_shared<ui::View>(base::Rect(0, 0, 320, 40));
    std::vector<std::string> blank(kGradientTypeCount, "");
    gradientTypeControl_ = std::make_shared<ui::SegmentedControl>(blank);
    gradientTypeControl_->setFrame({8, 4, 240, 32});
    gradientInvertButton_ = std::make_shared<ui::Button>(ui::ButtonType::System, base::Rect(256, 0, 56, 40));
    gradientInvertButton_->setTitle(base::localized("Invert"), ui::ControlState::Normal);
    gradientInvertButton_->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin);
    gradientControlsView_->addSubview(gradientTypeControl_);
    gradientControlsView_->addSubview(gradientInvertButton_);

    textureControlsView_ = std::make_shared<ui::View>(base::Rect(0, 0, 320, kTintRowClosed));
    textureControlsView_->setUserInteractionEnabled(true);
    textureRotateButton_ = imageButton("TextureRotateButton", {8, 0, 40, 40});
    textureFlipHorzButton_ = imageButton("TextureFlipHorzButton", {56, 0, 40, 40});
    textureFlipVertButton_ = imageButton("TextureFlipVertButton", {104, 0, 40, 40});
    textureColorButton_ = imageButton("TextureColorButton", {152, 0, 40, 40});
    showSelectedState(*textureColorButton_);
    showSelectedState(*gradientsButton_);
    textureColorSlider_ = ZOVSlider::create({8, 42, 304, 36});
    textureColorSlider_->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    for (const auto& view : std::vector<std::shared_ptr<ui::View>>{
             textureRotateButton_, textureFlipHorzButton_, textureFlipVertButton_, textureColorButton_,
             textureColorSlider_})
        textureControlsView_->addSubview(view);
    // Without clipping, the tint slider would show below the panel while the row is closed.
    textureControlsView_->setClipsToBounds(true);
}

// Run this after setupControlViews, because every control is dereferenced without a test.
void ZOVEffectsViewController::connectControlActions() {
    using P = ZOVEffectsViewController;
    gradientTypeControl_->addTarget(action(&P::gradientTypeChanged), ui::ControlEvent::ValueChanged);
    gradientInvertButton_->addTarget(action(&P::invertButtonClicked), ui::ControlEvent::TouchUpInside);
    textureRotateButton_->addTarget(action(&P::textureRotateAction), ui::ControlEvent::TouchUpInside);
    textureFlipHorzButton_->addTarget(action(&P::textureFlipHorzAction), ui::ControlEvent::TouchUpInside);
    textureFlipVertButton_->addTarget(action(&P::textureFlipVertAction), ui::ControlEvent::TouchUpInside);
    textureColorButton_->addTarget(action(&P::textureColorAction), ui::ControlEvent::TouchUpInside);
    textureColorSlider_->addTarget(action(&P::textureColorSliderValueChangedAction),
                                   ui::ControlEvent::ValueChanged);
    // A repeated touch down is a double tap, which takes the tint back to its default.
    textureColorSlider_->addTarget(action(&P::textureColorSliderTouchDownRepeatAction),
                                   ui::ControlEvent::TouchDownRepeat);
}

void ZOVEffectsViewController::setupGradientControls() {
    // The gradient panel becomes a sibling of the lower panel, so the lower panel must already
    // have a parent; until then this does nothing.
    auto parent = lowerControlPanel_ ? lowerControlPanel_->superview() : nullptr;
    if (!gradientControlsView_ || !parent) return;
    parent->addSubview(gradientControlsView_);
    gradientControlsView_->setHidden(true);
    gradientControlsView_->setBackgroundColor(ui::Color::black().withAlpha(0.25));
    // Emptied first so that a second call does not append another five images and shift the index
    // away from the segment number.
    segmentImages_.clear();
    invertedSegmentImages_.clear();
    for (int i = 0; i < kGradientTypeCount; ++i) {
        segmentImages_.push_back(ui::Image::named(kSegmentImages[i]));
        invertedSegmentImages_.push_back(ui::Image::named(kInvertedSegmentImages[i]));
    }
    gradientTypeControl_->setSelectedSegmentIndex(0);
    gradientInvertButton_->setHidden(true);
    gradientInvertButton_->setTitleColor(ZOVUISkin::sharedSkin().selectionColor(),
                                         ui::ControlState::Selected);
    // Comes after both image lists are filled, as it copies from them into the segments.
    updateSegmentedControlImages();
}

void ZOVEffectsViewController::setupTextureControls() {
    auto parent = lowerControlPanel_ ? lowerControlPanel_->superview() : nullptr;
    if (!textureControlsView_ || !parent) return;
    parent->addSubview(textureControlsView_);
    textureControlsView_->setHidden(true);
    textureControlsView_->setBackgroundColor(ui::Color::black().withAlpha(0.25));
    textureColorSlider_->setThumbSize(20);
    textureColorSlider_->setValue(0.0f, 0.0f, 1.0f, 0.0f, false);
}

// ---- Document access ----

FilterConfigurationSet* ZOVEffectsViewController::document() const {
    // The filter manager owns the configuration; the pointer is borrowed and must not outlive the
    // manager. It is null without a manager, and the lookups below pass that on as a null
    // parameter.
    return filterManager_ ? &filterManager_->config() : nullptr;
}

std::shared_ptr<ParameterConfiguration> ZOVEffectsViewController::parameterAtPath(
    const std::string& path) const {
    FilterConfigurationSet* config = document();
    return config ? config->parameterConfigurationNamed(path) : nullptr;
}

std::shared_ptr<ParameterConfiguration> ZOVEffectsViewController::gradientSubparameter(
    const char* name) const {
    // "Type" becomes "Mask.Gradient.Type". The result can be null, so callers test it before use.
    return parameterAtPath(std::string("Mask.Gradient.") + name);
}

std::shared_ptr<ParameterConfiguration> ZOVEffectsViewController::texturize(const char* name) const {
    return parameterAtPath(std::string("Texturize.") + name);
}

bool ZOVEffectsViewController::gradientSelected() const {
    // Segment 0 is "no gradient", hence greater than zero and not merely a valid index.
    return gradientTypeControl_ && gradientTypeControl_->selectedSegmentIndex() > 0;
}

bool ZOVEffectsViewController::invertGradient() const {
    return gradientInvertButton_ && gradientInvertButton_->isSelected();
}

// ---- Panels ----

void ZOVEffectsViewController::setPanelVisible(const std::shared_ptr<ui::View>& panel, bool visible) {
    // Leaves the panel alone when its hidden flag already matches the request, so
    // updateControlVisibility can be called freely without restarting the fade of a panel that is
    // already showing.
    if (!panel || panel->isHidden() == !visible) return;
    if (visible) {
        // Made transparent before it is unhidden, so that it does not flash at full strength
        // before the fade.
        panel->setAlpha(0);
        panel->setHidden(false);
        ui::View::animate(kFadeDuration, [panel] { panel->setAlpha(1); });
        return;
    }
    ui::View::animate(
        kFadeDuration, [panel] { panel->setAlpha(0); },
        [panel](bool) {
            // Hidden only when the fade has ended, since a hidden view would not be seen fading.
            // Alpha goes back to 1 so that the view is opaque again for whoever unhides it
            // directly.
            panel->setHidden(true);
            panel->setAlpha(1);
        });
}

void ZOVEffectsViewController::updateControlVisibility() {
    const bool selected = selectedEffect_ != nullptr;
    setPanelVisible(lowerControlPanel_, selected);
    setPanelVisible(gradientControlsView_, selected && gradientsButton_->isSelected());
    // The test of `selected` comes first because the rest dereferences the effect. The effect must
    // both carry "Texturize" settings and not ask for the controls to be hidden.
    const bool texture = selected && selectedEffect_->filterSettings().dictionary().count("Texturize") &&
                         !selectedEffect_->hideTextureControls();
    setPanelVisible(textureControlsView_, texture);
    const bool tintable = selected && selectedEffect_->canColorize();
    textureColorButton_->setEnabled(tintable);
    // Closing the row also takes "HueShift" back to 0, so no tint stays on an effect that cannot
    // be coloured.
    if (!tintable) showTextureColorSlider(false);
}

// ---- Strength slider ----

// The value goes to the mapped path; without a mapping it is the gradient mask's strength, which keeps
// the masking cache.
void ZOVEffectsViewController::applySliderSetting() {
    const float value = strengthSlider_->value();
    std::optional<std::string> path;
    // An "Amount" entry counts only when it is a string, the path of the parameter to drive; any
    // other kind of value is treated as no mapping.
    if (userParameterMapping_)
        if (auto found = userParameterMapping_->find("Amount");
            found != userParameterMapping_->end() && found->second.isString())
            path = found->second.toString();
    if (!path) {
        if (auto amount = gradientSubparameter("Amount"))
            amount->setValue(ParameterValue(base::Value(value)));
        return;
    }
    auto parameter = parameterAtPath(*path);
    // An unchanged value returns before the cache is cleared, so a slider event that moves nothing
    // does not cost a new effect image.
    if (parameter && parameter->value().isNumber() && parameter->value().floatValue() == value) return;
    if (parameter) parameter->setValue(ParameterValue(base::Value(value)));
    if (filterManager_) filterManager_->clearMaskingCache();
}

void ZOVEffectsViewController::sliderChanged() {
    // While dragging, the value is written directly and a redraw requested, with no fade;
    // sliderDoubleTapped makes its single jump through fade instead.
    applySliderSetting();
    if (auto imageView = filteredImageView()) imageView->filterParametersDidChange();
}

void ZOVEffectsViewController::sliderDoubleTapped() {
    // The slider is reset first because applySliderSetting takes the value from it.
    strengthSlider_->resetToDefaultValueAnimated(true);
    fade(action(&ZOVEffectsViewController::applySliderSetting));
}

// ---- Gradient mask ----

void ZOVEffectsViewController::showGradientControlsAction() {
    // Passes the opposite of the button's state and leaves the flag alone; showGradientControls
    // sets it.
    showGradientControls(!gradientsButton_->isSelected());
}

void ZOVEffectsViewController::showGradientControls(bool show) {
    auto typeParameter = gradientSubparameter("Type");
    if (show) {
        // The flag is set before updateControlVisibility, which reads it to decide whether the
        // gradient panel shows.
        gradientsButton_->setSelected(true);
        updateControlVisibility();
        // The type remembered at the last closing wins over the document's, because closing set
        // the document's to 0. For example, closing with type 3 stores 3 and writes 0, and opening
        // again selects segment 3 and writes 3 back.
        const int type =
            previousGradientType_.value_or(typeParameter ? int(typeParameter->value().doubleValue()) : 0);
        gradientTypeControl_->setSelectedSegmentIndex(type);
        gradientInvertButton_->setHidden(type == 0);
        // Must follow the segment selection above: the overlay is chosen from the selected
        // segment, not from the document.
        activateFIOverlayView();
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        fade([weak, type] {
            auto self = std::static_pointer_cast<ZOVEffectsViewController>(weak.lock());
            if (auto parameter = self ? self->gradientSubparameter("Type") : nullptr)
                parameter->setValue(ParameterValue(base::Value(type)));
        });
        return;
    }
    gradientsButton_->setSelected(false);
    updateControlVisibility();
    // Read before the fade at the end of this method writes 0 to the same parameter; read later,
    // the type to restore would be lost.
    previousGradientType_ = typeParameter ? int(typeParameter->value().doubleValue()) : 0;
    // Segment 0 is selected just for the next call, so that activateFIOverlayView drops the
    // gradient's overlay; the line after it puts the old segment back.
    gradientTypeControl_->setSelectedSegmentIndex(0);
    activateFIOverlayView();
    gradientTypeControl_->setSelectedSegmentIndex(*previousGradientType_);  // the fading panel still shows it
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The weak reference lets the controller go away during the delay; the block then does
    // nothing.
    base::Queue::main().after(kSegmentResetDelay, [weak] {
        if (auto self = std::static_pointer_cast<ZOVEffectsViewController>(weak.lock()))
            self->gradientTypeControl_->setSelectedSegmentIndex(0);
    });
    fade([weak] {
        auto self = std::static_pointer_cast<ZOVEffectsViewController>(weak.lock());
        if (auto parameter = self ? self->gradientSubparameter("Type") : nullptr)
            parameter->setValue(ParameterValue(base::Value(0)));
    });
}

void ZOVEffectsViewController::gradientTypeChanged() {
    updateSegmentedControlImages();
    // applyGradientSettings reads the type and the invert state from the controls when it runs, so
    // no values need to be passed along.
    fade(action(&ZOVEffectsViewController::applyGradientSettings));
    activateFIOverlayView();
    gradientInvertButton_->setHidden(!gradientSelected());
}

void ZOVEffectsViewController::invertButtonClicked() {
    // Toggled before the fade, because both calls in the block learn the new state through
    // invertGradient, which reads this button.
    gradientInvertButton_->setSelected(!gradientInvertButton_->isSelected());
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    fade([weak] {
        auto self = std::static_pointer_cast<ZOVEffectsViewController>(weak.lock());
        if (!self) return;
        self->updateSegmentedControlImages();
        self->applyGradientSettings();
    });
}

void ZOVEffectsViewController::applyGradientSettings() {
    // Copies both controls into the document, each only where the parameter exists. With the third
    // segment chosen and Invert on, "Type" becomes 2 and "Invert" true. The masking cache stays,
    // as only the mask changes.
    if (auto type = gradientSubparameter("Type"))
        type->setValue(ParameterValue(
            base::Value(gradientTypeControl_ ? gradientTypeControl_->selectedSegmentIndex() : 0)));
    if (auto invert = gradientSubparameter("Invert"))
        invert->setValue(ParameterValue(base::Value(invertGradient())));
}

void ZOVEffectsViewController::updateSegmentedControlImages() {
    const auto& images = invertGradient() ? invertedSegmentImages_ : segmentImages_;
    // Stops at the shorter of segments and images, so a call before setupGradientControls has
    // loaded the images changes nothing. The original rendering mode keeps the pictures' own
    // colours instead of tinting them as templates.
    for (int i = 0; i < gradientTypeControl_->numberOfSegments() && i < int(images.size()); ++i)
        gradientTypeControl_->setImage(images[i].withRenderingMode(ui::ImageRenderingMode::AlwaysOriginal),
                                       i);
}

// ---- Texture ----

void ZOVEffectsViewController::textureRotateAction() {
    // The texture is part of the cached effect image, so the cache has to go or the old angle
    // would still be shown.
    if (filterManager_) filterManager_->clearMaskingCache();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    fade([weak] {
        auto self = std::static_pointer_cast<ZOVEffectsViewController>(weak.lock());
        auto angle = self ? self->texturize("Angle") : nullptr;
        if (!angle) return;
        // Adds a quarter turn and wraps at a full one: 0 gives pi/2, and 3pi/2 gives 2pi, which
        // comes back to about 0. The angle therefore does not grow with repeated taps.
        const double turned =
            std::fmod(double(angle->value().floatValue()) + std::numbers::pi / 2, 2 * std::numbers::pi);
        angle->setValue(ParameterValue(base::Value(turned)));
    });
    updateTextureButtonStates();
}

void ZOVEffectsViewController::textureFlipHorzAction() {
    if (filterManager_) filterManager_->clearMaskingCache();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    fade([weak] {
        auto self = std::static_pointer_cast<ZOVEffectsViewController>(weak.lock());
        // The flip is stored as the number 0 or 1 and read as a boolean. The current value is read
        // inside the block, so each run turns over whatever the document holds then.
        if (auto flip = self ? self->texturize("FlipHorz") : nullptr)
            flip->setValue(ParameterValue(base::Value(flip->value().boolValue() ? 0 : 1)));
    });
    updateTextureButtonStates();
}

void ZOVEffectsViewController::textureFlipVertAction() {
    if (filterManager_) filterManager_->clearMaskingCache();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    fade([weak] {
        auto self = std::static_pointer_cast<ZOVEffectsViewController>(weak.lock());
        // Works as the horizontal flip does, on its own parameter, so the two flips combine
        // freely.
        if (auto flip = self ? self->texturize("FlipVert") : nullptr)
            flip->setValue(ParameterValue(base::Value(flip->value().boolValue() ? 0 : 1)));
    });
    updateTextureButtonStates();
}

// The buttons show the texture's state: turned by its angle, mirrored by its flips.
void ZOVEffectsViewController::updateTextureButtonStates() {
    auto angle = texturize("Angle");
    auto flipH = texturize("FlipHorz");
    auto flipV = texturize("FlipVert");
    // A parameter the effect lacks counts as not turned or not mirrored, which gives that button
    // its plain look.
    const double radians = angle ? angle->value().doubleValue() : 0;
    const bool horizontal = flipH && flipH->value().boolValue();
    const bool vertical = flipV && flipV->value().boolValue();
    // Local copies let the animation block capture the three buttons by value and not the
    // controller itself.
    auto rotate = textureRotateButton_, flipHorz = textureFlipHorzButton_, flipVert = textureFlipVertButton_;
    ui::View::animate(kFadeDuration, [=] {
        // With an angle of pi/2 and only "FlipHorz" set, the rotate button turns a quarter, the
        // horizontal button is scaled by (-1, 1) and the vertical one stays as it is.
        rotate->setTransform(base::AffineTransform::rotation(radians));
        flipHorz->setTransform(base::AffineTransform::scale(horizontal ? -1 : 1, 1));
        flipVert->setTransform(base::AffineTransform::scale(1, vertical ? -1 : 1));
    });
}

void ZOVEffectsViewController::textureColorAction() {
    // The new state of the flag decides whether the row opens, so it is toggled first.
    textureColorButton_->setSelected(!textureColorButton_->isSelected());
    showTextureColorSlider(textureColorButton_->isSelected());
}

// "HueShift" and, for a monochrome effect with a tint, "Colorize".
void ZOVEffectsViewController::setTint(float tint) {
    // A tint of 0.4 on a monochrome effect sets "HueShift" to 0.4 and "Colorize" to true. On any
    // other effect, or with a tint of 0, "Colorize" becomes false. The caller clears the masking
    // cache.
    if (auto hue = texturize("HueShift")) hue->setValue(ParameterValue(base::Value(tint)));
    const bool colorize = selectedEffect_ && selectedEffect_->isMonochrome() && tint != 0;
    if (auto parameter = texturize("Colorize")) parameter->setValue(ParameterValue(base::Value(colorize)));
}

void ZOVEffectsViewController::showTextureColorSlider(bool show) {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The height changes in a later turn of the main queue, and layoutPanels runs inside the
    // animation so that the new frames are animated. The controller is held weakly in both blocks,
    // as either may outlive it.
    base::Queue::main().after(kDeferredTurn, [weak, show] {
        if (auto self = std::static_pointer_cast<ZOVEffectsViewController>(weak.lock()))
            ui::View::animate(kFadeDuration, [weak, show] {
                auto panel = std::static_pointer_cast<ZOVEffectsViewController>(weak.lock());
                if (!panel) return;
                panel->textureControlsHeight_ = show ? kTintRowOpen : kTintRowClosed;
                panel->layoutPanels();
            });
    });
    // Closing applies a tint of 0 but leaves the slider where it is. With the slider at 0.3,
    // closing writes 0 to "HueShift" and opening again writes 0.3.
    const float tint = show ? textureColorSlider_->value() : 0.0f;
    auto hue = texturize("HueShift");
    // Nothing to fade when the effect has no "HueShift" or already has this tint. This keeps
    // updateControlVisibility, which calls here for every effect that cannot be tinted, from
    // starting needless fades.
    if (!hue || hue->value().floatValue() == tint) return;
    fade([weak, tint] {
        auto self = std::static_pointer_cast<ZOVEffectsViewController>(weak.lock());
        if (!self) return;
        if (self->filterManager_) self->filterManager_->clearMaskingCache();
        self->setTint(tint);
    });
}

void ZOVEffectsViewController::textureColorSliderValueChangedAction() {
    // Written at each slider step without a fade, so the picture follows the finger; the cache is
    // cleared before the redraw is requested so that the redraw uses the new tint.
    setTint(textureColorSlider_->value());
    if (filterManager_) filterManager_->clearMaskingCache();
    if (auto imageView = filteredImageView()) imageView->filterParametersDidChange();
}

void ZOVEffectsViewController::textureColorSliderTouchDownRepeatAction() {
    textureColorSlider_->resetToDefaultValueAnimated(true);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    fade([weak] {
        auto self = std::static_pointer_cast<ZOVEffectsViewController>(weak.lock());
        if (!self) return;
        if (self->filterManager_) self->filterManager_->clearMaskingCache();
        // Writes the untinted state outright instead of reading the slider, whose return to the
        // default is animated. Both parameters are reset together, as setTint would do for a tint
        // of 0.
        if (auto hue = self->texturize("HueShift")) hue->setValue(ParameterValue(base::Value(0.0f)));
        if (auto colorize = self->texturize("Colorize"))
            colorize->setValue(ParameterValue(base::Value(false)));
    });
}

// ---- Overlays ----

void ZOVEffectsViewController::activateFIOverlayView() {
    // Without an effect the type counts as 0, whatever the segments show, so no gradient overlay
    // is put up.
    const int type =
        selectedEffect_ && gradientTypeControl_ ? gradientTypeControl_->selectedSegmentIndex() : 0;
    bool parameterOverlay = false;
    // The overlay for the effect's own parameters is used only when no gradient is chosen, and one
    // mapped key is enough. A gradient takes precedence, as the host serves one overlay at a time.
    if (type == 0 && userParameterMapping_)
        for (const std::string& key : FIOverlayViewFilterParameters::adjustableParameterKeys())
            if (userParameterMapping_->count(key)) parameterOverlay = true;
    // First checks whether the overlay in place is already the right kind. If it is, it is kept,
    // so repeated calls do not remove and rebuild it. Choosing type 3 while the linear overlay is
    // up finds no circular one, so the old one fades out and the circular one is installed.
    bool fits = false;
    switch (type) {
        case 1:
            fits = overlayHost_.holds<FIOverlayViewLinearGradient>();
            break;
        case 2:
            fits = overlayHost_.holds<FIOverlayViewLinearGradientMirrored>();
            break;
        case 3:
            fits = overlayHost_.holds<FIOverlayViewCircularGradient>();
            break;
        case 4:
            fits = overlayHost_.holds<FIOverlayViewEllipticalGradient>();
            break;
        default:
            // With no gradient and no adjustable parameter, the right state is to have no overlay
            // at all.
            fits = parameterOverlay ? overlayHost_.holds<FIOverlayViewFilterParameters>()
                                    : !overlayHost_.overlay();
    }
    if (!fits) {
        overlayHost_.remove(PanelOverlayHost::kFadeOutDuration);
        switch (type) {
            case 1:
                overlayHost_.install<FIOverlayViewLinearGradient>(*this);
                break;
            case 2:
                overlayHost_.install<FIOverlayViewLinearGradientMirrored>(*this);
                break;
            case 3:
                overlayHost_.install<FIOverlayViewCircularGradient>(*this);
                break;
            case 4:
                overlayHost_.install<FIOverlayViewEllipticalGradient>(*this);
                break;
            default:
                if (parameterOverlay) overlayHost_.install<FIOverlayViewFilterParameters>(*this);
        }
    }
    // Runs for a kept overlay too: another effect may map the same keys to different paths, and
    // the overlay must not go on changing the previous effect's parameters. Only string entries
    // are passed on, since they hold the paths.
    if (auto overlay = std::dynamic_pointer_cast<FIOverlayViewFilterParameters>(overlayHost_.overlay())) {
        auto map = std::make_shared<FIOverlayViewFilterParameters::ParameterMap>();
        if (userParameterMapping_)
            for (const std::string& key : FIOverlayViewFilterParameters::adjustableParameterKeys())
                if (auto found = userParameterMapping_->find(key);
                    found != userParameterMapping_->end() && found->second.isString())
                    (*map)[key] = found->second.toString();
        overlay->setAdjustableFilterParameterMap(map);
    }
    // A new overlay may come in above the lower panel, so the panel is raised again to keep its
    // controls reachable.
    if (auto parent = lowerControlPanel_ ? lowerControlPanel_->superview() : nullptr)
        parent->bringSubviewToFront(lowerControlPanel_);
}

void ZOVEffectsViewController::hideOverlayAnimated(bool animated) {
    // Asks the overlay to hide itself but leaves it in the host, so activateFIOverlayView still
    // finds it there.
    if (auto overlay = overlayHost_.overlay()) overlay->hideOverlayAnimated(animated);
}

base::Rect ZOVEffectsViewController::imageDisplayRectForOverlayView(const FIOverlayView&) {
    auto imageView = filteredImageView();
    // An empty rectangle when there is no image view to measure.
    return imageView ? imageView->imageDisplayRect() : base::Rect{};
}

ParameterValue ZOVEffectsViewController::valueOfParameter(const std::string& parameter,
                                                          const std::string& filter) {
    // The filter comes first in the path: parameter "Gradient.Type" of filter "Mask" is looked up
    // as "Mask.Gradient.Type". An unknown path gives a default-constructed value.
    auto found = parameterAtPath(filter + "." + parameter);
    return found ? found->value() : ParameterValue();
}

// A change of the mask keeps the cached effect image; any other change clears it.
void ZOVEffectsViewController::setValue(const ParameterValue& value, const std::string& parameter,
                                        const std::string& filter) {
    if (auto found = parameterAtPath(filter + "." + parameter)) found->setValue(value);
    // Comparing at position 0 makes this a prefix test: "Gradient.Amount" keeps the cache, while
    // "Amount" clears it.
    if (parameter.rfind("Gradient.", 0) != 0 && filterManager_) filterManager_->clearMaskingCache();
    // During a modal change the value is stored and the cache handled as usual; only the redraw
    // waits, for endModalParameterChange.
    if (inModalParameterChange_) return;
    if (auto imageView = filteredImageView()) imageView->filterParametersDidChange();
}

void ZOVEffectsViewController::beginModalParameterChange() {
    // When interactive refiltering is allowed the flag stays off, and setValue goes on asking for
    // a redraw at each change.
    if (disableInteractiveRefiltering_) inModalParameterChange_ = true;
}

void ZOVEffectsViewController::endModalParameterChange() {
    // An end without a matching begin does nothing. Otherwise the flag is dropped and one redraw
    // covers all the values set since the begin.
    if (!inModalParameterChange_) return;
    inModalParameterChange_ = false;
    if (auto imageView = filteredImageView()) imageView->filterParametersDidChange();
}

// ---- Brush and Apply ----

// With no effect chosen there is nothing to paint (the brush would render the unchanged photo into
// its base image) and nothing to apply.
void ZOVEffectsViewController::brushAction() {
    if (!selectedEffect_) return;
    if (auto editor = delegate()) editor->modeViewControllerDidSelectBrushMode(*this);
    // Hidden at once, without the fade; the next updateControlVisibility with an effect selected
    // brings it back.
    lowerControlPanel_->setHidden(true);
}

void ZOVEffectsViewController::popPackNavigationItem() {
    // Removes an item only while a pack is open and the tool's own item is on top, so an item
    // belonging to another screen is not popped.
    if (currentEffectPack_)
        if (auto bar = navigationBar(); bar && bar->topItem() == effectsNavigationItem_) {
            auto items = bar->items();
            items.pop_back();
            bar->setItems(std::move(items), false);
        }
}

void ZOVEffectsViewController::doneButtonAction() {
    if (!selectedEffect_) return;
    popPackNavigationItem();
    // The names are copied before the base class finishes the tool, so the event does not depend
    // on what that leaves selected. Pack "A" and effect "B" are reported as "Effects Apply Effect
    // - A - B"; without a pack its place stays empty.
    const std::string pack = currentEffectPack_ ? currentEffectPack_->name() : "";
    const std::string effect = selectedEffect_ ? selectedEffect_->name() : "";
    ZOVEditModalViewController::doneButtonAction();
    GAManager::trackEvent("UI", "Editor", "Effects Apply Effect - " + pack + " - " + effect);
}
