/*
 * Breaks a string into lines placed from the top of a layout origin and measures them in points.
 * Text takes one of two ways through layoutText(): with a single line or an unlimited width,
 * newline-separated paragraphs become lines without wrapping; otherwise QTextLayout finds the
 * breaks, and the lines are cut from the original string by the ranges it reports. Both ways stack
 * lines at the font's height and report the widest line and the summed heights as the size. The
 * metrics and the wrapping use the same 72 dpi device, so their widths can be compared with
 * maxWidth directly.
 */
#include "platform/ui/TextLayout.h"

#include <QFontMetricsF>
#include <QImage>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "platform/ui/Font.h"

namespace ui {

namespace {
// An inch is 0.0254 m, so 72 / 0.0254 = 2834.6; QImage takes whole dots per metre, hence the
// rounding.
constexpr int kPointDotsPerMeter = 2835;  // 72 dpi
}

QPaintDevice& pointDevice() {
    // Made on first use and never deleted, so the returned reference stays valid until the program
    // ends.
    static QImage* device = [] {
        auto* image = new QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
        setPointResolution(*image);
        return image;
    }();
    return *device;
}

void setPointResolution(QImage& image) {
    image.setDotsPerMeterX(kPointDotsPerMeter);
    image.setDotsPerMeterY(kPointDotsPerMeter);
}

namespace {

Qt::TextElideMode elideMode(LineBreakMode mode) {
    switch (mode) {
        case LineBreakMode::TruncateHead:
            return Qt::ElideLeft;
        case LineBreakMode::TruncateMiddle:
            return Qt::ElideMiddle;
        case LineBreakMode::TruncateTail:
            return Qt::ElideRight;
        default:
            // Wrapping and clipping modes come out as ElideNone, which layoutText() also uses as
            // its test for "this mode does not truncate".
            return Qt::ElideNone;
    }
}

}  // namespace

TextLayoutResult layoutText(const std::string& text, const Font& font, double maxWidth, int numberOfLines,
                            LineBreakMode mode) {
    TextLayoutResult result;
    QFont qfont = font.qfont();
    QFontMetricsF metrics(qfont, &pointDevice());
    QString string = QString::fromStdString(text);
    const double lineHeight = metrics.height();
    const bool unlimitedWidth = maxWidth <= 0;
    const bool singleLine = numberOfLines == 1;

    // Empty text gives no lines at all, not one blank line; a caller that needs room for a caret
    // must add the line height itself.
    if (string.isEmpty()) return result;

    auto elided = [&](const QString& line) {
        if (unlimitedWidth || elideMode(mode) == Qt::ElideNone) return line;
        return metrics.elidedText(line, elideMode(mode), maxWidth);
    };

    if (singleLine || unlimitedWidth) {
        // Hard line breaks still count; each paragraph is one line.
        QStringList paragraphs = string.split('\n');
        int count = singleLine ? 1 : static_cast<int>(paragraphs.size());
        for (int i = 0; i < count; ++i) {
            QString line = paragraphs[i];
            // A truncating mode joins the paragraphs so the cut shows that more follows: "a\nb" is
            // laid out as "a b". The other modes show the first paragraph only.
            if (singleLine && paragraphs.size() > 1 && elideMode(mode) != Qt::ElideNone)
                line = paragraphs.join(' ');
            line = elided(line);
            double width = metrics.horizontalAdvance(line);
            // Only the reported width is capped here: in a mode that does not truncate, the line's
            // text may be wider than its rect.
            if (!unlimitedWidth) width = std::min(width, maxWidth);
            double y = i * lineHeight;
            result.lines.push_back({line, base::Rect(0, y, width, lineHeight), y + metrics.ascent()});
            result.size.width = std::max(result.size.width, width);
        }
        result.size.height = count * lineHeight;
        return result;
    }

    // The layout breaks lines at line separators only: a hard break becomes one (the same length, so
    // the line ranges still index `string`).
    QString separated = string;
    separated.replace(QChar('\n'), QChar(QChar::LineSeparator));
    QTextLayout layout(separated, qfont, &pointDevice());
    QTextOption option;
    // Every mode but CharWrap breaks between words, and inside a word only when it is wider than
    // the line.
    option.setWrapMode(mode == LineBreakMode::CharWrap ? QTextOption::WrapAnywhere
                                                       : QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    std::vector<std::pair<int, int>> ranges;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // The width must be set before the next createLine(), which starts where this line ended.
        line.setLineWidth(maxWidth);
        ranges.emplace_back(line.textStart(), line.textLength());
    }
    layout.endLayout();

    int count = static_cast<int>(ranges.size());
    bool truncated = numberOfLines > 0 && count > numberOfLines;
    if (truncated) count = numberOfLines;
    for (int i = 0; i < count; ++i) {
        // Trailing spaces and breaks are dropped so that they do not count in the line's width.
        QString line = string.mid(ranges[i].first, ranges[i].second);
        while (line.endsWith('\n') || line.endsWith(' ')) line.chop(1);
        if (truncated && i == count - 1) {
            // The last permitted line is rebuilt from all the text left over, so that the elision
            // has something to cut; its ellipsis goes at the right end whichever truncating mode
            // was asked for.
            QString rest = string.mid(ranges[i].first).replace('\n', ' ');
            line =
                elideMode(mode) == Qt::ElideNone ? line : metrics.elidedText(rest, Qt::ElideRight, maxWidth);
        }
        double width = std::min(metrics.horizontalAdvance(line), maxWidth);
        double y = i * lineHeight;
        result.lines.push_back({line, base::Rect(0, y, width, lineHeight), y + metrics.ascent()});
        result.size.width = std::max(result.size.width, width);
    }
    result.size.height = count * lineHeight;
    return result;
}

}  // namespace ui
