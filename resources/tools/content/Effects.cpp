// Effect-pack content: colour look-up tables computed from stated colour transforms, procedural textures
// (grain, paper, light leaks) and the pack thumbnails; also the named look-up images of the effect recipes.
#include "Content.h"

#include <cmath>
#include <map>

namespace content {

namespace {

// Contrast around mid-grey: 0 leaves the value, 1 gives a full smoothstep S-curve.
double contrast(double x, double amount) {
    // The clamp comes first because the cubic only bends the right way inside 0..1. The ends and
    // 0.5 stay fixed, while darks fall and lights rise: contrast(0.25, 0.35) adds 0.35 of the way
    // to 0.156 and gives about 0.217.
    x = clamp01(x);
    return x + amount * (x * x * (3 - 2 * x) - x);
}

// Maps 0..1 into black..white (a lifted black point or a lowered white point).
double lift(double x, double black, double white) {
    // Input is clamped, so for 0..1 end points the result stays between them: lift(0.5, 0.06,
    // 0.99) is 0.525. Channels of one colour given different end points take on a tint in the
    // blacks and whites.
    return black + clamp01(x) * (white - black);
}

// Blends from the colour's own grey towards the colour. Amounts below 1 mute it; the table also
// passes amounts above 1, such as 1.25, which count on mix going past its second colour.
RGB saturate(RGB color, double amount) {
    double l = luminance(color);
    return mix({l, l, l}, color, amount);
}

RGB grey(double l) {
    return {l, l, l};
}

// Black and white through a coloured filter: the channel weights stand for the filter in front of the lens.
ColorTransform blackAndWhite(double red, double green, double blue, double curve) {
    // The weights and curve are captured by value because the returned transform outlives this
    // call. The weights in each table row add up to 1, so white stays white. Pure red comes out
    // near 0.74 through bw_red but near 0.22 through bw_green.
    return [=](RGB c) { return grey(contrast(red * c.r + green * c.g + blue * c.b, curve)); };
}

// The table is built on the first call and kept for the rest of the run, so the returned reference
// stays valid. Some entries return channels outside 0..1, for instance golden with red at 1.08 for
// white, so code that applies a transform must cope with that.
const std::map<std::string, ColorTransform>& transforms() {
    static const std::map<std::string, ColorTransform> table = {
        // Film: warm print, soft shoulder, lifted blacks, blue highlights held down.
        {"film_warm",
         [](RGB c) {
             return saturate({lift(contrast(c.r, 0.35), 0.06, 0.99), lift(contrast(c.g, 0.3), 0.05, 0.95),
                              lift(contrast(c.b, 0.25), 0.08, 0.86)},
                             0.9);
         }},
        // Film: cool, teal shadows.
        {"film_cool",
         [](RGB c) {
             // Runs from 1 in black to 0 in white, so the teal push fades out towards the
             // highlights. Before saturate, black becomes (0.01, 0.07, 0.13).
             double shade = 1 - luminance(c);
             return saturate({lift(contrast(c.r, 0.3), 0.03, 0.93) - 0.02 * shade,
                              lift(contrast(c.g, 0.3), 0.05, 0.97) + 0.02 * shade,
                              lift(contrast(c.b, 0.25), 0.09, 1.0) + 0.04 * shade},
                             0.92);
         }},
        // Cross-processed: steep red, gentle green, blue flattened and lifted.
        {"cross_process",
         [](RGB c) {
             // Blue skips the curve and is squeezed linearly into 0.16..0.78, which puts blue into
             // the blacks and yellow into the whites.
             return saturate({contrast(c.r, 0.65), contrast(c.g, 0.3) * 1.02 + 0.02, 0.16 + 0.62 * c.b}, 1.1);
         }},
        // Faded print: low contrast, milky blacks, warm highlights, muted colours.
        {"faded_print",
         [](RGB c) {
             double l = luminance(c);
             RGB out = saturate({lift(contrast(c.r, 0.15), 0.13, 0.95), lift(contrast(c.g, 0.15), 0.12, 0.93),
                                 lift(contrast(c.b, 0.15), 0.14, 0.88)},
                                0.72);
             // The input luminance serves as the blend weight, so the warm shift is absent in
             // black and complete in white.
             return mix(out, {out.r + 0.03, out.g + 0.01, out.b - 0.02}, l);
         }},
        // Golden hour: warm balance, gentle contrast.
        {"golden",
         [](RGB c) {
             return saturate(
                 {contrast(c.r, 0.25) * 1.06 + 0.02, contrast(c.g, 0.25) + 0.01, contrast(c.b, 0.25) * 0.84},
                 1.05);
         }},
        // Expired stock: magenta shadows, green highlights.
        {"expired",
         [](RGB c) {
             double l = luminance(c);
             // The offsets cross over with luminance: black gains 0.05 red and 0.04 blue and loses
             // 0.03 green, while white gains only 0.05 green.
             RGB out{contrast(c.r, 0.2) + 0.05 * (1 - l), contrast(c.g, 0.2) + 0.05 * l - 0.03 * (1 - l),
                     contrast(c.b, 0.2) + 0.04 * (1 - l)};
             return saturate(out, 0.85);
         }},
        // Black and white: neutral, through red, yellow and green filters, and hard.
        {"bw_neutral", blackAndWhite(0.2126, 0.7152, 0.0722, 0.35)},
        {"bw_red", blackAndWhite(0.7, 0.25, 0.05, 0.45)},
        {"bw_yellow", blackAndWhite(0.45, 0.5, 0.05, 0.4)},
        {"bw_green", blackAndWhite(0.25, 0.65, 0.1, 0.35)},
        {"bw_hard", [](RGB c) { return grey(contrast(contrast(luminance(c), 1.0), 0.8)); }},
        {"bw_soft", [](RGB c) { return grey(lift(contrast(luminance(c), 0.1), 0.08, 0.94)); }},
        // Split tones: cool purple shadows (selenium), warm brown (sepia).
        {"selenium",
         [](RGB c) {
             double l = contrast(luminance(c), 0.3);
             // The weight 1 - l concentrates the purple in the shadows. At l = 0.2 the tint counts
             // for 0.8 and gives about (0.197, 0.184, 0.210); at l = 1 the grey is left neutral.
             return mix(grey(l), {l * 0.98, l * 0.9, l * 1.06}, 1 - l);
         }},
        {"sepia_print",
         [](RGB c) {
             double l = contrast(luminance(c), 0.25);
             // The offsets warm the blacks as well, to (0.04, 0.025, 0.01), while the factors hold
             // blue down in the whites at 0.77.
             return RGB{l * 1.06 + 0.04, l * 0.94 + 0.025, l * 0.76 + 0.01};
         }},
        // Soft matte for the dreamy look.
        {"soft_matte",
         [](RGB c) {
             // There is no contrast step here: lift alone compresses the range, which is what
             // keeps the result flat.
             return saturate({lift(c.r, 0.08, 0.97), lift(c.g, 0.07, 0.96), lift(c.b, 0.1, 0.95)}, 0.88);
         }},
        // Vivid colour with deep blacks.
        {"chrome",
         [](RGB c) {
             return saturate({contrast(c.r, 0.4), contrast(c.g, 0.4), contrast(c.b, 0.4)}, 1.25);
         }},
    };
    return table;
}

// Uses at(), so a name that is missing from the table throws std::out_of_range instead of yielding
// an empty transform. A name used in the lists of generateEffects must therefore exist as a key
// above.
ColorTransform transformNamed(const std::string& name) {
    return transforms().at(name);
}

QImage grainTexture(int side, std::uint32_t seed) {
    Noise noise(seed);
    QImage image(side, side, QImage::Format_ARGB32);
    for (int y = 0; y < side; ++y) {
        // Writing whole QRgb values through the row pointer relies on the 32-bit ARGB32 format
        // chosen above; another format would need a different pixel type.
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < side; ++x) {
            double value = (noise.unit() + noise.unit() + noise.unit()) / 3;  // roughly Gaussian around 0.5
            // Averaging three draws pulls values towards the middle, so the spread is widened by
            // 1.6 and the tails are clamped. A mean of 0.8 becomes 0.98 and level 250; a mean of
            // 0.85 would reach 1.06 and is cut to 255.
            int level = int(std::lround(clamp01(0.5 + (value - 0.5) * 1.6) * 255));
            row[x] = qRgb(level, level, level);
        }
    }
    return image;
}

QImage paperTexture(int side) {
    QImage image(side, side, QImage::Format_ARGB32);
    for (int y = 0; y < side; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < side; ++x) {
            double u = x / double(side), v = y / double(side);
            // Three layers from coarse to fine, with weights that add up to 1 so the sum keeps the
            // range of the noise. The last one varies twelve times faster across than down, which
            // draws it out into vertical streaks.
            double mottle = 0.5 * tileableNoise(u * 6, v * 6, 6, 11) +
                            0.3 * tileableNoise(u * 24, v * 24, 24, 12) +
                            0.2 * tileableNoise(u * 96, v * 8, 96, 13);
            double fibre = tileableNoise(u * 128, v * 16, 128, 14);
            // Mottle moves the level slightly around 0.93. Fibres darken it by at most 0.05, and
            // only where their noise passes 0.75, so they stay sparse.
            double level = 0.93 + 0.05 * (mottle - 0.5) - 0.05 * smoothstep(0.75, 0.95, fibre);
            // The falling factors give the sheet its warm tone: a level of 0.93 becomes (237, 231,
            // 220).
            row[x] = qRgb(int(255 * clamp01(level * 1.0)), int(255 * clamp01(level * 0.975)),
                          int(255 * clamp01(level * 0.93)));
        }
    }
    return image;
}

