// Frame-pack images: side strips, side tiles and corners (outer edge at the top and, for corners, at the
// left), template thumbnails, pack thumbnails and the "No Frame" item.
#include "Content.h"

#include <cmath>
#include <vector>

namespace content {

namespace {

// Side of the square template thumbnails; matThumbnail and frameThumbnail both draw at this size.
constexpr int kThumbnail = 96;

// Shading across a band of height h: light at the outer edge, a bevel, darker toward the photo.
void bevel(QPainter& painter, double width, double height, int lightAlpha = 90, int darkAlpha = 110) {
    // The gradient runs down the band only, so its shading doesn't vary along the length. Between
    // 0.18 and 0.75 of the height it is fully transparent and the material's own colour shows. It
    // is painted over what is already there, so callers draw the material first.
    QLinearGradient shade(0, 0, 0, height);
    shade.setColorAt(0, QColor(255, 255, 255, lightAlpha));
    shade.setColorAt(0.18, QColor(255, 255, 255, 0));
    shade.setColorAt(0.75, QColor(0, 0, 0, 0));
    shade.setColorAt(1, QColor(0, 0, 0, darkAlpha));
    painter.fillRect(QRectF(0, 0, width, height), shade);
}

QImage woodSide(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double u = x / double(width), v = y / double(height);
            // Noise that varies along the strip bends the grain lines, which would otherwise run
            // perfectly straight.
            double wobble = tileableNoise(u * 4, v * 2, 4, 21) * 6;
            // The sine turns the height into repeating bands, a little over six of them before the
            // wobble is added, and is rescaled to 0..1.
            double grain = 0.5 + 0.5 * std::sin((v * 18 + wobble) * 2.2);
            double knot = tileableNoise(u * 16, v * 3, 16, 22);
            // The weights add up to 1, so with noise in 0..1 the level stays within 0.75..1 and
            // the base colour (150, 98, 58) is the brightest tone.
            double level = 0.75 + 0.15 * grain + 0.1 * knot;
            image.setPixel(x, y, qRgb(int(150 * level), int(98 * level), int(58 * level)));
        }
    QPainter painter(&image);
    bevel(painter, width, height);
    return image;
}

QImage lacquerSide(int width, int height, double lineFromTop) {
    QImage image = canvas(width, height, QColor(22, 22, 24));
    QPainter painter(&image);
    prepare(painter);
    bevel(painter, width, height, 60, 80);
    // Drawn after the bevel so that the gold line keeps its full colour instead of being shaded
    // with the lacquer.
    painter.fillRect(QRectF(0, lineFromTop, width, 2), QColor(196, 164, 92));
    return image;
}

QImage giltSide(int width, int height) {
    QImage image = canvas(width, height);
    QPainter painter(&image);
    prepare(painter);
    QLinearGradient gold(0, 0, 0, height);
    gold.setColorAt(0, QColor(250, 226, 140));
    gold.setColorAt(0.35, QColor(196, 150, 60));
    gold.setColorAt(0.6, QColor(236, 200, 110));
    gold.setColorAt(1, QColor(120, 84, 30));
    painter.fillRect(image.rect(), gold);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 236, 170, 200));
    // Light beads start at 4 and dark ones at 10, both 12 apart, so each dark bead sits midway
    // between two light ones on the centre line.
    for (double x = 4; x < width; x += 12) painter.drawEllipse(QPointF(x, height * 0.5), 3.2, 3.2);
    painter.setBrush(QColor(110, 76, 24, 160));
    for (double x = 10; x < width; x += 12) painter.drawEllipse(QPointF(x, height * 0.5), 1.4, 1.4);
    return image;
}

QImage silverSide(int width, int height) {
    QImage image = canvas(width, height);
    QPainter painter(&image);
    QLinearGradient metal(0, 0, 0, height);
    metal.setColorAt(0, QColor(246, 248, 252));
    metal.setColorAt(0.4, QColor(168, 174, 184));
    metal.setColorAt(0.7, QColor(220, 224, 232));
    metal.setColorAt(1, QColor(96, 100, 110));
    painter.fillRect(image.rect(), metal);
    return image;
}

