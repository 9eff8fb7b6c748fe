// The editor's mode icons ("ModeIcon..."): white line drawings on a transparent 30-point square, written
// at 2x and 3x into the bundle's Images folder.
#include "Content.h"

#include <QPainterPath>
#include <cmath>

namespace content {
namespace {

// Pairs each output name with a function that draws on a painter, then runs every table entry
// twice, once for each scale. The drawings share one coordinate system, 0 to 30 on both axes,
// centred on (15, 15) with y growing downwards. They rely on the caller for the white pen and the
// empty brush, so plain draw calls give outlines and a solid area needs fillPath with kInk. Shapes
// that several icons use are helper functions, and the rest are drawn inside the table. A new icon
// needs only a new table entry.
constexpr double kSide = 30;
const QColor kInk(255, 255, 255);

using Drawing = std::function<void(QPainter&)>;

// The rays run from radius 9 to 12, which leaves a gap round the ring at radius 6. They are spread
// evenly with the first pointing right: 12 rays stand 30 degrees apart, 8 rays 45 degrees.
void sun(QPainter& p, double rays) {
    p.drawEllipse(QPointF(15, 15), 6, 6);
    for (int i = 0; i < rays; ++i) {
        const double a = i * 2 * M_PI / rays;
        p.drawLine(QPointF(15 + 9 * std::cos(a), 15 + 9 * std::sin(a)),
                   QPointF(15 + 12 * std::cos(a), 15 + 12 * std::sin(a)));
    }
}

void halfDisc(QPainter& p, bool left) {
    p.drawEllipse(QPointF(15, 15), 11, 11);
    QPainterPath half;
    half.moveTo(15, 4);
    // Qt measures arc angles anticlockwise from three o'clock, so 90 is the top of the disc, where
    // moveTo has put the path. A sweep of +180 passes the left side and -180 the right; both end
    // at the bottom, and closing the path adds the vertical diameter.
    half.arcTo(QRectF(4, 4, 22, 22), 90, left ? 180 : -180);
    half.closeSubpath();
    p.fillPath(half, kInk);
}

void sliders(QPainter& p, int count) {
    for (int i = 0; i < count; ++i) {
        // Spreads the tracks from x = 6 to x = 24 whatever the count: three stand at 6, 15 and 24,
        // five are 4.5 apart. The max keeps a single slider from dividing by zero and places it at
        // 6.
        const double x = 6 + i * 18.0 / std::max(1, count - 1);
        p.drawLine(QPointF(x, 5), QPointF(x, 25));
        // Since i * 7 modulo 14 is 0 or 7, the knobs alternate between y = 8 and y = 15.
        const double y = 8 + ((i * 7) % 14);
        p.drawEllipse(QPointF(x, y), 2.2, 2.2);
    }
}

void drop(QPainter& p, bool filled) {
    QPainterPath path;
    path.moveTo(15, 4);
    path.cubicTo(22, 13, 24, 17, 24, 19);
    // The rectangle is a circle of radius 9 round (15, 19). Its zero angle is (24, 19), exactly
    // where the first curve ended, so arcTo adds no joining line; the clockwise half turn leaves
    // the path at (6, 19) for the mirrored curve back to the tip.
    path.arcTo(QRectF(6, 10, 18, 18), 0, -180);
    path.cubicTo(6, 17, 8, 13, 15, 4);
    if (filled) p.fillPath(path, kInk);
    p.drawPath(path);
}

// The table is built on the first call and kept. Each name becomes part of a file name, so two
// entries with the same name would write to the same files.
const std::vector<std::pair<const char*, Drawing>>& drawings() {
    static const std::vector<std::pair<const char*, Drawing>> table = {
        {"ModeIconAdjustments", [](QPainter& p) { sliders(p, 3); }},
        {"ModeIconShadows", [](QPainter& p) { halfDisc(p, true); }},
        {"ModeIconHighlights", [](QPainter& p) { halfDisc(p, false); }},
        {"ModeIconBrilvane", [](QPainter& p) { sun(p, 12); }},
        {"ModeIconBrightness", [](QPainter& p) { sun(p, 8); }},
        {"ModeIconFillLight",
         [](QPainter& p) {
             p.drawEllipse(QPointF(15, 15), 10, 10);
             p.drawLine(QPointF(15, 9), QPointF(15, 21));
             p.drawLine(QPointF(9, 15), QPointF(21, 15));
         }},
        {"ModeIconContrast",
         [](QPainter& p) {
             p.drawRect(QRectF(5, 5, 20, 20));
             QPainterPath path;
             // The corners (5, 25), (25, 5) and (25, 25) fill the lower right half of the square.
             path.moveTo(5, 25);
             path.lineTo(25, 5);
             path.lineTo(25, 25);
             path.closeSubpath();
             p.fillPath(path, kInk);
         }},
        {"ModeIconToneEQ", [](QPainter& p) { sliders(p, 4); }},
        {"ModeIconTemperature",
         [](QPainter& p) {
             p.drawRoundedRect(QRectF(12, 4, 6, 16), 3, 3);
             // The bulb spans y = 17.5 to 26.5 and overlaps the tube, which ends at y = 20. Both
             // are separate outlines, so their lines cross there.
             p.drawEllipse(QPointF(15, 22), 4.5, 4.5);
         }},
        {"ModeIconSaturation", [](QPainter& p) { drop(p, true); }},
        {"ModeIconVibrance", [](QPainter& p) { drop(p, false); }},
        {"ModeIconColorEQ", [](QPainter& p) { sliders(p, 5); }},
        {"ModeIconSplitToning",
         [](QPainter& p) {
             p.drawEllipse(QPointF(15, 15), 11, 11);
             // The ends lie about 11.3 from the centre, just past the ring's radius of 11, so the
             // line reaches the ring on both sides.
             p.drawLine(QPointF(7, 23), QPointF(23, 7));
         }},
        {"ModeIconSharpness",
         [](QPainter& p) {
             QPainterPath path;
             path.moveTo(15, 4);
             path.lineTo(26, 24);
             path.lineTo(4, 24);
             path.closeSubpath();
             p.drawPath(path);
         }},
        {"ModeIconClarity",
         [](QPainter& p) {
             QPainterPath path;
             path.moveTo(15, 4);
             path.lineTo(25, 15);
             path.lineTo(15, 26);
             path.lineTo(5, 15);
             path.closeSubpath();
             p.drawPath(path);
         }},
        {"ModeIconDehaze",
         [](QPainter& p) {
             for (double y : {9.0, 15.0, 21.0}) p.drawLine(QPointF(5, y), QPointF(25, y));
         }},
        {"ModeIconSoftness",
         [](QPainter& p) {
             p.drawEllipse(QPointF(15, 15), 11, 11);
             p.drawEllipse(QPointF(15, 15), 6, 6);
         }},
        {"ModeIconDenoise",
         [](QPainter& p) {
             // Column is i % 3 and row is i / 3, at 8, 15 and 22: i = 5 lands on (22, 15). The
             // round cap of the pen turns each point into a dot as wide as the line.
             for (int i = 0; i < 9; ++i) p.drawPoint(QPointF(8 + (i % 3) * 7, 8 + (i / 3) * 7));
         }},
        {"ModeIconSkinTune",
         [](QPainter& p) {
             p.drawEllipse(QPointF(15, 15), 11, 11);
             // drawArc takes sixteenths of a degree. The arc runs anticlockwise from 200 to 340
             // degrees, through the bottom at 270, which makes a smile.
             p.drawArc(QRectF(9, 11, 12, 9), 200 * 16, 140 * 16);
             p.drawPoint(QPointF(11, 12));
             p.drawPoint(QPointF(19, 12));
         }},
        {"ModeIconVignette",
         [](QPainter& p) {
             p.drawRect(QRectF(4, 6, 22, 18));
             p.drawEllipse(QPointF(15, 15), 7, 5);
         }},
        {"ModeIconFocus",
         [](QPainter& p) {
             p.drawEllipse(QPointF(15, 15), 9, 9);
             p.drawPoint(QPointF(15, 15));
             for (int i = 0; i < 4; ++i) {
                 // Quarter turns put the four ticks right, below, left and above. They start on
                 // the circle itself, at radius 9, and point outwards.
                 const double a = i * M_PI / 2;
                 p.drawLine(QPointF(15 + 9 * std::cos(a), 15 + 9 * std::sin(a)),
                            QPointF(15 + 13 * std::cos(a), 15 + 13 * std::sin(a)));
             }
         }},
        {"ModeIconGeometry",
         [](QPainter& p) {
             p.drawLine(QPointF(9, 3), QPointF(9, 21));
             p.drawLine(QPointF(9, 21), QPointF(27, 21));
             p.drawLine(QPointF(3, 9), QPointF(21, 9));
             p.drawLine(QPointF(21, 9), QPointF(21, 27));
         }},
        {"ModeIconEffects",
         [](QPainter& p) {
             QPainterPath star;
             for (int i = 0; i < 10; ++i) {
                 // Even steps are tips at radius 12 and odd steps notches at radius 5, 36 degrees
                 // apart. Starting at -90 degrees puts the first tip straight up, at (15, 3).
                 const double r = i % 2 ? 5 : 12, a = -M_PI / 2 + i * M_PI / 5;
                 const QPointF point(15 + r * std::cos(a), 15 + r * std::sin(a));
                 if (i == 0)
                     star.moveTo(point);
                 else
                     star.lineTo(point);
             }
             star.closeSubpath();
             p.drawPath(star);
         }},
        {"ModeIconFrame",
         [](QPainter& p) {
             p.drawRect(QRectF(4, 4, 22, 22));
             p.drawRect(QRectF(9, 9, 12, 12));
         }},
        {"ModeIconStickers",
         [](QPainter& p) {
             QPainterPath path;
             path.moveTo(5, 5);
             path.lineTo(25, 5);
             path.lineTo(25, 17);
             path.lineTo(17, 25);
             path.lineTo(5, 25);
             path.closeSubpath();
             p.drawPath(path);
             // These two lines meet at (17, 17) and, with the cut corner from (25, 17) to (17,
             // 25), form a folded flap.
             p.drawLine(QPointF(25, 17), QPointF(17, 17));
             p.drawLine(QPointF(17, 17), QPointF(17, 25));
         }},
        {"ModeIconFilterSplash",
         [](QPainter& p) {
             p.drawLine(QPointF(6, 24), QPointF(20, 10));
             p.drawEllipse(QPointF(22, 8), 3.5, 3.5);
             p.drawPoint(QPointF(9, 12));
             p.drawPoint(QPointF(13, 7));
         }},
        {"ModeIconText",
         [](QPainter& p) {
             p.drawLine(QPointF(7, 6), QPointF(23, 6));
             p.drawLine(QPointF(15, 6), QPointF(15, 25));
             p.drawLine(QPointF(11, 25), QPointF(19, 25));
         }},
    };
    return table;
}

}  // namespace

void generateModeIcons() {
    for (const auto& [name, drawing] : drawings()) {
        for (int scale : {2, 3}) {
            QImage image = canvas(int(kSide * scale), int(kSide * scale));
            QPainter painter(&image);
            prepare(painter);
            // Scales the pen along with the shapes: the 1.6 line becomes 3.2 pixels at 2x and 4.8
            // at 3x, on images of 60 and 90 pixels. Each image has its own painter, so nothing a
            // drawing changes carries over to the next.
            painter.scale(scale, scale);
            painter.setPen(QPen(kInk, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            drawing(painter);
            // The painter must let go of the image before it is written out.
            painter.end();
            save(image, std::string("Images/") + name + "@" + std::to_string(scale) + "x.png");
        }
    }
}

}  // namespace content
