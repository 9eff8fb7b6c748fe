/*
 * Lets the user limit an effect with a gradient mask: its shape, its direction and its strength.
 * The selected segment drives most of the panel: it decides the type written to the
 * "Mask.Gradient" parameters, the overlay placed on the image and whether the invert button is
 * shown. Changes of type and direction are written inside a cross-fade of the image, while slider
 * moves are written directly and followed by a refresh. The overlay reads and writes the same
 * configuration through the data provider methods at the end, so panel and overlay share no other
 * copy of the values.
 */
#include "tools/ui/overlays/ZOVGradientViewController.h"

#include "app/ui/ControllerUtilities.h"
#include "app/ui/ImageUtilities.h"
#include "app/ui/ZOVUISkin.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "editmodel/ui/ZOVFilteredImageViewProtocol.h"
#include "platform/base/Localized.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/NavigationBar.h"
#include "tools/ui/overlays/FIOverlayViewFocusAreas.h"
#include "tools/ui/overlays/FIOverlayViewGradients.h"

using gradienttypes::GradientType;

namespace {

// Indexed by segment, like the two tables below, so the three must keep the same order. The first
// entry is the same here and in the inverted table.
const char* kSegmentImages[] = {"NoGradientButton", "LinearGradientButton", "MirroredLinearGradientButton",
                                "CircularGradientButton", "EllipticalGradientButton"};
const char* kInvertedSegmentImages[] = {"NoGradientButton", "InvertedLinearGradientButton",
                                        "InvertedMirroredLinearGradientButton", "InvertedCircularGradientButton",
                                        "InvertedEllipticalGradientButton"};
const char* kSegmentTitles[] = {"None", "Linear", "Mirrored", "Circular", "Elliptical"};

}  // namespace

ZOVGradientViewController::ZOVGradientViewController() {
    customNavigationItem()->setTitle(base::localized("Gradient"));
}

// Looked up on each call rather than stored, so a replaced configuration is never written through
// an old pointer. Null without a manager or when the group is missing, which callers check.
std::shared_ptr<ParameterConfiguration> ZOVGradientViewController::gradientParameterConfiguration() {
    auto manager = filterManager();
    return manager ? manager->config().parameterConfigurationNamed("Mask.Gradient") : nullptr;
}

std::shared_ptr<ParameterConfiguration> ZOVGradientViewController::gradientSubparameter(const char* name) {
    auto group = gradientParameterConfiguration();
    return group ? group->subparameterWithName(name) : nullptr;
}

// The button's selected state is the only place the panel keeps this flag; before loadView it
// reads as false.
bool ZOVGradientViewController::invertGradient() const {
    return invertButton_ && invertButton_->isSelected();
}

// Segment 0 is "None"; a panel whose controls are not made yet counts as that too.
bool ZOVGradientViewController::inStandardMode() const {
    return !typeControl_ || typeControl_->selectedSegmentIndex() == 0;
}

void ZOVGradientViewController::loadView() {
    auto root = std::make_shared<ui::View>(base::Rect(0, 0, 320, 105));
    root->setBackgroundColor(ui::Color::black().withAlpha(0.6));
    gradientControlsView_ = std::make_shared<ui::View>(root->bounds());
    gradientControlsView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    root->addSubview(gradientControlsView_);
    std::vector<std::string> titles;
    for (const char* title : kSegmentTitles) titles.push_back(base::localized(title));
    typeControl_ = std::make_shared<ui::SegmentedControl>(titles);
    typeControl_->setFrame({8, 56, 240, 36});
    invertButton_ = std::make_shared<ui::Button>(ui::ButtonType::System, base::Rect(256, 52, 56, 44));
    ButtonUtil::shrinkTitleToFit(*invertButton_);
    invertButton_->setTitle(base::localized("Invert"), ui::ControlState::Normal);
    strengthSlider_ = ZOVSlider::create({16, 8, 288, 36});
    strengthSlider_->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    for (const auto& view : std::vector<std::shared_ptr<ui::View>>{typeControl_, invertButton_, strengthSlider_})
        gradientControlsView_->addSubview(view);
    setView(root);
}

void ZOVGradientViewController::viewDidLoad() {
    ZOVEditModalViewController::viewDidLoad();
    strengthSlider_->setValue(1.0f);
    std::weak_ptr<const ui::ViewController> weak = weak_from_this();
    using P = ZOVGradientViewController;
    typeControl_->addTarget(panelAction(weak, &P::gradientTypeChanged), ui::ControlEvent::ValueChanged);
    invertButton_->addTarget(panelAction(weak, &P::invertButtonClicked), ui::ControlEvent::TouchUpInside);
    strengthSlider_->addTarget(panelAction(weak, &P::sliderChanged), ui::ControlEvent::ValueChanged);
    strengthSlider_->addTarget(panelAction(weak, &P::sliderDoubleTapped), ui::ControlEvent::TouchDownRepeat);
}

