// Text layout in points: line breaking, truncation and alignment on Qt's text layout.
#pragma once

#include <QPaintDevice>
#include <QString>
#include <string>
#include <vector>

#include "platform/base/Geometry.h"

namespace ui {

class Font;

enum class TextAlignment { Left, Center, Right, Justified, Natural };
enum class LineBreakMode { WordWrap, CharWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };

// The paint device all fonts are measured against: 72 dots per inch, so one point is one unit.
QPaintDevice& pointDevice();
// Makes an image measure and draw fonts in points (72 dpi).
void setPointResolution(class QImage& image);

struct TextLine {
    QString text;
    base::Rect rect;  // relative to the layout origin, before alignment
    double baseline = 0;
};

struct TextLayoutResult {
    std::vector<TextLine> lines;
    base::Size size;
};

// Lays text out in lines no wider than maxWidth (<= 0: unlimited) with at most numberOfLines lines
// (0: unlimited); the last line is truncated per the mode when text is left over.
TextLayoutResult layoutText(const std::string& text, const Font& font, double maxWidth, int numberOfLines,
                            LineBreakMode mode);

}  // namespace ui
