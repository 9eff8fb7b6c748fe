// The palette's pattern images: small tileable pictures drawn so that their edges meet when repeated.
#include "Content.h"

#include <cmath>

namespace content {

namespace {

// Draws each pattern into its own square image of kTile pixels, and generatePatterns writes them
// out one by one. Patterns join up at the edges in one of two ways: their spacing divides 128
// exactly, or pieces that cross an edge are drawn again on the opposite side through wrapped.
// Changing kTile or a spacing therefore means checking that the pattern still repeats a whole
// number of times. The drawing functions share only constants and wrapped, so their order is free.
constexpr int kTile = 128;

// Draws `shape` at every offset of the tile's 3 x 3 neighbourhood so pieces crossing an edge wrap around.
template <typename Shape>
void wrapped(QPainter& painter, Shape shape) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            // Save and restore undo the offset together with whatever the shape does to the
            // painter, such as confetti's own translate and rotate. Without them the offsets would
            // add up from copy to copy.
            painter.save();
            painter.translate(dx * kTile, dy * kTile);
            shape(painter);
            painter.restore();
        }
}

QImage dots() {
    QImage image = canvas(kTile, kTile, QColor(250, 244, 232));
    QPainter painter(&image);
    prepare(painter);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(226, 90, 86));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // Odd rows shift by half the 32-pixel spacing, so their last dot is centred at x =
            // 128, on the edge. Its right half is cut off there and comes back at x = 0 from the
            // copy drawn one tile to the left.
            QPointF centre(16 + x * 32 + (y % 2) * 16, 16 + y * 32);
            wrapped(painter, [&](QPainter& p) { p.drawEllipse(centre, 7, 7); });
        }
    return image;
}

QImage stripes() {
    QImage image = canvas(kTile, kTile, QColor(236, 244, 250));
    QPainter painter(&image);
    prepare(painter);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(70, 130, 190));
    // Each band moves 128 pixels right on its way down, four whole spacings of 32, so top and
    // bottom edges match. Starting at -4 fills the lower left: that band begins outside the tile
    // and reaches x = 0 to 14 at the bottom.
    for (int i = -4; i < 8; ++i) {
        QPolygonF band;
        band << QPointF(i * 32, 0) << QPointF(i * 32 + 14, 0) << QPointF(i * 32 + 14 + kTile, kTile)
             << QPointF(i * 32 + kTile, kTile);
        painter.drawPolygon(band);
    }
    return image;
}

QImage gingham() {
    QImage image = canvas(kTile, kTile, Qt::white);
    QPainter painter(&image);
    // The tint is translucent, so squares where a vertical and a horizontal band cross are covered
    // twice and come out darker.
    const QColor tint(200, 60, 70, 110);
    for (int i = 0; i < kTile; i += 32) {
        painter.fillRect(QRectF(i, 0, 16, kTile), tint);
        painter.fillRect(QRectF(0, i, kTile, 16), tint);
    }
    return image;
}

QImage checks() {
    QImage image = canvas(kTile, kTile, QColor(32, 34, 38));
    QPainter painter(&image);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            if ((x + y) % 2 == 0) painter.fillRect(QRectF(x * 32, y * 32, 32, 32), QColor(232, 232, 226));
    return image;
}

QImage waves() {
    QImage image = canvas(kTile, kTile, QColor(28, 92, 130));
    QPainter painter(&image);
    prepare(painter);
    painter.setPen(QPen(QColor(150, 210, 230), 4, Qt::SolidLine, Qt::RoundCap));
    for (int row = 0; row < 4; ++row) {
        QPainterPath wave;
        double y = 16 + row * 32;
        wave.moveTo(-8, y);
        // The wave repeats every 64 pixels, twice across the tile, so its height and slope agree
        // at both sides. Running 8 pixels past each edge keeps the round caps, and the short step
        // from the starting point onto the curve, out of the picture.
        for (double x = -8; x <= kTile + 8; x += 2) wave.lineTo(x, y + 7 * std::sin(x * 2 * M_PI / 64));
        painter.drawPath(wave);
    }
    return image;
}

QImage grid() {
    QImage image = canvas(kTile, kTile, QColor(252, 252, 246));
    QPainter painter(&image);
    painter.setPen(QPen(QColor(150, 190, 220), 1));
    for (int i = 0; i < kTile; i += 16) {
        // The half-pixel offset centres the one-pixel line on a pixel column. No line is drawn at
        // 128, because the next tile's first line stands there.
        painter.drawLine(QPointF(i + 0.5, 0), QPointF(i + 0.5, kTile));
        painter.drawLine(QPointF(0, i + 0.5), QPointF(kTile, i + 0.5));
    }
    return image;
}

