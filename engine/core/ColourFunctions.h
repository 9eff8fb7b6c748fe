// Colour arithmetic on single-precision components in 0..1: hue models, the develop look's tone
// curves, luma, the sRGB transfer and the XYZ matrices. Hue is a fraction of the full circle.
#pragma once

// Hue -1 or saturation 0 give grey at the lightness; hue 1 is hue 0.
void hslToRgb(float hue, float saturation, float lightness, float& red, float& green, float& blue);
// Hue -1 for greys; red has hue 1 (5/6 + 1/6), not 0.
void rgbToHsl(float red, float green, float blue, float& hue, float& saturation, float& lightness);
// Hue 0 for greys; saturation (max - min) / max; the third result is the mid-range (max + min) / 2.
void rgbToHsv(float red, float green, float blue, float& hue, float& saturation, float& midRange);

// The value cubed into a base-500 exponential scale, multiplied by gain^3 and brought back; gain 1
// leaves the value unchanged and 0 stays 0.
float exposureCurve(float value, float gain);
// Blends the value towards the S-curve (sin((c - 0.5)pi) + 1) / 2 by amount; 0.5 stays 0.5.
float contrastCurve(float value, float amount);
// a + (b - a) t
float mixValues(float a, float b, float t);
float lumaFromRgb(float red, float green, float blue);

// A Gaussian bump over the band low..high scaled by amount, lowered so that it is 0 at 0 and 1.
float toneBandOffset(float value, float low, float high, float amount);
// The blacks, darks, lights and whites bands added to the value; black and white stay fixed.
float applyToneBands(float value, float blacks, float darks, float lights, float whites);

float srgbToLinear(float value);
float linearToSrgb(float value);

void rgbToXyz(float red, float green, float blue, float& x, float& y, float& z);
void xyzToRgb(float x, float y, float z, float& red, float& green, float& blue);