// A corner square whose outer edges are top and left, drawn as two mitred halves of the side, with an
// ornament in its centre.
QImage cornerFromSide(const QImage& side, QColor ornament, int style) {
    // The corner is as large as the side is thick. Its source is the leftmost square of the side,
    // so the side must be at least as wide as it is high.
    const int t = side.height();
    QImage image = canvas(t, t);
    QPainter painter(&image);
    prepare(painter);
    QPainterPath top;
    // The triangle above the diagonal from the outer to the inner corner; the second path takes
    // the rest. Together they form the mitre joint.
    top.moveTo(0, 0), top.lineTo(t, 0), top.lineTo(t, t), top.closeSubpath();
    painter.setClipPath(top);
    painter.drawImage(QRectF(0, 0, t, t), side, QRectF(0, 0, t, t));
    QPainterPath left;
    left.moveTo(0, 0), left.lineTo(0, t), left.lineTo(t, t), left.closeSubpath();
    // Replaces the first clip. It is set before the painter is moved and turned, so the triangle
    // stays in the corner's own coordinates while the side image is rotated beneath it.
    painter.setClipPath(left);
    // With the rotation that follows, a point (x, y) of the side lands at (y, t - x), so its top
    // edge runs up the left side of the corner.
    painter.translate(0, t);
    painter.rotate(-90);  // the side's top edge along the left
    painter.drawImage(QRectF(0, 0, t, t), side, QRectF(0, 0, t, t));
    // The ornament is placed in plain corner coordinates and spans both halves, so both the
    // transform and the clip must be dropped before it is drawn.
    painter.resetTransform();
    painter.setClipping(false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ornament);
    const QPointF centre(t * 0.45, t * 0.45);
    // Style 0 is a plain disc; other values give a six-petal flower.
    if (style == 0) {
        painter.drawEllipse(centre, t * 0.16, t * 0.16);
    } else {
        for (int petal = 0; petal < 6; ++petal) {
            // Petals sit 60 degrees apart and the style turns the whole flower by 0.3 radians a
            // step, so the four gilt corners differ slightly from one another.
            double angle = petal * M_PI / 3 + style * 0.3;
            painter.drawEllipse(centre + QPointF(std::cos(angle), std::sin(angle)) * t * 0.12, t * 0.08,
                                t * 0.08);
        }
        painter.setBrush(ornament.darker(160));
        // Drawn last to cover the place where the petals meet.
        painter.drawEllipse(centre, t * 0.06, t * 0.06);
    }
    return image;
}

QImage mosaicTile(int width, int height, QColor colour, std::uint32_t seed) {
    QImage image = canvas(width, height, QColor(236, 232, 222));
    QPainter painter(&image);
    prepare(painter);
    Noise noise(seed);
    painter.setPen(Qt::NoPen);
    // Pieces are 10 wide on a pitch of 12, starting at 2. With a width that is a multiple of 12
    // the last piece ends on the right edge and the next tile opens with the 2-pixel gap, so the
    // spacing carries on across repeats. A 48-pixel tile has pieces at 2, 14, 26 and 38.
    for (double x = 2; x < width - 2; x += 12)
        for (double y = 2; y < height - 2; y += 12) {
            // The argument of lighter is a percentage: below 100 it darkens the piece, above 100
            // it brightens it, so neighbouring pieces vary around the base colour.
            QColor piece = colour.lighter(90 + int(noise.range(0, 30)));
            painter.setBrush(piece);
            painter.drawRoundedRect(QRectF(x, y, 10, 10), 2, 2);
        }
    bevel(painter, width, height, 40, 60);
    return image;
}

QImage filmTile(int width, int height) {
    QImage image = canvas(width, height, QColor(16, 14, 12));
    QPainter painter(&image);
    prepare(painter);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(236, 232, 220));
    // Holes are 10 wide on a pitch of 20. In the 80-pixel tile the last one ends at 76, and the 4
    // pixels left plus the 6 at the start of the next tile keep the gap at 10. Other widths should
    // stay multiples of 20.
    for (double x = 6; x < width; x += 20)
        painter.drawRoundedRect(QRectF(x, height * 0.18, 10, height * 0.26), 2, 2);
    painter.setBrush(QColor(210, 140, 40));
    painter.drawRect(QRectF(0, height * 0.62, width, 1.5));
    return image;
}

QImage ribbonTile(int width, int height, QColor colour, QColor stripe) {
    QImage image = canvas(width, height, colour);
    QPainter painter(&image);
    prepare(painter);
    painter.setPen(QPen(stripe, 3));
    // Each stripe runs 45 degrees down to the right, so the loop starts a full height to the left
    // of the tile; starting at 0 would leave the lower left bare.
    for (double x = -height; x < width + height; x += 10)
        painter.drawLine(QPointF(x, 0), QPointF(x + height, height));
    bevel(painter, width, height, 50, 70);
    return image;
}

QImage bowCorner(int side, QColor colour) {
    QImage image = canvas(side, side, colour.lighter(130));
    QPainter painter(&image);
    prepare(painter);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    const QPointF centre(side * 0.5, side * 0.5);
    // The two loops meet at the centre, and the darker knot is drawn afterwards to cover the join.
    painter.drawEllipse(centre + QPointF(-side * 0.2, 0), side * 0.2, side * 0.13);
    painter.drawEllipse(centre + QPointF(side * 0.2, 0), side * 0.2, side * 0.13);
    painter.setBrush(colour.darker(140));
    painter.drawEllipse(centre, side * 0.1, side * 0.1);
    return image;
}