QImage confetti() {
    QImage image = canvas(kTile, kTile, QColor(255, 250, 240));
    QPainter painter(&image);
    prepare(painter);
    painter.setPen(Qt::NoPen);
    Noise noise(77);
    const QColor colours[] = {
        {240, 90, 110}, {70, 160, 230}, {250, 196, 50}, {90, 190, 120}, {160, 100, 210}};
    for (int i = 0; i < 28; ++i) {
        // Position and angle are drawn once, before wrapped, so all nine copies agree. Drawn
        // inside the shape, they would differ and the pieces would break at the edges.
        QPointF centre(noise.range(0, kTile), noise.range(0, kTile));
        double angle = noise.range(0, 180);
        QColor colour = colours[i % 5];
        wrapped(painter, [&](QPainter& p) {
            // Moving first and turning second spins the piece about its own middle, as the
            // rectangle is centred on the origin.
            p.translate(centre);
            p.rotate(angle);
            p.setBrush(colour);
            p.drawRoundedRect(QRectF(-6, -2.5, 12, 5), 1.5, 1.5);
        });
    }
    return image;
}

QImage linen() {
    QImage image(kTile, kTile, QImage::Format_ARGB32);
    for (int y = 0; y < kTile; ++y)
        for (int x = 0; x < kTile; ++x) {
            // Both u and v stop at 127/128, since 1 would be the first pixel of the next tile.
            double u = x / double(kTile), v = y / double(kTile);
            double warp = tileableNoise(u * 64, v * 4, 64, 91), weft = tileableNoise(u * 4, v * 64, 4, 92);
            // With both noise values at 0.5 the level is 0.86, giving the colour (219, 211, 196).
            // The two threads shift it by equal weights.
            double level = 0.86 + 0.06 * (warp - 0.5) + 0.06 * (weft - 0.5);
            image.setPixel(x, y, qRgb(int(255 * level), int(246 * level), int(228 * level)));
        }
    return image;
}

QImage herringbone() {
    QImage image = canvas(kTile, kTile, QColor(120, 84, 56));
    QPainter painter(&image);
    prepare(painter);
    painter.setPen(QPen(QColor(80, 52, 32), 1.5));
    // Even columns slope down to the right and odd ones up, offset by 8. Planks are 8 high at a
    // pitch of 16, so the base colour shows between them. Row -1 is needed for the planks that
    // enter from above the tile.
    for (int column = 0; column < 8; ++column)
        for (int row = -1; row < 9; ++row) {
            double x = column * 16, y = row * 16 + (column % 2) * 8;
            QPolygonF plank;
            if (column % 2 == 0)
                plank << QPointF(x, y) << QPointF(x + 16, y + 16) << QPointF(x + 16, y + 24)
                      << QPointF(x, y + 8);
            else
                plank << QPointF(x, y + 16) << QPointF(x + 16, y) << QPointF(x + 16, y + 8)
                      << QPointF(x, y + 24);
            // Only the red part varies. The remainder keeps its sign, so column 0 in row -1 gives
            // -13 and a red of 137, still a valid value.
            painter.setBrush(QColor(150 + (column * 7 + row * 13) % 30, 104, 66));
            painter.drawPolygon(plank);
        }
    return image;
}

QImage triangles() {
    QImage image = canvas(kTile, kTile, QColor(244, 236, 220));
    QPainter painter(&image);
    prepare(painter);
    painter.setPen(Qt::NoPen);
    const QColor colours[] = {{40, 120, 140}, {230, 170, 60}, {200, 80, 60}, {60, 60, 80}};
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) {
            QPolygonF triangle;
            double x = column * 32, y = row * 32;
            // Each triangle keeps inside its own 32-pixel cell, at least 2 pixels from the sides,
            // so none crosses an edge and no wrapping is needed.
            triangle << QPointF(x + 16, y + 4) << QPointF(x + 30, y + 28) << QPointF(x + 2, y + 28);
            // The index depends on row minus column modulo 4, so equal colours run along
            // diagonals, as at (0, 0) and (1, 1), and the sequence continues into the next tile.
            painter.setBrush(colours[(row + column * 3) % 4]);
            painter.drawPolygon(triangle);
        }
    return image;
}

}  // namespace

void generatePatterns() {
    save(dots(), "Backgrounds/dots.png");
    save(stripes(), "Backgrounds/stripes.png");
    save(gingham(), "Backgrounds/gingham.png");
    save(checks(), "Backgrounds/checks.png");
    save(waves(), "Backgrounds/waves.png");
    save(grid(), "Backgrounds/grid.png");
    save(confetti(), "Backgrounds/confetti.png");
    save(linen(), "Backgrounds/linen.png");
    save(herringbone(), "Backgrounds/herringbone.png");
    save(triangles(), "Backgrounds/triangles.png");
}

}  // namespace content
