/*
 * Builds a glyph atlas from a character set and feeds it, with a blurred copy of the photo, to the
 * mosaic kernel. mapImage splits the set into glyphs, draws each into a cell of equal size, sorts
 * the cells by luma and packs them into a nearly square grid. The atlas is cached together with
 * its cell size and grid counts, and outputImage reads those only after calling mapImage, which
 * may renew them. setValue drops the atlas when an input that shapes it changes, and the other
 * setters go through it.
 */
#include "engine/core/ZOVEmojiFilter.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>
#include <map>

#include "engine/core/CIImageFromGLTexture.h"
#include "engine/core/CIImageOrientation.h"
#include "engine/core/CIKernelEncryption.h"
#include "engine/core/ZOVDetailFilters.h"
#include "platform/imaging/UIImageConversion.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageRenderer.h"

using imaging::Image;

// Each name is both a value of "inputCharacterSet" and the key of that set in the two tables
// below.
const std::string ZOVEmojiFilterCharacterSetASCII = "ASCII";
const std::string ZOVEmojiFilterCharacterSetSmileys = "Smileys";
const std::string ZOVEmojiFilterCharacterSetChineseSimplified = "ChineseSimplified";
const std::string ZOVEmojiFilterCharacterSetChineseTraditional = "ChineseTraditional";

namespace {

// The glyphs of each set. The couple, kiss and family emoji are single glyphs joined by zero-width
// joiners (U+200D): without them each would fall apart into several.
const std::map<std::string, std::string>& characterStrings() {
    // Neighbouring literals join into one string, and some joined emoji run across the break
    // between two of them, so the pieces must stay in this order. The order of the glyphs matters
    // little otherwise: the atlas is sorted by luma, and this order only settles ties.
    static const std::map<std::string, std::string> strings = {
        {ZOVEmojiFilterCharacterSetASCII,
         "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz1234567890-=~`!@#$%^&*()_+;':\",./<>?\\|"},
        {ZOVEmojiFilterCharacterSetSmileys,
         "😀😬😁😂😃😄😅😆😇😉😊🙂🙃☺️😋😌😍😘😗😙😚😜😝😛🤑🤓😎🤗😏😶😐😑😒🙄🤔😳😞😟😠😡😔😕🙁☹️😣😖😫😩😤😮😱😨😰😯😦😧😢😥😪😓😭😵😲"
         "🤐"
         "😷"
         "🤒🤕😴💤💩😈👿👹👺💀👻👽🤖😺😸😹😻😼😽🙀😿😾🙌👏👋👍👊✊✌️👌✋💪🙏☝️👆👇👈👉🖕🤘🖖✍️💅👄👅👂👃👁👀👤🗣👶👦👧👨👩👱👴👵👲👳👮"
         "👷"
         "💂"
         "🕵🎅👼👸👰🚶🏃💃👯👫👬👭🙇💁🙅🙆🙋🙎🙍💇💆💑👩\u200D❤️\u200D👩👨\u200D❤️\u200D👨💏👩\u200D❤️\u200D💋\u200D👩👨\u200D"
         "❤"
         "️"
         "\u200D💋\u200D👨👪👨\u200D👩\u200D👧👨\u200D👩\u200D👧\u200D👦👨\u200D👩\u200D👦\u200D👦👨\u200D👩\u200D👧\u200D👧👩"
         "\u200D👩\u200D👦👩\u200D👩\u200D👧👩\u200D👩\u200D👧\u200D👦👩\u200D👩\u200D👦\u200D👦👩\u200D👩\u200D👧\u200D👧👨"
         "\u200D👨\u200D👦👨\u200D👨\u200D👧👨\u200D👨\u200D👧\u200D👦👨\u200D👨\u200D👦\u200D👦👨\u200D👨\u200D👧\u200D👧👚👕👖👔"
         "👗👙👘💄💋👣👠👡👢👞👟👒🎩⛑🎓👑🎒👝👛👜💼👓🕶💍"
         "🌂"},
        {ZOVEmojiFilterCharacterSetChineseSimplified,
         "安八把爸吧白百半帮包北本比边便别病不才菜茶差长常场唱车吃出穿次从错答打大但蛋当到道得地的等第点电店"
         "东动都对多饿儿二饭方房放飞非分服该干刚高哥歌个给跟更工关贵国果过还孩汉好号喝和黑很后候花话坏欢回会"
         "活火机鸡几记家假间见教叫觉姐借今进净九酒就开看可渴课口块快来老了累冷里力两零六楼路妈马吗买慢忙么没"
         "门们面名明拿哪那奶男南难脑呢能你年牛努女怕旁跑朋票平七期起气汽前钱请球去全然让热人认日肉三山上少谁"
         "身什生师十时识事视是手书树水睡说死四送岁所他她太体天听同外完玩晚网忘为文问我五午西息习洗喜系下先现"
         "想向小笑些写谢新星行兴休学样要也一衣医以意因应用友有又语远院月再在早怎站找这着真正知中重住助桌子字"
         "走最昨作坐做"},
        {ZOVEmojiFilterCharacterSetChineseTraditional,
         "安八把爸吧白百半幫包北本比邊便別病不才菜茶差長常場唱車吃出穿次從錯答打大但蛋當到道得地的等第點電店"
         "東動都對多餓兒二飯方房放飛非分服該幹剛高哥歌個給跟更工關貴國果過還孩漢好號喝和黑很後候花話壞歡回會"
         "活火機雞幾記家假間見教叫覺姐借今進凈九酒就開看可渴課口塊快來老了累冷裏力兩零六樓路媽馬嗎買慢忙麼沒"
         "門們面名明拿哪那奶男南難腦呢能你年牛努女怕旁跑朋票平七期起氣汽前錢請球去全然讓熱人認日肉三山上少誰"
         "身什生師十時識事視是手書樹水睡說死四送嵗所他她太體天聽同外完玩晚網忘為文問我五午西息習洗喜系下先現"
         "想向小笑些寫謝新星行興休學樣要也一衣醫以意因應用友有又語遠院月再在早怎站找這著真正知中重住助桌子字"
         "走最昨作坐做"},
    };
    return strings;
}

// The face each set is drawn in: one that has every glyph of the set, so that no glyph falls back to a
// face of another look, and a joined emoji sequence finds its ligature (the colour emoji face has the
// joined forms; a sequence whose parts come from several faces falls apart into its parts).
struct CharacterSetFace {
    const char* family;  // none: the interface's face
    ui::FontWeight weight;
    // The face draws every character as an emoji. It maps no emoji presentation selector (U+FE0F), which
    // the text layout would take from another face, splitting the glyph it follows from its sequence.
    bool emojiOnly = false;
};

// A set without a row here would still be drawn, but in the interface's bold face and with its
// presentation selectors left in.
const std::map<std::string, CharacterSetFace>& characterSetFaces() {
    static const std::map<std::string, CharacterSetFace> faces = {
        {ZOVEmojiFilterCharacterSetASCII, {nullptr, ui::FontWeight::Bold}},
        // The colour face comes in one weight; it is drawn as it is, not emboldened.
        {ZOVEmojiFilterCharacterSetSmileys, {"Noto Color Emoji", ui::FontWeight::Regular, true}},
        {ZOVEmojiFilterCharacterSetChineseSimplified, {"Noto Sans CJK SC", ui::FontWeight::Bold}},
        {ZOVEmojiFilterCharacterSetChineseTraditional, {"Noto Sans CJK TC", ui::FontWeight::Bold}},
    };
    return faces;
}

}  // namespace