// Light on black: a screen blend adds only the light.
QImage lightLeak(int width, int height, QPointF centre, QColor inner, QColor outer, double radius) {
    // Starts from black and adds two radial glows. Both gradients end in black, which adds nothing
    // under CompositionMode_Plus, so they fade out with no visible edge and overlap without
    // darkening each other.
    QImage image = canvas(width, height, Qt::black);
    QPainter painter(&image);
    prepare(painter);
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    QRadialGradient glow(centre, radius);
    glow.setColorAt(0, inner);
    glow.setColorAt(0.45, outer);
    glow.setColorAt(1, Qt::black);
    painter.fillRect(image.rect(), glow);
    // The second glow is half as large and its centre is pulled towards the middle of the width:
    // with width 384, a centre at x = 0 moves to 76.8 and one at 384 moves to 307.2. This keeps it
    // inside the picture when the main glow sits on an edge.
    QRadialGradient streak(QPointF(centre.x() * 0.6 + width * 0.2, centre.y()), radius * 0.5);
    streak.setColorAt(0, QColor(outer.red() / 2, outer.green() / 3, outer.blue() / 4));
    streak.setColorAt(1, Qt::black);
    painter.fillRect(image.rect(), streak);
    return image.convertToFormat(QImage::Format_RGB32);
}

