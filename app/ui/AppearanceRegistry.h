// Process-wide appearance defaults of the application's own controls, filled by the colour theme at
// launch and read by those controls when they are made (the platform bars and sliders keep theirs in
// the UI layer).
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/ui/Color.h"
#include "platform/ui/Slider.h"

class AppearanceRegistry {
public:
    static AppearanceRegistry& shared();

    // Defaults for sliders of one class ("ZOVSlider"); a class without defaults gives empty ones.
    ui::SliderAppearance sliderAppearance(const std::string& className) const;
    void setSliderActiveTrackTintColor(const std::string& className, std::optional<ui::Color> color);
    // Gives `slider` the tints registered for `className` (those not registered are left alone).
    void applySliderAppearance(ui::Slider& slider, const std::string& className) const;

    // Forgets every default (tests).
    void reset();

private:
    mutable std::mutex mutex_;  // guards sliders_ (controls may be made off the main queue)
    std::unordered_map<std::string, ui::SliderAppearance> sliders_;
};