EmojiInfo EmojiInfo::emojiInfoWithString(const std::string& string, const ui::Image& image) {
    EmojiInfo info;
    info.string = string;
    info.image = image;
    info.color = UIImageAverage::averageColor(image);
    info.red = info.color.r;
    info.green = info.color.g;
    info.blue = info.color.b;
    // The Rec. 709 weights add up to 1. For a white glyph the luma is therefore the share of the
    // cell it covers: opaque white over a quarter of the cell gives 0.25.
    info.luma = 0.2126 * info.red + 0.7152 * info.green + 0.0722 * info.blue;
    return info;
}

namespace UIImageAverage {

ui::Color averageColor(const ui::Image& image) {
    const imaging::Bitmap pixels = imaging::bitmapFromQImage(image.qimage());
    if (pixels.isNull()) return ui::Color(0, 0, 0, 1);
    double sums[3] = {0, 0, 0};
    for (int y = 0; y < pixels.height; ++y) {
        const std::uint8_t* row = pixels.row(y);
        for (int x = 0; x < pixels.width; ++x)
            for (int c = 0; c < 3; ++c) sums[c] += double(row[x * 4 + c]) * row[x * 4 + 3];
    }
    // A full component at full alpha adds 255 x 255 = 65025, so the scale brings the result to 0
    // to 1. The product starts as a double, which keeps width x height from overflowing an int.
    const double scale = double(pixels.width) * pixels.height * 65025.0;
    return ui::Color(sums[0] / scale, sums[1] / scale, sums[2] / scale, 1);
}

}  // namespace UIImageAverage

// The defaults go straight to the base class, since there is no atlas yet for the override to
// drop.
ZOVEmojiFilter::ZOVEmojiFilter() : imaging::Filter("ZOVEmojiFilter") {
    imaging::Filter::setValue("inputCharacterSet", ZOVEmojiFilterCharacterSetASCII);
    imaging::Filter::setValue("inputCellSize", 0.1);
    imaging::Filter::setValue("inputStrength", 0.75);
}

