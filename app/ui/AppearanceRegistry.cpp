/*
 * Stores slider tints by class name in one mutex-guarded map, which the setter fills and sliders
 * draw on through applySliderAppearance.
 */
#include "app/ui/AppearanceRegistry.h"

AppearanceRegistry& AppearanceRegistry::shared() {
    static AppearanceRegistry registry;
    return registry;
}

// Returns a copy, so the caller can read it after the lock is released. An unknown name does not
// add an entry.
ui::SliderAppearance AppearanceRegistry::sliderAppearance(const std::string& className) const {
    std::lock_guard lock(mutex_);
    auto found = sliders_.find(className);
    return found == sliders_.end() ? ui::SliderAppearance{} : found->second;
}

void AppearanceRegistry::setSliderActiveTrackTintColor(const std::string& className,
                                                       std::optional<ui::Color> color) {
    std::lock_guard lock(mutex_);
    // Creates the entry on first use and leaves its other tints alone. An empty colour unregisters
    // this tint.
    sliders_[className].minimumTrackTintColor = color;
}

void AppearanceRegistry::applySliderAppearance(ui::Slider& slider, const std::string& className) const {
    // Works on a snapshot, so the mutex is not held while the slider's setters run.
    ui::SliderAppearance defaults = sliderAppearance(className);
    if (defaults.minimumTrackTintColor) slider.setMinimumTrackTintColor(defaults.minimumTrackTintColor);
    if (defaults.maximumTrackTintColor) slider.setMaximumTrackTintColor(defaults.maximumTrackTintColor);
    if (defaults.thumbTintColor) slider.setThumbTintColor(defaults.thumbTintColor);
}

void AppearanceRegistry::reset() {
    std::lock_guard lock(mutex_);
    sliders_.clear();
}
