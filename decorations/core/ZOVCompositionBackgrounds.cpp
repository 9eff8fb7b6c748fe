/*
 * Builds the ordered palette of fills and paints with them. The constructor first stores the named
 * colours, then reads the pattern folder's manifest and stores one entry per new key, so a fill
 * can be reached by key or by position. Each fill is either a plain colour or a tiled image, and
 * fillPath picks the way of painting from whether the image is null. backgrounds() hands out one
 * const instance made with the default folder, so its callers share the same order of entries.
 */
#include "decorations/core/ZOVCompositionBackgrounds.h"

#include "decorations/core/ContentFolder.h"
#include "platform/base/Bundle.h"
#include "platform/base/Log.h"

#include <QBrush>
#include <QPainter>
#include <filesystem>

namespace {

// One row of the colour table: its position sets the colour's place in the palette, and namedColor
// decides whether rgb is used.
struct NamedColor {
    const char* key;
    std::uint32_t rgb;  // 0xRRGGBB
};

// The lower-case names are this palette's own colours; the capitalised ones are the standard colours.
constexpr NamedColor kNamedColors[] = {
    {"White", 0xFFFFFF},
    {"LightGray", 0xAAAAAA},
    {"Gray", 0x808080},
    {"DarkGray", 0x555555},
    {"Black", 0x000000},
    {"black25Percent", 0x404040},
    {"black50Percent", 0x7F7F7F},
    {"black75Percent", 0xBFBFBF},
    {"warmGray", 0x8A8580},
    {"coolGray", 0x7E8590},
    {"charcoal", 0x36393D},
    {"Blue", 0x0000FF},
    {"Cyan", 0x00FFFF},
    {"teal", 0x1E8C8C},
    {"steelBlue", 0x4A6F94},
    {"robinEgg", 0x8CD3D6},
    {"pastelBlue", 0xA3C4E8},
    {"turquoise", 0x3FC6C0},
    {"skyBlue", 0x6FB7EC},
    {"indigo", 0x3C2E86},
    {"denim", 0x3E5F8C},
    {"blueberry", 0x4B5BA8},
    {"cornflower", 0x6C8CE2},
    {"babyBlue", 0xB8D8F2},
    {"midnightBlue", 0x1C2452},
    {"fadedBlue", 0x7E98B8},
    {"iceberg", 0xD4ECF2},
    {"wave", 0x5AA2C6},
    {"emerald", 0x2E9E6A},
    {"grass", 0x5DA33E},
    {"pastelGreen", 0xA9DCA0},
    {"seafoam", 0x86D1B4},
    {"paleGreen", 0xC6E6BC},
    {"cactusGreen", 0x5E8452},
    {"chartreuse", 0x9ED42C},
    {"hollyGreen", 0x1F6B3A},
    {"olive", 0x7A7A30},
    {"oliveDrab", 0x667A38},
    {"moneyGreen", 0x85A872},
    {"honeydew", 0xE6F5DC},
    {"lime", 0x8EE04A},
    {"cardTable", 0x3F7A4E},
    {"Red", 0xFF0000},
    {"salmon", 0xF08A74},
    {"brickRed", 0xA63A2C},
    {"easterPink", 0xF2B4C8},
    {"grapefruit", 0xEE6A5E},
    {"pink", 0xF59AB8},
    {"indianRed", 0xC25450},
    {"strawberry", 0xDE3A4E},
    {"coral", 0xF47C62},
    {"maroon", 0x6E1A24},
    {"watermelon", 0xEC5868},
    {"tomato", 0xE8482E},
    {"pinkLipstick", 0xE0508C},
    {"paleRose", 0xF2D2D4},
    {"crimson", 0xC21A3A},
    {"Magenta", 0xFF00FF},
    {"Purple", 0x800080},
    {"eggplant", 0x4A2444},
    {"pastelPurple", 0xC4A8DC},
    {"palePurple", 0xE0D0EE},
    {"coolPurple", 0x8A6CC8},
    {"violet", 0x9A58C4},
    {"plum", 0x8A4A7C},
    {"lavender", 0xC8B4E6},
    {"raspberry", 0xC22A64},
    {"fuschia", 0xE23AA8},
    {"grape", 0x6A3486},
    {"periwinkle", 0x9AA4E8},
    {"orchid", 0xD07AC8},
    {"Yellow", 0xFFFF00},
    {"goldenrod", 0xDAA82C},
    {"yellowGreen", 0xB4CE3A},
    {"banana", 0xF6E27A},
    {"mustard", 0xD4AE2E},
    {"buttermilk", 0xFAF0C2},
    {"gold", 0xE8BE2C},
    {"cream", 0xF6EED6},
    {"lightCream", 0xFBF6E8},
    {"wheat", 0xEAD6A8},
    {"beige", 0xE4D8BC},
    {"Orange", 0xFF8000},
    {"peach", 0xF8C09A},
    {"burntOrange", 0xC8581C},
    {"pastelOrange", 0xF8BC7C},
    {"cantaloupe", 0xF6A664},
    {"carrot", 0xEC7424},
    {"mandarin", 0xF28A1E},
    {"Brown", 0x996633},
    {"chiliPowder", 0xB2402C},
    {"burntSienna", 0x9C4A26},
    {"chocolate", 0x5C3620},
    {"coffee", 0x6E4E36},
    {"cinnamon", 0x9C5E32},
    {"almond", 0xE8D6C0},
    {"eggshell", 0xF2ECDC},
    {"sand", 0xD8C49C},
    {"mud", 0x6A5842},
    {"sienna", 0xA0522D},
    {"dust", 0xB8AC98},
    {"OffWhite", 0xE6E6E6},
    {"antiqueWhite", 0xF6EEDE},
    {"oldLace", 0xFAF4E6},
    {"ivory", 0xFCFAEE},
    {"seashell", 0xFCF2EC},
    {"ghostWhite", 0xF6F6FC},
    {"snow", 0xFCF8F8},
};
// Adding or removing a row stops the build until the header's count is changed to match.
static_assert(std::size(kNamedColors) == ZOVCompositionBackgrounds::kNamedColorCount);

// Splits 0xRRGGBB into bytes and maps each from 0...255 to 0...1, fully opaque: teal, 0x1E8C8C,
// gives 30, 140 and 140, so about 0.118, 0.549 and 0.549.
ui::Color colorFromRGB(std::uint32_t rgb) {
    return ui::Color(((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, 1);
}

// The standard colours keep the values of the UI layer's named colours.
ui::Color namedColor(const NamedColor& entry) {
    // A string_view makes the == tests below compare characters; on the bare const char* they
    // would compare addresses.
    std::string_view key = entry.key;
    if (key == "LightGray") return ui::Color::lightGray();
    if (key == "DarkGray") return ui::Color::darkGray();
    if (key == "Gray") return ui::Color::gray();
    // The table's 0xE6 would give 230 / 255, about 0.902, where this branch gives 0.9. For the
    // names tested here, editing rgb in the table changes nothing.
    if (key == "OffWhite") return ui::Color::white(0.9);
    if (key == "Orange") return ui::Color::orange();
    if (key == "Purple") return ui::Color::purple();
    if (key == "Brown") return ui::Color::brown();
    return colorFromRGB(entry.rgb);
}

// Shown for a listed pattern whose image is missing, so that later positions keep their places.
constexpr ui::Color kMissingPatternColor{0.5, 0.5, 0.5, 1};

}  // namespace

void ZOVCompositionFill::fillPath(ui::GraphicsContext& context, const ui::BezierPath& path) const {
    if (!isPattern()) {
        context.setFillColor(color);
        context.fillPath(path);
        return;
    }
    QImage tile = pattern.orientedPixels();
    // A brush draws one tile pixel per unit, so an image of scale 2 is shrunk first: 128 pixels
    // become 64 units. Each side is rounded on its own to whole pixels, 101 to 51.
    if (pattern.scale() != 1) {
        tile = tile.scaled(int(std::lround(tile.width() / pattern.scale())),
                           int(std::lround(tile.height() / pattern.scale())), Qt::IgnoreAspectRatio,
                           Qt::SmoothTransformation);
    }
    context.painter().fillPath(path.filledPath(), QBrush(tile));
}

void ZOVCompositionFill::fillRect(ui::GraphicsContext& context, const base::Rect& rect) const {
    fillPath(context, ui::BezierPath::rect(rect));
}

const ZOVCompositionBackgrounds& ZOVCompositionBackgrounds::backgrounds() {
    static const ZOVCompositionBackgrounds palette;
    return palette;
}

ZOVCompositionBackgrounds::ZOVCompositionBackgrounds(const std::string& folder) {
    for (const NamedColor& entry : kNamedColors) setObject({namedColor(entry), ui::Image()}, entry.key);

    // An empty folder selects both the bundle's directory and, further down, the loader that takes
    // a bundle-relative path.
    const bool inBundle = folder.empty();
    const std::string patternFolder =
        inBundle ? ContentFolder::join(base::Bundle::main().resourcePath(), "Backgrounds") : folder;
    for (const std::string& fileName :
         ContentFolder::manifestEntries(patternFolder, "ZOVCompositionBackgrounds")) {
        std::string resourcePath = "Backgrounds/" + fileName;
        // The key drops the last extension but keeps the "Backgrounds/" prefix, whatever folder
        // was given: "linen.png" gets "Backgrounds/linen".
        std::string key = std::filesystem::path(resourcePath).replace_extension().string();
        // Two files that differ only in extension share a key; the first one listed keeps it, so
        // an existing entry is not replaced.
        if (containsKey(key)) {
            base::logf("ZOVCompositionBackgrounds: ignoring pattern %s, its key %s is taken",
                       fileName.c_str(), key.c_str());
            continue;
        }
        ui::Image image = inBundle ? ui::Image::namedAtPath(resourcePath)
                                   : ui::Image::fromFile(ContentFolder::join(patternFolder, fileName));
        if (image.isNull()) {
            base::logf("ZOVCompositionBackgrounds: missing pattern image %s", resourcePath.c_str());
            // The grey entry has a null image, so it paints as a solid colour and still answers to
            // the pattern's key.
            setObject({kMissingPatternColor, ui::Image()}, key);
        } else {
            setObject({ui::Color::white(), image}, key);
        }
    }
}

const ZOVCompositionFill* ZOVCompositionBackgrounds::backgroundAtIndex(std::size_t index) const {
    auto key = keyAtIndex(index);
    return key ? objectForKey(*key) : nullptr;
}