std::string ZOVEmojiFilter::characterString(const std::string& characterSet) {
    auto found = characterStrings().find(characterSet);
    return found == characterStrings().end() ? std::string() : found->second;
}

// Boundaries are counted in UTF-16 units, and -1 ends the walk. "AB" has boundaries at 1 and 2 and
// gives "A" and "B"; a man, woman and girl joined by two joiners are 8 units but one glyph.
std::vector<std::string> ZOVEmojiFilter::composedCharacterSequences(const std::string& text) {
    const QString string = QString::fromStdString(text);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
    std::vector<std::string> glyphs;
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        if (end > start) glyphs.push_back(string.mid(start, end - start).toStdString());
        start = end;
    }
    return glyphs;
}

void ZOVEmojiFilter::setValue(const std::string& key, imaging::Parameter value) {
    // Read before the base class stores the new value, or there would be nothing to compare with.
    const imaging::Parameter old = valueForKey(key);
    bool drop = false;
    if (key == "inputImage") {
        // Only the size of the photo matters, because the font size follows from its diagonal.
        // Another photo of the same size, such as the next video frame, keeps the atlas.
        const Image previous = old.toImage(), next = value.toImage();
        drop = !(previous.extent().size == next.extent().size);
    } else if (key == "inputCellSize" || key == "inputCharacterSet") {
        drop = !(old == value);
    }
    // An empty image makes mapImage build again on its next call. Until then the cell size and
    // counts still describe the old atlas.
    if (drop) mapImage_ = Image();
    imaging::Filter::setValue(key, std::move(value));
}

void ZOVEmojiFilter::setInputImage(const Image& image) {
    setValue("inputImage", image);
}

void ZOVEmojiFilter::setInputCharacterSet(const std::string& characterSet) {
    setValue("inputCharacterSet", characterSet);
}

void ZOVEmojiFilter::setInputCellSize(double cellSize) {
    setValue("inputCellSize", cellSize);
}

ui::Font ZOVEmojiFilter::fontForCharacterSet(const std::string& characterSet, double pointSize) {
    auto found = characterSetFaces().find(characterSet);
    if (found == characterSetFaces().end() || !found->second.family) return ui::Font::boldSystemFont(pointSize);
    return ui::Font(found->second.family, pointSize, found->second.weight);
}

// Only the drawn text loses the selectors: U+263A U+FE0F is drawn as U+263A, while EmojiInfo keeps
// the full glyph. The search resumes at the place of the removal, so two selectors in a row both
// go.
std::string ZOVEmojiFilter::textToDraw(const std::string& glyph, const std::string& characterSet) {
    auto found = characterSetFaces().find(characterSet);
    if (found == characterSetFaces().end() || !found->second.emojiOnly) return glyph;
    static const std::string selector = "\uFE0F";
    std::string text = glyph;
    for (auto at = text.find(selector); at != std::string::npos; at = text.find(selector, at))
        text.erase(at, selector.size());
    return text;
}

double ZOVEmojiFilter::fontSizeForPhoto(const base::Rect& extent, double cellSize) {
    const double diagonal = std::sqrt(extent.width() * extent.width() + extent.height() * extent.height());
    // A 4000 x 3000 photo has a diagonal of 5000, which at the default cell size of 0.1 gives 75.
    // At 400 x 300 the result would be 7.5, so the lower limit of 10 applies.
    return std::max(0.15 * cellSize * diagonal, 10.0);
}

