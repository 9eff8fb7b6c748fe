// ui::Font: a font face and size in points, measured and drawn through Qt's text layout.
#pragma once

#include <QFont>
#include <string>

#include "platform/base/Geometry.h"

namespace ui {

enum class FontWeight { UltraLight, Thin, Light, Regular, Medium, Semibold, Bold, Heavy, Black };

class Font {
public:
    Font();  // the system font at 17 points
    Font(std::string family, double pointSize, FontWeight weight = FontWeight::Regular, bool italic = false);

    static Font systemFont(double pointSize, FontWeight weight = FontWeight::Regular);
    static Font boldSystemFont(double pointSize);
    static Font italicSystemFont(double pointSize);
    static Font monospacedDigitSystemFont(double pointSize, FontWeight weight = FontWeight::Regular);
    // A font by family name; an unknown family falls back to the system family.
    static Font fontWithName(const std::string& family, double pointSize);
    static double systemFontSize() { return 17; }
    static double labelFontSize() { return 17; }
    static double buttonFontSize() { return 18; }
    static double smallSystemFontSize() { return 12; }
    static const std::string& systemFamily();

    const std::string& familyName() const { return family_; }
    double pointSize() const { return pointSize_; }
    FontWeight weight() const { return weight_; }
    bool isItalic() const { return italic_; }
    Font withSize(double pointSize) const;
    // This font, or a smaller one (in half-point steps, down to `smallestPointSize`) in which one line of
    // `text` fits `width`; the smallest when none fits.
    Font shrunkToFit(const std::string& text, double width, double smallestPointSize) const;

    // Metrics in points.
    double ascender() const;
    double descender() const;  // negative, below the baseline
    double lineHeight() const;
    double capHeight() const;
    // The size of one line of text.
    base::Size sizeOfString(const std::string& text) const;
    // The size of text wrapped to a width (0 lines = unlimited).
    base::Size sizeOfString(const std::string& text, double maxWidth, int numberOfLines = 0) const;

    // A QFont whose pixel size equals the point size (drawing happens in point coordinates).
    QFont qfont() const;

    bool operator==(const Font&) const = default;

private:
    std::string family_;
    double pointSize_ = 17;
    FontWeight weight_ = FontWeight::Regular;
    bool italic_ = false;
};

}  // namespace ui