// A thumbnail: the sample scene inside a band drawn from the side (mitred) and the corner when there is one.
QImage frameThumbnail(const QImage& side, const QImage* corner, double band = 16) {
    // The frame is painted over the edges of a full-size scene, so the band hides the outer part
    // of the picture instead of shrinking it.
    QImage image = sampleScene(kThumbnail, kThumbnail);
    QPainter painter(&image);
    prepare(painter);
    const double W = kThumbnail, H = kThumbnail, t = band;
    // Draws one side in its own coordinates, with the outer edge at y = 0 and y pointing into the
    // picture. The whole side image is scaled to length by t, whatever its original size.
    auto strip = [&](double angle, QPointF origin, double length) {
        painter.save();
        painter.translate(origin);
        painter.rotate(angle);
        QPainterPath mitre;
        // The ends are cut at 45 degrees, so adjacent strips meet on the diagonal and don't
        // overlap. The clip is set after the move and turn, so it turns with the strip.
        mitre.moveTo(0, 0), mitre.lineTo(length, 0), mitre.lineTo(length - t, t), mitre.lineTo(t, t),
            mitre.closeSubpath();
        painter.setClipPath(mitre);
        painter.drawImage(QRectF(0, 0, length, t), side);
        painter.restore();
    };
    // Goes clockwise round the picture: each origin is the corner where that edge starts, and the
    // angle keeps the outer edge of the side on the border.
    strip(0, {0, 0}, W);
    strip(90, {W, 0}, H);
    strip(180, {W, H}, W);
    strip(270, {0, H}, H);
    // Corners go on after the strips to cover the mitres. A single image drawn as the top left
    // corner serves for all four places, because it is turned here; passing one that is already
    // turned would show it wrongly.
    if (corner) {
        const double angles[] = {0, 90, 180, 270};
        const QPointF origins[] = {{0, 0}, {W, 0}, {W, H}, {0, H}};
        for (int i = 0; i < 4; ++i) {
            painter.save();
            painter.translate(origins[i]);
            painter.rotate(angles[i]);
            painter.drawImage(QRectF(0, 0, t, t), *corner);
            painter.restore();
        }
    }
    return image;
}

QImage matThumbnail() {
    QImage image = canvas(kThumbnail, kThumbnail, QColor(242, 240, 234));
    QPainter painter(&image);
    // Leaves a 14-pixel mat on each side, so the 96-pixel scene is scaled down to 68.
    painter.drawImage(QRectF(14, 14, kThumbnail - 28, kThumbnail - 28), sampleScene(kThumbnail, kThumbnail));
    return image;
}

QImage packThumbnail(const std::vector<QImage>& thumbnails) {
    QImage image = canvas(80, 80);
    QPainter painter(&image);
    prepare(painter);
    const double angles[] = {-8, 6, -2};
    // Stops at three because there are three angles, and copes with fewer. Later entries lie on
    // top, so the order of the list decides which frame is most visible.
    for (std::size_t i = 0; i < thumbnails.size() && i < 3; ++i) {
        painter.save();
        painter.translate(40, 40);
        painter.rotate(angles[i]);
        painter.fillRect(QRectF(-30, -30, 60, 60), Qt::white);
        // A 56-pixel picture on a 60-pixel white card leaves a border of 2 on each side.
        painter.drawImage(QRectF(-28, -28, 56, 56), thumbnails[i]);
        painter.restore();
    }
    return image;
}

// The first item of each pair is the file name without its extension, so {"side", oak} for the Oak
// template writes Frames/Classic/Oak/side.png.
void saveTemplate(const std::string& pack, const std::string& name,
                  const std::vector<std::pair<std::string, QImage>>& images) {
    for (const auto& [file, image] : images) save(image, "Frames/" + pack + "/" + name + "/" + file + ".png");
}

}  // namespace

