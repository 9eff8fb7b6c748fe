/*
 * Shows one tone purely through view properties: the border and rounded corners are set once at
 * construction, and later colour changes only replace the background.
 */
#include "tools/ui/ZOVColorSwatchView.h"

#include "engine/core/ColourFunctions.h"

ZOVColorSwatchView::ZOVColorSwatchView(const base::Rect& frame) : ui::View(frame) { sharedInit(); }

void ZOVColorSwatchView::sharedInit() {
    layer().setBorderWidth(2);
    layer().setBorderColor(ui::Color::darkGray());
    layer().setCornerRadius(5);
}

ui::Color ZOVColorSwatchView::colorWithHue(double hue, double saturation, double luminance) {
    float red = 0, green = 0, blue = 0;
    // hslToRgb delivers its result through the last three arguments, which is why they are
    // declared beforehand.
    hslToRgb(float(hue), float(saturation), float(luminance), red, green, blue);
    // The desktop screens are taken as sRGB: the colour is given in that space.
    return {red, green, blue, 1};
}

void ZOVColorSwatchView::setHue(double hue, double saturation, double luminance) {
    setColor(colorWithHue(hue, saturation, luminance));
}
