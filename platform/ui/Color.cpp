/*
 * Converts colours to and from HSB, hex text and Qt's QColor, and blends two of them. Components
 * may lie outside 0...1: qcolor and hexString clamp them on the way out, interpolate does not.
 * Nothing here keeps state, so calls need no order.
 */
#include "platform/ui/Color.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ui {

namespace {

double clamp01(double value) {
    return std::clamp(value, 0.0, 1.0);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Color Color::fromHSB(double hue, double saturation, double brightness, double alpha) {
    // Drops whole turns: 1.25 and -0.75 both become 0.25.
    hue = hue - std::floor(hue);
    saturation = clamp01(saturation);
    brightness = clamp01(brightness);
    if (saturation <= 0) return {brightness, brightness, brightness, alpha};
    double h = hue * 6;
    // A tiny negative hue can round to exactly 1 above, making h 6; the remainder brings it back
    // to sector 0.
    int sector = static_cast<int>(std::floor(h)) % 6;
    double f = h - std::floor(h);
    double p = brightness * (1 - saturation);
    double q = brightness * (1 - saturation * f);
    double t = brightness * (1 - saturation * (1 - f));
    // Hue 0.25 at full saturation and brightness has h 1.5: sector 1, q 0.5, p 0, so (0.5, 1, 0).
    switch (sector) {
        case 0:
            return {brightness, t, p, alpha};
        case 1:
            return {q, brightness, p, alpha};
        case 2:
            return {p, brightness, t, alpha};
        case 3:
            return {p, q, brightness, alpha};
        case 4:
            return {t, p, brightness, alpha};
        default:
            return {brightness, p, q, alpha};
    }
}

void Color::getHSB(double& hue, double& saturation, double& brightness) const {
    double maximum = std::max({r, g, b}), minimum = std::min({r, g, b});
    double delta = maximum - minimum;
    brightness = maximum;
    saturation = maximum > 0 ? delta / maximum : 0;
    // A grey has no hue, and the divisions below need a delta above zero.
    if (delta <= 0) {
        hue = 0;
        return;
    }
    if (maximum == r)
        hue = (g - b) / delta;
    else if (maximum == g)
        hue = 2 + (b - r) / delta;
    else
        hue = 4 + (r - g) / delta;
    hue /= 6;
    // Magenta gives -1, then -1/6, which wraps to 5/6.
    if (hue < 0) hue += 1;
}

std::optional<Color> Color::fromHex(const std::string& text) {
    std::string digits = !text.empty() && text[0] == '#' ? text.substr(1) : text;
    // Checked before decoding, since hexDigit's -1 would corrupt the sums below.
    for (char c : digits)
        if (hexDigit(c) < 0) return std::nullopt;
    auto pair = [&](size_t index) {
        return (hexDigit(digits[index]) * 16 + hexDigit(digits[index + 1])) / 255.0;
    };
    if (digits.size() == 3) {
        // Times 17 repeats the digit: 8 becomes 136, as "88" does.
        auto single = [&](size_t index) { return hexDigit(digits[index]) * 17 / 255.0; };
        return Color(single(0), single(1), single(2));
    }
    if (digits.size() == 6) return Color(pair(0), pair(2), pair(4));
    if (digits.size() == 8) return Color(pair(0), pair(2), pair(4), pair(6));
    return std::nullopt;
}

Color Color::fromQColor(const QColor& color) {
    QColor rgb = color.toRgb();
    return {rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()};
}

QColor Color::qcolor() const {
    return QColor::fromRgbF(static_cast<float>(clamp01(r)), static_cast<float>(clamp01(g)),
                            static_cast<float>(clamp01(b)), static_cast<float>(clamp01(a)));
}

Color Color::interpolate(const Color& from, const Color& to, double t) {
    // Alpha is mixed apart from the colours, so a fade to clear() also darkens towards black. A t
    // beyond 0...1 extrapolates.
    auto mix = [t](double a, double b) { return a + (b - a) * t; };
    return {mix(from.r, to.r), mix(from.g, to.g), mix(from.b, to.b), mix(from.a, to.a)};
}

std::string Color::hexString() const {
    // Rounds to the nearest byte: 0.5 gives 127.5, then 128, written 80.
    auto byte = [](double v) { return static_cast<int>(std::lround(clamp01(v) * 255)); };
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X%02X", byte(r), byte(g), byte(b), byte(a));
    return buffer;
}

}  // namespace ui
