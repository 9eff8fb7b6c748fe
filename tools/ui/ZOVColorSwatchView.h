// ZOVColorSwatchView: a rounded, bordered rectangle showing one colour given as hue, saturation and
// luminance (the split-toning panel's shadow and highlight tones).
#pragma once

#include "platform/ui/View.h"

class ZOVColorSwatchView : public ui::View {
public:
    explicit ZOVColorSwatchView(const base::Rect& frame = {});

    void setColor(const ui::Color& color) { setBackgroundColor(color); }
    // Hue, saturation and luminance in 0..1, shown opaque.
    void setHue(double hue, double saturation, double luminance);
    // The colour shown for hue, saturation and luminance.
    static ui::Color colorWithHue(double hue, double saturation, double luminance);

private:
    void sharedInit();
};
