/*
 * Turns a family, point size, weight and slant into a QFont and measures text with it. The metrics
 * build a fresh font through qfont() and measure it against pointDevice(), so the results are in
 * points and not in the pixels of a screen. One-line sizes come straight from Qt's metrics, while
 * wrapped sizes go through layoutText. The factories and withSize() return new values, and nothing
 * here changes an existing Font.
 */
#include "platform/ui/Font.h"

#include <algorithm>

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QTextLayout>
#include <cmath>

#include "platform/ui/TextLayout.h"

namespace ui {

namespace {

// The enumerators are not in order of thickness: UltraLight comes first but maps to Qt's
// ExtraLight (200), which is heavier than Thin (100). Compare weights through this mapping, not by
// enum value.
QFont::Weight qtWeight(FontWeight weight) {
    switch (weight) {
        case FontWeight::UltraLight:
            return QFont::ExtraLight;
        case FontWeight::Thin:
            return QFont::Thin;
        case FontWeight::Light:
            return QFont::Light;
        case FontWeight::Regular:
            return QFont::Normal;
        case FontWeight::Medium:
            return QFont::Medium;
        case FontWeight::Semibold:
            return QFont::DemiBold;
        case FontWeight::Bold:
            return QFont::Bold;
        case FontWeight::Heavy:
            return QFont::ExtraBold;
        case FontWeight::Black:
            return QFont::Black;
    }
    return QFont::Normal;
}

}  // namespace

const std::string& Font::systemFamily() {
    static const std::string family = "Noto Sans";
    return family;
}

Font::Font() : family_(systemFamily()) {}

// A size that is zero, negative or NaN fails the test and becomes 1, because Qt accepts only
// positive point sizes.
Font::Font(std::string family, double pointSize, FontWeight weight, bool italic)
    : family_(std::move(family)),
      pointSize_(pointSize > 0 ? pointSize : 1),
      weight_(weight),
      italic_(italic) {}

Font Font::systemFont(double pointSize, FontWeight weight) {
    return Font(systemFamily(), pointSize, weight);
}
Font Font::boldSystemFont(double pointSize) {
    return Font(systemFamily(), pointSize, FontWeight::Bold);
}
Font Font::italicSystemFont(double pointSize) {
    return Font(systemFamily(), pointSize, FontWeight::Regular, true);
}
Font Font::monospacedDigitSystemFont(double pointSize, FontWeight weight) {
    return Font("DejaVu Sans", pointSize, weight);
}
// Splits a weight suffix off the name: "Lato-Bold" gives family "Lato" in Bold. A name that
// consists of nothing but the suffix is kept whole, so the family never becomes empty here.
Font Font::fontWithName(const std::string& family, double pointSize) {
    FontWeight weight = FontWeight::Regular;
    std::string name = family;
    auto strip = [&](const std::string& suffix, FontWeight w) {
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            name.resize(name.size() - suffix.size());
            weight = w;
        }
    };
    strip("-Bold", FontWeight::Bold);
    strip("-Medium", FontWeight::Medium);
    strip("-Light", FontWeight::Light);
    strip("-Semibold", FontWeight::Semibold);
    return Font(name, pointSize, weight);
}

Font Font::withSize(double pointSize) const {
    return Font(family_, pointSize, weight_, italic_);
}

Font Font::shrunkToFit(const std::string& text, double width, double smallestPointSize) const {
    const double natural = sizeOfString(text).width;
    if (natural <= width || width <= 0 || smallestPointSize >= pointSize_) return *this;
    // Width grows roughly in proportion to size, so this first guess is near the answer: 20
    // points, 100 wide, to fit 80 gives 16.
    double size = std::max(smallestPointSize, pointSize_ * width / natural);
    Font candidate = withSize(size);
    // Measured widths are rounded up and need not scale exactly, so the guess is checked and
    // lowered by half points. The clamp to the smallest size ends the loop, even if the text is
    // still too wide.
    while (size > smallestPointSize && candidate.sizeOfString(text).width > width) {
        size = std::max(smallestPointSize, size - 0.5);
        candidate = withSize(size);
    }
    return candidate;
}

QFont Font::qfont() const {
    QFont font(QString::fromStdString(family_));
    font.setPointSizeF(pointSize_);
    font.setWeight(qtWeight(weight_));
    font.setItalic(italic_);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

double Font::ascender() const {
    return QFontMetricsF(qfont(), &pointDevice()).ascent();
}
double Font::descender() const {
    // Qt reports the descent as a positive distance, so the sign is flipped.
    return -QFontMetricsF(qfont(), &pointDevice()).descent();
}
double Font::lineHeight() const {
    return QFontMetricsF(qfont(), &pointDevice()).height();
}
double Font::capHeight() const {
    return QFontMetricsF(qfont(), &pointDevice()).capHeight();
}

base::Size Font::sizeOfString(const std::string& text) const {
    QFontMetricsF metrics(qfont(), &pointDevice());
    // Rounded up to whole points, so a frame of this size is not narrower than the text: 41.2
    // becomes 42.
    return {std::ceil(metrics.horizontalAdvance(QString::fromStdString(text))), std::ceil(metrics.height())};
}

base::Size Font::sizeOfString(const std::string& text, double maxWidth, int numberOfLines) const {
    TextLayoutResult layout = layoutText(text, *this, maxWidth, numberOfLines, LineBreakMode::WordWrap);
    return {std::ceil(layout.size.width), std::ceil(layout.size.height)};
}

}  // namespace ui