Image ZOVEmojiFilter::mapImage() const {
    if (mapImage_) return mapImage_;
    const imaging::Parameter set = valueForKey("inputCharacterSet");
    const std::string* name = set.value() ? set.value()->string() : nullptr;
    const std::string characterSet = name ? *name : "";
    const std::vector<std::string> glyphs = composedCharacterSequences(characterString(characterSet));
    const Image photo = imageForKey("inputImage");
    // An infinite or empty extent gives no usable font size. The early returns leave the cache
    // empty, so the next call tries again.
    if (glyphs.empty() || !photo || photo.extent().isInfinite() || photo.extent().isEmpty()) return {};

    ui::TextAttributes attributes;
    attributes.font =
        fontForCharacterSet(characterSet, fontSizeForPhoto(photo.extent(), doubleForKey("inputCellSize")));
    // White makes the luma of a plain glyph depend on its coverage alone; colour emoji bring their
    // own colours.
    attributes.color = ui::Color(1, 1, 1, 1);
    attributes.alignment = ui::TextAlignment::Center;
    attributes.lineBreakMode = ui::LineBreakMode::Clip;
    std::vector<std::string> texts;
    for (const std::string& glyph : glyphs) texts.push_back(textToDraw(glyph, characterSet));
    // The cell takes the largest width and the largest height found over all glyphs, rounded down
    // to whole pixels to suit the renderers' scale of 1.
    base::Size cell;
    for (const std::string& text : texts) {
        const base::Size size = attributes.font.sizeOfString(text);
        cell.width = std::max(cell.width, std::floor(size.width));
        cell.height = std::max(cell.height, std::floor(size.height));
    }
    if (!(cell.width >= 1) || !(cell.height >= 1)) return {};

    std::vector<EmojiInfo> infos;
    const ui::ImageRenderer cellRenderer(cell, {.scale = 1});
    for (std::size_t k = 0; k < glyphs.size(); ++k)
        infos.push_back(
            EmojiInfo::emojiInfoWithString(glyphs[k], cellRenderer.image([&](ui::GraphicsContext& context) {
                context.drawText(texts[k], base::Rect(0, 0, cell.width, cell.height), attributes);
            })));
    // Stable, so glyphs of equal luma keep the order of the set and the same inputs give the same
    // atlas.
    std::stable_sort(infos.begin(), infos.end(),
                     [](const EmojiInfo& a, const EmojiInfo& b) { return a.luma < b.luma; });

    const auto cells = static_cast<unsigned>(infos.size());
    // Rows are rounded up first, then columns, so the grid always has room: the 90 ASCII glyphs
    // give 10 rows of 9, and 5 glyphs would give 3 rows of 2 with one place free.
    const auto rows = static_cast<unsigned>(std::ceil(std::sqrt(double(cells))));
    const auto columns = static_cast<unsigned>(std::ceil(double(cells) / rows));
    const ui::Image atlas =
        ui::ImageRenderer(base::Size(cell.width * columns, cell.height * rows), {.scale = 1})
            .image([&](ui::GraphicsContext& context) {
                for (unsigned k = 0; k < cells; ++k) {
                    // The sorted glyphs fill rows from the largest y towards 0. With 90 glyphs,
                    // glyph 0 is drawn at y = 9 cell heights and glyph 89 in column 8 at y = 0.
                    // Each image is drawn one unit larger than its cell, so neighbours overlap.
                    const unsigned i = k / columns, j = k % columns;
                    context.drawImage(infos[k].image, base::Rect(cell.width * j, cell.height * (rows - 1 - i),
                                                                 cell.width + 1, cell.height + 1));
                }
            });
    Image map = CIImageOrientation::imageWithUIImage(atlas);
    // The atlas moves into a texture only if the photo is texture-backed and a context was set.
    if (ciContext_ && CIImageFromGLTexture::isTextureBacked(photo))
        map = CIImageFromGLTexture::textureBackedImageFromImage(map, *ciContext_, imaging::ColorSpace::None);
    // Stored together with the map and after the last early return, so the numbers match the
    // cached atlas.
    cellSize_ = cell;
    numCells_ = cells;
    numRows_ = rows;
    numColumns_ = columns;
    mapImage_ = map;
    return mapImage_;
}

// Loaded once per process; a failed load is remembered as well and not tried again.
std::shared_ptr<const imaging::Kernel> ZOVEmojiFilter::kernel() {
    static const auto loaded =
        CIKernelEncryption::loadOwnerKernel("ZOVEmojiFilter", "ZOVEmojiFilter: failed to load CIKernel");
    return loaded;
}

Image ZOVEmojiFilter::outputImage() const {
    const Image map = mapImage();
    if (!map || !kernel()) return {};
    const Image photo = imageForKey("inputImage");
    ZOVBlurFilter blur;
    blur.setValue("inputImage", photo);
    // The blur follows the cell size: 0.1 gives a normalised radius of 0.004. Clamping then
    // repeats the edge pixels outward, because the region below reaches past the border of the
    // photo.
    blur.setValue("inputNormalizedBlurRadius", doubleForKey("inputCellSize") * 0.04);
    const Image blurred = blur.outputImage().clampedToExtent();
    const base::Size cell = cellSize_;
    // The kernel may pick any glyph, so the atlas is needed whole. The photo is read half a cell
    // further on each side: for a 50 x 50 destination at (100, 100) and a 20 x 30 cell that is 70
    // x 80 at (90, 85). Both captures are copies, so a later atlas does not affect this region.
    const auto roi = [cell, map](int sampler, const base::Rect& destination) {
        if (sampler == 1) return map.extent();
        return base::Rect(destination.minX() - cell.width / 2, destination.minY() - cell.height / 2,
                          destination.width() + cell.width, destination.height() + cell.height);
    };
    // The order is that of the kernel's parameters, and the first two images are samplers 0 and 1
    // in the region function above.
    return kernel()->apply(photo.extent(), roi,
                           {blurred, map, imaging::Vector{cell.width, cell.height}, double(numColumns_),
                            double(numRows_), double(numCells_), doubleForKey("inputStrength")});
}