void ZOVGradientViewController::viewWillAppear(bool animated) {
    ZOVEditModalViewController::viewWillAppear(animated);
    // Masking caching is on from here until viewDidDisappear. In between, setValue must clear the
    // cache when something the cached mask may depend on changes.
    if (auto manager = filterManager()) manager->setMaskingCachingEnabled(true);
}

// The controls are filled first because both the overlay choice and applyGradientSettings read the
// selected segment; in another order they would act on the segment selected before the remembered
// type was restored.
void ZOVGradientViewController::viewDidAppear(bool animated) {
    setupGradientControls();
    activateFIOverlayView();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    fade([weak] {
        if (auto panel = std::static_pointer_cast<ZOVGradientViewController>(weak.lock())) panel->applyGradientSettings();
    });
    ZOVEditModalViewController::viewDidAppear(animated);
}

void ZOVGradientViewController::willMoveToParentViewController(ui::ViewController* parent) {
    // A null parent means the panel is being taken out, so the overlay starts hiding now;
    // viewDidDisappear removes it for good.
    if (!parent) hideOverlayAnimated(true);
    ZOVEditModalViewController::willMoveToParentViewController(parent);
}

void ZOVGradientViewController::viewDidDisappear(bool animated) {
    // Removed without a fade. With the host empty, the next viewDidAppear installs a new overlay
    // for the selected type.
    overlayHost_.remove(0);
    if (auto manager = filterManager()) manager->setMaskingCachingEnabled(false);
    ZOVEditModalViewController::viewDidDisappear(animated);
}

// Runs the change inside the image view's cross-fade, or directly if there is no image view, so a
// setting is not lost for want of an animation.
void ZOVGradientViewController::fade(std::function<void()> change) {
    if (auto imageView = filteredImageView())
        imageView->performFadeAnimationWithDuration(0.3, change, nullptr);
    else
        change();
}

void ZOVGradientViewController::setupGradientControls() {
    if (!gradientControlsView_) return;
    // This runs on each appearance; without clearing, the lists would grow by a full set every
    // time.
    segmentImages_.clear();
    invertedSegmentImages_.clear();
    // The type count must not exceed the five entries of the image tables, or the loop reads past
    // their end.
    for (int i = 0; i < int(gradienttypes::kTypeCount); ++i) {
        segmentImages_.push_back(ui::Image::named(kSegmentImages[i]));
        invertedSegmentImages_.push_back(ui::Image::named(kInvertedSegmentImages[i]));
    }
    auto& skin = ZOVUISkin::sharedSkin();
    const ui::Image normal = invertButton_->imageForState(ui::ControlState::Normal);
    // The selected look is a tinted copy of the normal image; a button without an image gets only
    // the title colour.
    if (!normal.isNull())
        invertButton_->setImage(ImageUtil::tintedImageWithColor(normal, skin.selectionColor()), ui::ControlState::Selected);
    invertButton_->setTitleColor(skin.selectionColor(), ui::ControlState::Selected);
    // An unknown remembered type selects no gradient.
    const GradientType type = gradienttypes::rememberedGradientType(base::UserDefaults::standard());
    typeControl_->setSelectedSegmentIndex(int(type));
    // Has to follow the selection above, since inStandardMode reads the selected segment. With no
    // gradient there is nothing to invert.
    invertButton_->setHidden(inStandardMode());
    updateSegmentedControlImages();
}

void ZOVGradientViewController::updateSegmentedControlImages() {
    if (!typeControl_) return;
    const auto& images = invertGradient() ? invertedSegmentImages_ : segmentImages_;
    // Stops at the shorter of the two, so before setupGradientControls has filled the lists
    // nothing changes. A segment whose image failed to load keeps its title.
    for (int i = 0; i < typeControl_->numberOfSegments() && i < int(images.size()); ++i)
        if (!images[i].isNull()) typeControl_->setImage(images[i], i);
}

// Takes both values from the controls at the moment it runs. Called from a fade block, it
// therefore writes the latest choice rather than the one that started the fade.
void ZOVGradientViewController::applyGradientSettings() {
    const GradientType type = gradienttypes::gradientTypeForIndex(typeControl_->selectedSegmentIndex());
    if (auto parameter = gradientSubparameter("Type")) parameter->setValue(ParameterValue(base::Value(int(type))));
    if (auto parameter = gradientSubparameter("Invert")) parameter->setValue(ParameterValue(base::Value(invertGradient())));
}

void ZOVGradientViewController::applySliderSetting() {
    if (auto parameter = gradientSubparameter("Amount"))
        parameter->setValue(ParameterValue(base::Value(strengthSlider_->value())));
}

void ZOVGradientViewController::gradientTypeChanged() {
    updateSegmentedControlImages();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    fade([weak] {
        if (auto panel = std::static_pointer_cast<ZOVGradientViewController>(weak.lock())) panel->applyGradientSettings();
    });
    activateFIOverlayView();
    invertButton_->setHidden(inStandardMode());
    // Stored so that setupGradientControls can select the same segment next time; the invert state
    // is not stored with it.
    gradienttypes::rememberGradientType(base::UserDefaults::standard(),
                                        gradienttypes::gradientTypeForIndex(typeControl_->selectedSegmentIndex()));
}

