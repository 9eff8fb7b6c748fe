/*
 * Supplies the colours of the dark theme through one shared object. The fixed colours are built on
 * each call and need no lock, while the stored ones are read and written under mutex_. The image
 * tinting and the launch defaults draw on fixed colours only, so the stored setters do not affect
 * them.
 */
#include "app/ui/ZOVUISkin.h"

#include "app/ui/AppearanceRegistry.h"
#include "app/ui/ImageUtilities.h"
#include "platform/ui/NavigationBar.h"

ZOVUISkin& ZOVUISkin::sharedSkin() {
    static ZOVUISkin skin;  // initialised once even when first asked from several threads
    return skin;
}

ZOVUISkin::ZOVUISkin()
    : subBarBackgroundColor_(ui::Color::white(0.175)),
      foregroundColorWeak_(ui::Color::darkGray()),
      foregroundColorMedium_(ui::Color::lightGray()),
      foregroundColorStrong_(ui::Color::white()),
      contentBackgroundColor_(ui::Color::black()) {}

namespace {

// The accent blue of highlighted controls: 142/255 as the single-precision component it is stored as.
ui::Color specialBlue() {
    // The division is done in float and then widened, giving about 0.55686; the same division in
    // double differs in the last digits, which matters to an exact comparison.
    return {0, static_cast<double>(142.0f / 255.0f), 1, 1};
}

}  // namespace

ui::Color ZOVUISkin::homeBarBackgroundColor() const {
    return ui::Color::black();
}
ui::Color ZOVUISkin::backgroundColor() const {
    return ui::Color::white(0.1);
}
ui::Color ZOVUISkin::selectionColor() const {
    // A hue of 0.57 is about 205 degrees, a blue: the RGB value comes to roughly (0.075, 0.467,
    // 0.75).
    return ui::Color::fromHSB(0.57, 0.9, 0.75);
}
ui::Color ZOVUISkin::tintColor() const {
    return ui::Color::white();
}
ui::Color ZOVUISkin::tintColorSpecial() const {
    return specialBlue();
}
ui::Color ZOVUISkin::imageTintColor() const {
    return specialBlue();
}
ui::Color ZOVUISkin::themeColor() const {
    // The three theme colours share hue and saturation and differ only in brightness: 0.15 for the
    // shadow, 0.2 here and 0.3 for the highlight. Change the hue in all three together.
    return ui::Color::fromHSB(0.65, 0.1, 0.2);
}
ui::Color ZOVUISkin::themeColorHilight() const {
    return ui::Color::fromHSB(0.65, 0.1, 0.3);
}
ui::Color ZOVUISkin::themeColorShadow() const {
    return ui::Color::fromHSB(0.65, 0.1, 0.15);
}
ui::Color ZOVUISkin::tableSeparatorColor() const {
    // White at 10% opacity, so the line takes its shade from what lies below: over the 0.1 grey
    // background it comes to 0.1 + 0.9 × 0.1 = 0.19.
    return ui::Color::white(1, 0.1);
}

ui::Color ZOVUISkin::subBarBackgroundColor() const {
    // The colour is copied out while the lock is held. Each accessor locks separately, so two
    // colours read in a row may come from either side of a change.
    std::lock_guard lock(mutex_);
    return subBarBackgroundColor_;
}
void ZOVUISkin::setSubBarBackgroundColor(const ui::Color& color) {
    std::lock_guard lock(mutex_);
    subBarBackgroundColor_ = color;
}
ui::Color ZOVUISkin::foregroundColorWeak() const {
    std::lock_guard lock(mutex_);
    return foregroundColorWeak_;
}
void ZOVUISkin::setForegroundColorWeak(const ui::Color& color) {
    std::lock_guard lock(mutex_);
    foregroundColorWeak_ = color;
}
ui::Color ZOVUISkin::foregroundColorMedium() const {
    std::lock_guard lock(mutex_);
    return foregroundColorMedium_;
}
void ZOVUISkin::setForegroundColorMedium(const ui::Color& color) {
    std::lock_guard lock(mutex_);
    foregroundColorMedium_ = color;
}
ui::Color ZOVUISkin::foregroundColorStrong() const {
    std::lock_guard lock(mutex_);
    return foregroundColorStrong_;
}
void ZOVUISkin::setForegroundColorStrong(const ui::Color& color) {
    std::lock_guard lock(mutex_);
    foregroundColorStrong_ = color;
}
ui::Color ZOVUISkin::contentBackgroundColor() const {
    std::lock_guard lock(mutex_);
    return contentBackgroundColor_;
}
void ZOVUISkin::setContentBackgroundColor(const ui::Color& color) {
    std::lock_guard lock(mutex_);
    contentBackgroundColor_ = color;
}

ui::Image ZOVUISkin::tintedImage(const ui::Image& image) const {
    return ImageUtil::tintedImageWithColor(image, imageTintColor());
}

void ZOVUISkin::applyAppearanceCustomizations() const {
    AppearanceRegistry::shared().setSliderActiveTrackTintColor("ZOVSlider", selectionColor());
    ui::NavigationBar::appearance().barStyle = ui::BarStyle::Black;
    ui::NavigationBar::appearance().tintColor = tintColor();
}
