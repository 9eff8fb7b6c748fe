// Sticker-pack images: vector shapes drawn at 256 x 256 with a white die-cut edge, their 64 x 64
// thumbnails ("<name> Thumbnail.png") and the pack thumbnails.
#include "Content.h"

#include <cmath>
#include <vector>

namespace content {

namespace {

// Builds stickers in three stages. Small functions return outlines as painter paths in the
// 256-unit square, generateStickers pairs them with colours as lists of parts, and drawSticker
// paints each list into one image with a shared rim and shadow. savePack then writes every image
// with its thumbnail and assembles the pack's own thumbnail along the way. Coordinates are
// absolute pixels with y growing downwards, so a change to kSticker alone would not resize the
// art.
constexpr int kSticker = 256;
constexpr int kStickerThumbnail = 64;

// One single-coloured piece of a sticker. List order is paint order: later parts cover earlier
// ones.
struct Part {
    QPainterPath path;
    QColor colour;
};

// Walks round the centre, switching between the outer and the inner radius, so a star of 5 points
// has 10 corners 36 degrees apart. turn is the angle of the first tip: the default points up, 0
// points right and pi / 2 points down.
QPainterPath star(QPointF centre, double outer, double inner, int points, double turn = -M_PI / 2) {
    QPainterPath path;
    for (int i = 0; i < points * 2; ++i) {
        double radius = i % 2 ? inner : outer, angle = turn + i * M_PI / points;
        QPointF p = centre + QPointF(std::cos(angle), std::sin(angle)) * radius;
        // The first corner has to be a moveTo, because a lineTo on an empty path would start from
        // (0, 0).
        i ? path.lineTo(p) : path.moveTo(p);
    }
    path.closeSubpath();
    return path;
}

QPainterPath ellipse(QPointF centre, double rx, double ry) {
    QPainterPath path;
    path.addEllipse(centre, rx, ry);
    return path;
}

// A radius of 0 gives square corners. Otherwise the radius is in pixels, not a share of the size.
QPainterPath rect(double x, double y, double w, double h, double radius = 0) {
    QPainterPath path;
    path.addRoundedRect(QRectF(x, y, w, h), radius, radius);
    return path;
}

// Starts at the bottom tip, climbs the left side to the notch at (128, 82) and returns down the
// right. The right half mirrors the left about x = 128 (40 becomes 216, 66 becomes 190), so the
// two must be edited together.
QPainterPath heart() {
    QPainterPath path;
    path.moveTo(128, 214);
    path.cubicTo(40, 150, 24, 104, 44, 72);
    path.cubicTo(66, 38, 112, 44, 128, 82);
    path.cubicTo(144, 44, 190, 38, 212, 72);
    path.cubicTo(232, 104, 216, 150, 128, 214);
    return path;
}

QPainterPath cloud() {
    // Uniting the ellipses removes the lines where they overlap, so later strokes follow only the
    // silhouette. The rounded rectangle reaches y = 186, below all three ellipses, and gives the
    // cloud its flat base.
    QPainterPath path =
        ellipse({90, 140}, 50, 42).united(ellipse({142, 112}, 60, 54)).united(ellipse({192, 146}, 42, 36));
    return path.united(rect(60, 140, 160, 46, 22));
}

QPainterPath moon() {
    // The cutting disc sits up and to the right, about 50 from the centre. With its radius of 78
    // it reaches past the rim of 90 on that side, so the crescent is open there and thickest,
    // about 62, at the lower left.
    return ellipse({128, 128}, 90, 90).subtracted(ellipse({170, 100}, 78, 78));
}

QPainterPath lightning() {
    QPainterPath path;
    // The comma operators run left to right, so the corners are added in the order written.
    path.moveTo(150, 20), path.lineTo(64, 146), path.lineTo(120, 146), path.lineTo(96, 236),
        path.lineTo(196, 104), path.lineTo(138, 104), path.lineTo(170, 20), path.closeSubpath();
    return path;
}

QPainterPath drop() {
    QPainterPath path;
    path.moveTo(128, 28);
    // The first control point equals the start and the last one equals the end, which makes the
    // top a sharp tip. The tip's position, (128, 28), matters to the cake below, which moves this
    // path by that amount.
    path.cubicTo(128, 28, 200, 120, 200, 160);
    path.cubicTo(200, 204, 168, 232, 128, 232);
    path.cubicTo(88, 232, 56, 204, 56, 160);
    path.cubicTo(56, 120, 128, 28, 128, 28);
    return path;
}

QPainterPath leaf() {
    QPainterPath path;
    path.moveTo(48, 208);
    path.cubicTo(40, 110, 110, 44, 216, 40);
    path.cubicTo(212, 146, 146, 216, 48, 208);
    return path;
}

QPainterPath arrow() {
    QPainterPath path;
    path.moveTo(36, 104), path.lineTo(140, 104), path.lineTo(140, 56), path.lineTo(224, 128),
        path.lineTo(140, 200), path.lineTo(140, 152), path.lineTo(36, 152), path.closeSubpath();
    return path;
}

QPainterPath bubble() {
    QPainterPath path = rect(28, 40, 200, 140, 40);
    QPainterPath tail;
    // The tail's two upper corners, at y = 170 and 176, lie inside the bubble, whose lower edge is
    // at 180. That overlap lets the union merge them without a seam.
    tail.moveTo(70, 170), tail.lineTo(56, 228), tail.lineTo(120, 176), tail.closeSubpath();
    return path.united(tail);
}

QPainterPath flowerPetals(QPointF centre, double radius, int petals) {
    QPainterPath path;
    for (int i = 0; i < petals; ++i) {
        double angle = i * 2 * M_PI / petals;
        // Each petal is a circle of 0.62 times the ring's radius. For radius 56 and six petals,
        // the centres are 56 apart and the circles about 35 in radius, so neighbours overlap. The
        // middle stays open, and the caller covers it with a disc of radius 34.
        path = path.united(ellipse(centre + QPointF(std::cos(angle), std::sin(angle)) * radius, radius * 0.62,
                                   radius * 0.62));
    }
    return path;
}

QPainterPath crown() {
    QPainterPath path;
    path.moveTo(40, 196), path.lineTo(28, 76), path.lineTo(84, 128), path.lineTo(128, 52),
        path.lineTo(172, 128), path.lineTo(228, 76), path.lineTo(216, 196), path.closeSubpath();
    return path;
}

QPainterPath hat() {
    QPainterPath path;
    path.moveTo(128, 24), path.lineTo(200, 212), path.quadTo(128, 236, 56, 212), path.closeSubpath();
    return path;
}

QPainterPath mustache() {
    QPainterPath path;
    path.moveTo(128, 120);
    // The second half mirrors this one about x = 128, with the curves in reverse order so the path
    // runs on round the outline.
    path.cubicTo(100, 92, 60, 100, 40, 130);
    path.cubicTo(28, 148, 20, 146, 14, 136);
    path.cubicTo(16, 172, 70, 184, 128, 150);
    path.cubicTo(186, 184, 240, 172, 242, 136);
    path.cubicTo(236, 146, 228, 148, 216, 130);
    path.cubicTo(196, 100, 156, 92, 128, 120);
    return path;
}

QPainterPath bowTie() {
    QPainterPath path;
    path.moveTo(128, 128), path.lineTo(36, 72), path.quadTo(24, 128, 36, 184), path.closeSubpath();
    QPainterPath right;
    right.moveTo(128, 128), right.lineTo(220, 72), right.quadTo(232, 128, 220, 184), right.closeSubpath();
    // The two wings touch only at the point (128, 128). The ellipse over it joins them into one
    // solid shape.
    return path.united(right).united(ellipse({128, 128}, 22, 26));
}

QPainterPath lips() {
    QPainterPath path;
    path.moveTo(24, 128);
    path.cubicTo(60, 80, 100, 72, 128, 96);
    path.cubicTo(156, 72, 196, 80, 232, 128);
    path.cubicTo(196, 190, 60, 190, 24, 128);
    return path;
}

QPainterPath note() {
    QPainterPath path = ellipse({86, 190}, 36, 28).united(ellipse({190, 166}, 36, 28));
    // Each stem's right edge lines up with the right edge of its head, at 122 and 226, and its
    // foot ends 4 below the head's centre, inside the ellipse.
    path = path.united(rect(108, 50, 14, 144)).united(rect(212, 26, 14, 144));
    QPainterPath beam;
    beam.moveTo(108, 50), beam.lineTo(226, 26), beam.lineTo(226, 60), beam.lineTo(108, 84),
        beam.closeSubpath();
    return path.united(beam);
}

QImage drawSticker(const std::vector<Part>& parts) {
    QImage image = canvas(kSticker, kSticker);
    QPainter painter(&image);
    prepare(painter);
    QPainterPath outline;
    // The rim and shadow follow the union of all parts, so overlapping parts share one border
    // while separate pieces, like the confetti, each get their own.
    for (const Part& part : parts) outline = outline.united(part.path);
    // Soft shadow, white die-cut edge, then the art with a darker line.
    painter.translate(0, 4);
    // Half of a stroke falls outside the outline: 11 pixels here and 9 for the white edge. Moved
    // down by 4, the shadow shows 6 pixels below a flat bottom edge, about 2 at upright sides and
    // none above a flat top. Art closer to the image border than these widths loses part of its
    // rim.
    painter.strokePath(outline, QPen(QColor(0, 0, 0, 50), 22, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Takes the shadow's offset back, otherwise everything after it would be drawn 4 pixels too
    // low.
    painter.translate(0, -4);
    painter.strokePath(outline, QPen(Qt::white, 18, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The strokes also cover an inner band along the outline. This fill hides the shadow there and
    // puts white under the art.
    painter.fillPath(outline, Qt::white);
    for (const Part& part : parts) {
        QRectF bounds = part.path.boundingRect();
        // The gradient spans the part's own bounding box, so a small part gets the full range from
        // light to dark just as a large one does.
        QLinearGradient shade(bounds.topLeft(), bounds.bottomLeft());
        // lighter multiplies the brightness, so pure black would stay black; a dark part needs a
        // colour slightly above it to show shading.
        shade.setColorAt(0, part.colour.lighter(125));
        shade.setColorAt(1, part.colour.darker(115));
        painter.fillPath(part.path, shade);
        painter.strokePath(part.path,
                           QPen(part.colour.darker(170), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
    return image;
}

void savePack(const std::string& pack, const std::vector<std::pair<std::string, QImage>>& stickers) {
    QImage packThumbnail = canvas(80, 80);
    QPainter painter(&packThumbnail);
    prepare(painter);
    for (std::size_t i = 0; i < stickers.size(); ++i) {
        const auto& [name, image] = stickers[i];
        save(image, "Stickers/" + pack + "/" + name + ".png");
        save(image.scaled(kStickerThumbnail, kStickerThumbnail, Qt::IgnoreAspectRatio,
                          Qt::SmoothTransformation),
             "Stickers/" + pack + "/" + name + " Thumbnail.png");
        // The first four stickers fill a 2 x 2 grid of 40-pixel cells, row by row: number 3 goes
        // to (40, 40). List order therefore decides what represents the pack, and a shorter list
        // leaves cells transparent.
        if (i < 4) painter.drawImage(QRectF((i % 2) * 40, (i / 2) * 40, 40, 40), image);
    }
    painter.end();
    save(packThumbnail, "Stickers/" + pack + "/thumbnail.png");
}

}  // namespace

void generateStickers() {
    // These are base colours. drawSticker derives the highlight, the shade and the line colour of
    // each part from them.
    const QColor red(226, 56, 72), yellow(250, 200, 40), blue(70, 140, 230), green(80, 170, 90),
        purple(140, 80, 200), orange(244, 140, 40), pink(240, 120, 170), grey(120, 124, 130),
        brown(120, 80, 50), black(40, 40, 44);
    // All images in the list are drawn before savePack starts. The rainbow's bands are rings 24
    // wide round (128, 176), each the difference of two circles, and intersecting with a rectangle
    // that ends at y = 176 keeps only the upper halves. Each ring's inner radius is the next one's
    // outer radius (88, then 64), so the bands touch without a gap.
    savePack(
        "Shapes",
        {
            {"heart", drawSticker({{heart(), red}})},
            {"star", drawSticker({{star({128, 134}, 110, 46, 5), yellow}})},
            {"sparkle",
             drawSticker({{star({128, 128}, 110, 22, 4, 0), yellow}, {star({196, 64}, 36, 8, 4, 0), blue}})},
            {"sun",
             drawSticker({{star({128, 128}, 112, 80, 12), orange}, {ellipse({128, 128}, 62, 62), yellow}})},
            {"moon", drawSticker({{moon(), QColor(250, 226, 120)}})},
            {"cloud", drawSticker({{cloud(), QColor(200, 224, 248)}})},
            {"lightning", drawSticker({{lightning(), yellow}})},
            {"flower",
             drawSticker({{flowerPetals({128, 128}, 56, 6), pink}, {ellipse({128, 128}, 34, 34), yellow}})},
            {"leaf", drawSticker({{leaf(), green}})},
            {"drop", drawSticker({{drop(), blue}})},
            {"arrow", drawSticker({{arrow(), purple}})},
            {"bubble", drawSticker({{bubble(), QColor(250, 250, 250)}})},
            {"rainbow", drawSticker({{ellipse({128, 176}, 112, 112)
                                          .subtracted(ellipse({128, 176}, 88, 88))
                                          .intersected(rect(0, 0, 256, 176)),
                                      red},
                                     {ellipse({128, 176}, 88, 88)
                                          .subtracted(ellipse({128, 176}, 64, 64))
                                          .intersected(rect(0, 0, 256, 176)),
                                      yellow},
                                     {ellipse({128, 176}, 64, 64)
                                          .subtracted(ellipse({128, 176}, 40, 40))
                                          .intersected(rect(0, 0, 256, 176)),
                                      blue}})},
        });
    // The cake's flame reuses the drop: its tip is moved to the origin, scaled by 0.18 and 0.22,
    // then moved to (128, 30). Moving first keeps the tip fixed under the scaling. The flame ends
    // near y = 75 and so overlaps the candle, whose top is at 62. The balloon's knot is a
    // three-pointed star turned by pi / 2, so one tip points down.
    savePack(
        "Party",
        {
            {"balloon",
             drawSticker({{ellipse({128, 104}, 70, 84), red}, {star({128, 194}, 14, 8, 3, M_PI / 2), red}})},
            {"gift", drawSticker({{rect(48, 104, 160, 124, 8), blue},
                                  {rect(40, 80, 176, 36, 6), blue.lighter(120)},
                                  {rect(116, 80, 24, 148), yellow},
                                  {ellipse({104, 64}, 26, 16).united(ellipse({152, 64}, 26, 16)), yellow}})},
            {"crown", drawSticker({{crown(), yellow}, {ellipse({128, 164}, 14, 14), red}})},
            {"partyHat", drawSticker({{hat(), purple}, {ellipse({128, 24}, 18, 18), yellow}})},
            {"glasses", drawSticker({{ellipse({80, 128}, 48, 40)
                                          .united(ellipse({176, 128}, 48, 40))
                                          .united(rect(110, 116, 36, 12)),
                                      black}})},
            {"mustache", drawSticker({{mustache(), brown}})},
            {"bowTie", drawSticker({{bowTie(), red}})},
            {"lips", drawSticker({{lips(), QColor(220, 40, 80)}})},
            {"musicNote", drawSticker({{note(), black}})},
            {"confetti", drawSticker({{rect(40, 50, 40, 20, 4), pink},
                                      {rect(150, 40, 24, 44, 4), blue},
                                      {star({100, 150}, 30, 12, 5), yellow},
                                      {ellipse({190, 150}, 22, 22), green},
                                      {rect(60, 190, 50, 18, 4), orange},
                                      {rect(160, 200, 20, 36, 4), purple}})},
            {"cake", drawSticker({{rect(44, 132, 168, 92, 12), pink},
                                  {rect(44, 120, 168, 26, 10), QColor(250, 246, 236)},
                                  {rect(122, 62, 12, 58, 3), blue},
                                  {drop().translated(-128, -28).translated(0, 0) *
                                       QTransform::fromScale(0.18, 0.22) * QTransform::fromTranslate(128, 30),
                                   orange}})},
            {"thumbsUp",
             drawSticker({{rect(60, 118, 132, 110, 24).united(rect(108, 40, 44, 110, 22)), yellow},
                          {rect(28, 120, 36, 108, 8), blue}})},
        });
}

}  // namespace content