// Builds the Classic pack and then the Tiled one. For each framed template the side comes first,
// corners are derived from it or drawn to match, and the thumbnail is rendered from those same
// images, so a change to a side shows up in its preview. The pack thumbnails come last because
// they use the template previews.
void generateFrames() {
    // Stretched frames.
    const QImage oak = woodSide(256, 48);
    const QImage oakThumbnail = frameThumbnail(oak, nullptr);
    saveTemplate("Classic", "Oak", {{"side", oak}, {"thumbnail", oakThumbnail}});

    // The gold line at 36 sits three quarters down the 48-pixel band, where the bevel starts to
    // darken.
    const QImage gallery = lacquerSide(256, 48, 36);
    const QImage galleryCorner = cornerFromSide(gallery, QColor(196, 164, 92), 0);
    const QImage galleryThumbnail = frameThumbnail(gallery, &galleryCorner);
    saveTemplate("Classic", "Gallery",
                 {{"side", gallery}, {"corner", galleryCorner}, {"thumbnail", galleryThumbnail}});

    const QImage gilt = giltSide(256, 48);
    std::vector<std::pair<std::string, QImage>> giltImages{{"side", gilt}};
    QImage giltCorner;
    for (int corner = 1; corner <= 4; ++corner) {
        // Each corner drawn upright as the top-left one, then turned to its own place.
        QImage upright = cornerFromSide(gilt, QColor(150, 40, 36), corner);
        // The angles fix the numbering: 1 is top left, 2 top right, 3 bottom left and 4 bottom
        // right.
        QImage placed = upright.transformed(QTransform().rotate((corner == 2   ? 90
                                                                 : corner == 3 ? 270
                                                                 : corner == 4 ? 180
                                                                               : 0)));
        // Kept unturned because frameThumbnail does its own turning for each corner.
        if (corner == 1) giltCorner = upright;
        giltImages.push_back({"corner" + std::to_string(corner), placed});
    }
    // Must stay the last entry: the pack thumbnail below fetches this preview with
    // giltImages.back().
    giltImages.push_back({"thumbnail", frameThumbnail(gilt, &giltCorner)});
    saveTemplate("Classic", "Gilt", giltImages);

    // This side is 32 high instead of 48, so its corners are 32 square, and the preview uses a
    // band of 12 instead of the default 16.
    const QImage silver = silverSide(256, 32);
    const QImage silverCorner = cornerFromSide(silver, QColor(90, 110, 150), 0);
    saveTemplate("Classic", "Silver",
                 {{"side", silver},
                  {"corner1", silverCorner},
                  {"corner2", silverCorner.transformed(QTransform().rotate(90))},
                  {"thumbnail", frameThumbnail(silver, &silverCorner, 12)}});

    // The "No Frame" item has nothing to draw round a photo, so a thumbnail is its only image.
    const QImage mat = matThumbnail();
    saveTemplate("Classic", "NoFrame", {{"thumbnail", mat}});
    save(packThumbnail({giltImages.back().second, galleryThumbnail, oakThumbnail}),
         "Frames/Classic/Classic-thumbnail.png");

    // Tiled frames.
    const QImage mosaic1 = mosaicTile(48, 48, QColor(40, 110, 170), 41),
                 mosaic2 = mosaicTile(72, 48, QColor(200, 120, 40), 42),
                 mosaic3 = mosaicTile(36, 48, QColor(60, 140, 90), 43);
    const QImage mosaicCorner = mosaicTile(48, 48, QColor(170, 50, 60), 44);
    saveTemplate("Tiled", "Mosaic",
                 {{"side1", mosaic1},
                  {"side2", mosaic2},
                  {"side3", mosaic3},
                  {"corner", mosaicCorner},
                  {"thumbnail", frameThumbnail(mosaic2, &mosaicCorner)}});

    const QImage film = filmTile(80, 48);
    // A plain square in the base colour of filmTile, so the strips run into the corners without a
    // visible change of tone.
    QImage filmCorner = canvas(48, 48, QColor(16, 14, 12));
    saveTemplate("Tiled", "FilmStrip",
                 {{"side1", film}, {"corner", filmCorner}, {"thumbnail", frameThumbnail(film, &filmCorner)}});

    const QImage ribbon1 = ribbonTile(64, 40, QColor(200, 60, 90), QColor(240, 200, 210)),
                 ribbon2 = ribbonTile(40, 40, QColor(60, 90, 180), QColor(200, 210, 240));
    // The bows are 40 square to match the 40-pixel height of the ribbon tiles.
    const QImage bow1 = bowCorner(40, QColor(220, 170, 40)), bow2 = bowCorner(40, QColor(120, 40, 140));
    const QImage ribbonThumbnail = frameThumbnail(ribbon1, &bow1);
    saveTemplate("Tiled", "Ribbon",
                 {{"side1", ribbon1},
                  {"side2", ribbon2},
                  {"corner1", bow1},
                  {"corner2", bow2},
                  {"thumbnail", ribbonThumbnail}});
    // The ribbon goes first and so lies at the bottom of the pile, with film above it and mosaic
    // on top.
    save(packThumbnail(
             {ribbonThumbnail, frameThumbnail(film, &filmCorner), frameThumbnail(mosaic2, &mosaicCorner)}),
         "Frames/Tiled/Tiled-thumbnail.png");
}

}  // namespace content