// Runs the sample scene through one named transform, then screens the overlay on top if there is
// one; null means no overlay. The overlay is scaled to the scene's rectangle, so its size need not
// match. The painter lives in the inner block and is finished before the scene is returned.
QImage packThumbnail(const std::string& lut, const QImage* overlay) {
    QImage scene = transformed(sampleScene(120, 120), transformNamed(lut));
    if (overlay) {
        QPainter painter(&scene);
        painter.setCompositionMode(QPainter::CompositionMode_Screen);
        painter.drawImage(scene.rect(), *overlay);
    }
    return scene;
}

}  // namespace

// Writes the effect images in stages: look-up tables per pack, shared textures, pack thumbnails,
// then recipe look-ups. The thumbnails reuse the textures, so those have to be drawn first. The
// table lists and recipe names refer to keys of transforms().
void generateEffects() {
    struct Table {
        const char* pack;
        const char* name;
    };
    // The pack becomes the folder and the name both the key and the file name. faded_print is
    // listed twice on purpose of its two folders: Film and Light each get their own copy.
    const Table tables[] = {
        {"Film", "film_warm"},         {"Film", "film_cool"},     {"Film", "cross_process"},
        {"Film", "faded_print"},       {"Film", "golden"},        {"Film", "expired"},
        {"Monochrome", "bw_neutral"},  {"Monochrome", "bw_red"},  {"Monochrome", "bw_yellow"},
        {"Monochrome", "bw_green"},    {"Monochrome", "bw_hard"}, {"Monochrome", "selenium"},
        {"Monochrome", "sepia_print"}, {"Light", "soft_matte"},   {"Light", "faded_print"},
    };
    for (const Table& table : tables)
        save(lookupImage(transformNamed(table.name)),
             std::string("Effects/") + table.pack + "/" + table.name + ".png");

    // Textures are rendered once and saved under each pack that uses them, so the copies are
    // identical.
    const QImage grain = grainTexture(256, 7);
    const QImage paper = paperTexture(256);
    // Centred on the left edge, with a radius that falls short of the 384-pixel width, so the
    // right side stays dark. The dusk leak below is centred on the top right corner instead.
    const QImage sunLeak =
        lightLeak(384, 256, QPointF(0, 96), QColor(255, 220, 120), QColor(230, 110, 30), 300);
    const QImage duskLeak =
        lightLeak(384, 256, QPointF(384, 0), QColor(255, 150, 170), QColor(190, 40, 80), 320);
    save(grain, "Effects/Film/grain.png");
    save(grain, "Effects/Light/grain.png");
    save(paper, "Effects/Monochrome/paper.png");
    save(paper, "Effects/Light/paper.png");
    save(paper, "Effects/Graphic/paper.png");
    save(sunLeak, "Effects/Light/leak_sun.png");
    save(duskLeak, "Effects/Light/leak_dusk.png");
    save(sunLeak, "Effects/Film/leak_sun.png");

    save(packThumbnail("film_warm", nullptr), "Effects/Film/Film-thumbnail.png");
    save(packThumbnail("bw_red", nullptr), "Effects/Monochrome/Monochrome-thumbnail.png");
    // Scaled without keeping the aspect ratio, so the whole 384 by 256 leak is squeezed into the
    // square thumbnail.
    QImage leak = sunLeak.scaled(120, 120);
    save(packThumbnail("soft_matte", &leak), "Effects/Light/Light-thumbnail.png");
    save(packThumbnail("chrome", &leak), "Effects/Creative/Creative-thumbnail.png");
    save(packThumbnail("bw_hard", &paper), "Effects/Graphic/Graphic-thumbnail.png");

    // The look-up images of the named effect recipes ("lookup_<name>").
    const std::pair<const char*, const char*> recipes[] = {
        {"mono", "bw_neutral"}, {"tonal", "bw_soft"},         {"noir", "bw_hard"},    {"fade", "faded_print"},
        {"chrome", "chrome"},   {"process", "cross_process"}, {"transfer", "golden"}, {"instant", "expired"},
    };
    // The file is named after the recipe, not the transform: "process" writes
    // Images/lookup_process.png from cross_process.
    for (const auto& [recipe, lut] : recipes)
        save(lookupImage(transformNamed(lut)), std::string("Images/lookup_") + recipe + ".png");
}

}  // namespace content
