// ui::Color: an RGBA colour in sRGB with components 0...1, with the named system colours.
#pragma once

#include <QColor>
#include <optional>
#include <string>

namespace ui {

// A plain value whose red, green and blue are not multiplied by alpha; the compositor does that
// when it sets a fill colour. The constructors store what they are given, unclamped.
struct Color {
    // Alpha starts at 0, so a default Color equals clear(), while the three-component constructor
    // gives an opaque one.
    double r = 0, g = 0, b = 0, a = 0;  // red, green, blue, alpha

    constexpr Color() = default;
    constexpr Color(double red, double green, double blue, double alpha = 1)
        : r(red), g(green), b(blue), a(alpha) {}

    // A grey of the given level; without arguments, white() is the separate overload below.
    static constexpr Color white(double white, double alpha = 1) { return {white, white, white, alpha}; }
    // Hue, saturation and brightness 0...1 (hue wraps).
    static Color fromHSB(double hue, double saturation, double brightness, double alpha = 1);
    // "#RGB", "#RRGGBB" or "#RRGGBBAA" (the "#" is optional); none for anything else.
    static std::optional<Color> fromHex(const std::string& text);
    static Color fromQColor(const QColor& color);

    // Named colours.
    static constexpr Color clear() { return {0, 0, 0, 0}; }
    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color white() { return {1, 1, 1, 1}; }
    static constexpr Color darkGray() { return white(1.0 / 3); }
    static constexpr Color gray() { return white(0.5); }
    static constexpr Color lightGray() { return white(2.0 / 3); }
    static constexpr Color red() { return {1, 0, 0}; }
    static constexpr Color green() { return {0, 1, 0}; }
    static constexpr Color blue() { return {0, 0, 1}; }
    static constexpr Color cyan() { return {0, 1, 1}; }
    static constexpr Color yellow() { return {1, 1, 0}; }
    static constexpr Color magenta() { return {1, 0, 1}; }
    static constexpr Color orange() { return {1, 0.5, 0}; }
    static constexpr Color purple() { return {0.5, 0, 0.5}; }
    static constexpr Color brown() { return {0.6, 0.4, 0.2}; }
    // System palette (dark appearance).
    static constexpr Color systemBlue() { return {10 / 255.0, 132 / 255.0, 1}; }
    // The .0 keeps the division in floating point: 69 / 255 would be 0.
    static constexpr Color systemRed() { return {1, 69 / 255.0, 58 / 255.0}; }
    static constexpr Color systemGreen() { return {48 / 255.0, 209 / 255.0, 88 / 255.0}; }
    static constexpr Color systemOrange() { return {1, 159 / 255.0, 10 / 255.0}; }
    static constexpr Color systemYellow() { return {1, 214 / 255.0, 10 / 255.0}; }
    static constexpr Color systemGray() { return {142 / 255.0, 142 / 255.0, 147 / 255.0}; }
    static constexpr Color label() { return white(1); }
    // Partly transparent, so what shows depends on the background behind it.
    static constexpr Color secondaryLabel() { return {235 / 255.0, 235 / 255.0, 245 / 255.0, 0.6}; }
    static constexpr Color separator() { return {84 / 255.0, 84 / 255.0, 88 / 255.0, 0.6}; }
    static constexpr Color systemBackground() { return black(); }
    static constexpr Color secondarySystemBackground() { return {28 / 255.0, 28 / 255.0, 30 / 255.0}; }
    // Backgrounds get lighter by level: red is 0, 28, then 44 of 255.
    static constexpr Color tertiarySystemBackground() { return {44 / 255.0, 44 / 255.0, 46 / 255.0}; }

    // Replaces the alpha rather than scaling it: separator().withAlpha(0.5) has 0.5, not 0.3.
    constexpr Color withAlpha(double newAlpha) const { return {r, g, b, newAlpha}; }
    // Looks at alpha alone: (1, 0, 0, 0) is clear, yet not equal to clear(). The compositor skips
    // clear backgrounds and borders.
    bool isClear() const { return a <= 0; }
    // Hue, saturation, brightness of this colour.
    void getHSB(double& hue, double& saturation, double& brightness) const;
    QColor qcolor() const;
    // Linear interpolation of every component, t 0...1.
    static Color interpolate(const Color& from, const Color& to, double t);
    // fromHex reads this back, but only to the nearest of 256 steps a component.
    std::string hexString() const;  // "#RRGGBBAA"

    // Compares the doubles exactly. The compositor uses this to spot a background that changed
    // since it was painted, so even a tiny difference makes a painted layer stale.
    bool operator==(const Color&) const = default;
};

}  // namespace ui
