// ZOVEmojiFilter: a photo redrawn as a mosaic of characters (Latin letters and signs, Chinese
// characters or emoji). The glyphs of a character set are drawn into one atlas, darkest first, and a
// kernel draws, cell by cell, the glyph that the brightness of a blurred copy of the photo picks.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/base/Geometry.h"
#include "platform/imaging/Context.h"
#include "platform/imaging/Filter.h"
#include "platform/imaging/Kernel.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"

extern const std::string ZOVEmojiFilterCharacterSetASCII;
extern const std::string ZOVEmojiFilterCharacterSetSmileys;
extern const std::string ZOVEmojiFilterCharacterSetChineseSimplified;
extern const std::string ZOVEmojiFilterCharacterSetChineseTraditional;

// One glyph while the atlas is built: its cell image and that image's average colour and luma.
struct EmojiInfo {
    std::string string;
    ui::Image image;
    ui::Color color;
    double red = 0, green = 0, blue = 0, luma = 0;
    static EmojiInfo emojiInfoWithString(const std::string& string, const ui::Image& image);
};

namespace UIImageAverage {
// Each component: the sum of component x alpha bytes over (pixel count x 65025); alpha 1. Clear
// pixels count, so a glyph covering little of its cell is dark. Black for an image without pixels.
ui::Color averageColor(const ui::Image& image);
}  // namespace UIImageAverage

class ZOVEmojiFilter : public imaging::Filter {
public:
    ZOVEmojiFilter();

    // The mosaic over the photo's extent; none without the kernel or an atlas.
    imaging::Image outputImage() const override;
    // (blurred photo, atlas, cell size, columns, rows, cells, strength); null when it did not load.
    static std::shared_ptr<const imaging::Kernel> kernel();
    // The cached glyph atlas, built first when there is none; none for an unknown character set.
    imaging::Image mapImage() const;

    // The glyph string of a character set (empty for an unknown name) and its glyphs, one per
    // user-perceived character (a joined emoji sequence is one glyph).
    static std::string characterString(const std::string& characterSet);
    static std::vector<std::string> composedCharacterSequences(const std::string& text);

    // A photo of another size drops the atlas.
    void setInputImage(const imaging::Image& image);
    void setInputCharacterSet(const std::string& characterSet);
    void setInputCellSize(double cellSize);
    void setInputStrength(double strength) { setValue("inputStrength", strength); }
    void setValue(const std::string& key, imaging::Parameter value) override;
    void setCiContext(std::shared_ptr<imaging::Context> context) { ciContext_ = std::move(context); }

    // What the last atlas holds.
    base::Size cellSize() const { return cellSize_; }
    unsigned numCells() const { return numCells_; }
    unsigned numRows() const { return numRows_; }
    unsigned numColumns() const { return numColumns_; }
    // The face a character set is drawn in, one that has all its glyphs (the colour emoji face for the
    // smileys); the interface's bold face for an unknown set.
    static ui::Font fontForCharacterSet(const std::string& characterSet, double pointSize);
    // The text drawn for a glyph of the set in that face (without the emoji presentation selectors where
    // the face draws nothing but emoji).
    static std::string textToDraw(const std::string& glyph, const std::string& characterSet);
    // The font size of the atlas for a photo of that extent.
    static double fontSizeForPhoto(const base::Rect& extent, double cellSize);

private:
    std::shared_ptr<imaging::Context> ciContext_;
    mutable imaging::Image mapImage_;
    mutable base::Size cellSize_;
    mutable unsigned numCells_ = 0, numRows_ = 0, numColumns_ = 0;
};