void ZOVGradientViewController::invertButtonClicked() {
    // The state flips before the fade because the block reads it for both the icons and the
    // "Invert" value. The overlay is left alone: its class depends on the type only.
    invertButton_->setSelected(!invertButton_->isSelected());
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    fade([weak] {
        auto panel = std::static_pointer_cast<ZOVGradientViewController>(weak.lock());
        if (!panel) return;
        panel->updateSegmentedControlImages();
        panel->applyGradientSettings();
    });
}

// Skips the fade used elsewhere: a drag sends many changes, and a 0.3 second animation for each
// would lag behind the finger.
void ZOVGradientViewController::sliderChanged() {
    applySliderSetting();
    if (auto imageView = filteredImageView()) imageView->filterParametersDidChange();
}

void ZOVGradientViewController::sliderDoubleTapped() {
    // Set before the fade, since applySliderSetting takes the value from the slider.
    strengthSlider_->setValue(1.0f, true);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    fade([weak] {
        if (auto panel = std::static_pointer_cast<ZOVGradientViewController>(weak.lock())) panel->applySliderSetting();
    });
}

void ZOVGradientViewController::cancelButtonAction() {
    // Done before the base class handles the cancel. The whole group goes back to its defaults,
    // not to the values it had when the tool opened.
    if (auto group = gradientParameterConfiguration()) group->resetToDefaults();
    ZOVEditModalViewController::cancelButtonAction();
}

void ZOVGradientViewController::hideOverlayAnimated(bool animated) {
    if (auto overlay = overlayHost_.overlay()) overlay->hideOverlayAnimated(animated);
}

// Makes the overlay match the selected type. One of the right class is kept, so choosing the same
// type again does not fade it out and rebuild it.
void ZOVGradientViewController::activateFIOverlayView() {
    const GradientType type =
        gradienttypes::gradientTypeForIndex(typeControl_ ? typeControl_->selectedSegmentIndex() : 0);
    // Stays false for None, so the code below removes the current overlay and the second switch
    // installs nothing.
    bool fits = false;
    switch (type) {
        case GradientType::Linear: fits = overlayHost_.holds<FIOverlayViewLinearGradient>(); break;
        case GradientType::MirroredLinear: fits = overlayHost_.holds<FIOverlayViewLinearGradientMirrored>(); break;
        case GradientType::Circular: fits = overlayHost_.holds<FIOverlayViewCircularGradient>(); break;
        case GradientType::Elliptical: fits = overlayHost_.holds<FIOverlayViewEllipticalGradient>(); break;
        case GradientType::None: break;
    }
    if (fits) return;
    // The host lets go of the old overlay at once, so going from Linear to Circular shows the new
    // one while the old one fades for 0.5 seconds.
    overlayHost_.remove(PanelOverlayHost::kFadeOutDuration);
    switch (type) {
        case GradientType::Linear: overlayHost_.install<FIOverlayViewLinearGradient>(*this); break;
        case GradientType::MirroredLinear: overlayHost_.install<FIOverlayViewLinearGradientMirrored>(*this); break;
        case GradientType::Circular: overlayHost_.install<FIOverlayViewCircularGradient>(*this); break;
        case GradientType::Elliptical: overlayHost_.install<FIOverlayViewEllipticalGradient>(*this); break;
        case GradientType::None: break;
    }
}

// An empty rect tells the overlay that there is no image view to measure.
base::Rect ZOVGradientViewController::imageDisplayRectForOverlayView(const FIOverlayView&) {
    auto imageView = filteredImageView();
    return imageView ? imageView->imageDisplayRect() : base::Rect{};
}

ParameterValue ZOVGradientViewController::valueOfParameter(const std::string& parameter, const std::string& filter) {
    auto manager = filterManager();
    // The two names are joined into one path: filter "Mask" with parameter "Gradient.Amount" looks
    // up "Mask.Gradient.Amount". If nothing is found, the overlay gets a default-constructed
    // value.
    auto found = manager ? manager->config().parameterConfigurationNamed(filter + "." + parameter) : nullptr;
    return found ? found->value() : ParameterValue();
}

void ZOVGradientViewController::setValue(const ParameterValue& value, const std::string& parameter,
                                         const std::string& filter) {
    auto manager = filterManager();
    if (!manager) return;
    if (auto found = manager->config().parameterConfigurationNamed(filter + "." + parameter)) found->setValue(value);
    // Searching from position 0 makes this a prefix test: "Gradient.Type" leaves the cache alone,
    // while a name such as "Amount" clears it. The clearing comes before the refresh so that the
    // image is not redrawn from the old mask.
    if (parameter.rfind("Gradient.", 0) != 0) manager->clearMaskingCache();
    if (auto imageView = filteredImageView()) imageView->filterParametersDidChange();
}
