// ui::Label: read-only text in one font and colour, aligned, wrapped or truncated, optionally shrunk
// to fit its width.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/View.h"

namespace ui {

class Label : public View {
public:
    Label();
    explicit Label(const base::Rect& frame);

    const std::string& text() const { return text_; }
    void setText(const std::string& text);
    const Font& font() const { return font_; }
    void setFont(const Font& font);
    Color textColor() const { return textColor_; }
    void setTextColor(const Color& color);
    std::optional<Color> highlightedTextColor() const { return highlightedTextColor_; }
    void setHighlightedTextColor(std::optional<Color> color);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int lines);
    LineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(LineBreakMode mode);
    bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
    void setAdjustsFontSizeToFitWidth(bool adjusts);
    double minimumScaleFactor() const { return minimumScaleFactor_; }
    void setMinimumScaleFactor(double factor);
    std::optional<Color> shadowColor() const { return shadowColor_; }
    void setShadowColor(std::optional<Color> color);
    base::Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(base::Size offset);

    // The font actually drawn (smaller when shrunk to fit).
    Font fontForDrawing(double width) const;
    base::Size sizeThatFits(base::Size size) const override;
    base::Size intrinsicContentSize() const override;
    // The rectangle the text occupies in `bounds` for at most `lines` lines.
    base::Rect textRectForBounds(const base::Rect& bounds, int lines) const;
    void draw(GraphicsContext& context, const base::Rect& rect) override;

private:
    std::string text_;
    Font font_ = Font::systemFont(17);
    Color textColor_ = Color::label();
    std::optional<Color> highlightedTextColor_;
    bool highlighted_ = false;
    bool enabled_ = true;
    TextAlignment alignment_ = TextAlignment::Natural;
    int numberOfLines_ = 1;
    LineBreakMode lineBreakMode_ = LineBreakMode::TruncateTail;
    bool adjustsFontSize_ = false;
    double minimumScaleFactor_ = 0;
    std::optional<Color> shadowColor_;
    base::Size shadowOffset_{0, -1};
    // The last size measured and what it was measured for: a button asks it for both its image's and
    // its title's rectangle on every layout.
    struct MeasuredSize {
        std::string text;
        Font font;
        double width = 0;
        int lines = 0;
        base::Size size;
    };
    mutable std::optional<MeasuredSize> measured_;
};

}  // namespace ui
