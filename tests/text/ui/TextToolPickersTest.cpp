// The text tool with its pickers: the Font and Colour buttons open them in the bottom bar for the
// selected caption, their picks change it, deselecting closes them; captions in Arabic and with emoji
// are drawn shaped; snapshots of the tool with each picker open.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "platform/ui/FontFaces.h"
#include "text/ui/TextUiTestSupport.h"

namespace {

base::Value caption(const std::string& text, const char* position, const char* color = "[1 1 1 1]",
                    const char* font = "AvenirNext-Regular", double scale = 0.08) {
    return base::Value(base::Dictionary{{"Text", base::Value(text)},
                                        {"Position", base::Value(position)},
                                        {"TextColor", base::Value(color)},
                                        {"FontName", base::Value(font)},
                                        {"Scale", base::Value(scale)}});
}

// Writes a picture under $PIXQUA_SNAPSHOT_DIR/decorations when the variable is set.
void writeDecorationsSnapshot(const ui::Image& image, const std::string& name) {
    const auto folder = testsupport::snapshotDir();
    if (folder.empty()) return;
    std::filesystem::create_directories(folder / "decorations");
    image.writePNG((folder / "decorations" / (name + ".png")).string());
}

class TextToolPickersTest : public texttest::TextToolScreenTest {
protected:
    // Pixels of a picture close to a colour, within a rectangle of the window (points).
    int pixelsNear(const ui::Image& shot, const base::Rect& rect, QColor colour, int tolerance = 40) {
        const QImage pixels = shot.qimage().convertToFormat(QImage::Format_RGBA8888);
        const double scale = shot.scale();
        int count = 0;
        for (int y = int(rect.minY() * scale); y < int(rect.maxY() * scale) && y < pixels.height(); ++y)
            for (int x = int(rect.minX() * scale); x < int(rect.maxX() * scale) && x < pixels.width(); ++x) {
                const QColor c = pixels.pixelColor(x, y);
                if (std::abs(c.red() - colour.red()) < tolerance &&
                    std::abs(c.green() - colour.green()) < tolerance &&
                    std::abs(c.blue() - colour.blue()) < tolerance)
                    ++count;
            }
        return count;
    }
    base::Rect windowRect(const ui::View& view) const {
        return view.convertRectToView(view.bounds(), nullptr);
    }
};

TEST_F(TextToolPickersTest, TheFontPickerShowsTheSelectedCaptionsFontAndItsPicksChangeIt) {
    open(base::Array{caption("Font me", "[0 -0.2]")});
    auto text = tool->textOverlayViews().front();
    tool->fontAction();
    EXPECT_FALSE(tool->fontPickerView());  // nothing selected: no picker
    tapView(*text);
    ASSERT_TRUE(text->isSelected());
    tapView(*tool->fontButton());
    auto picker = tool->fontPickerView();
    ASSERT_TRUE(picker);
    EXPECT_EQ(tool->navigationBar()->topItem()->title(), "Font");
    EXPECT_EQ(picker->selectedFontName(), "AvenirNext-Regular");
    const auto& families = picker->familyNames();
    EXPECT_EQ(families[std::size_t(picker->fontFamilyPickerView()->selectedRowInComponent(0))], "Lato");
    writeDecorationsSnapshot(window->render(), "text-tool-font-picker");

    picker->didSelectRow(*picker->fontFacePickerView(), 2, 0);
    EXPECT_EQ(text->fontName(), picker->fontNamesOfFamily("Lato")[2]);
    EXPECT_EQ(
        base::UserDefaults::standard().stringForKey(ZOVTextOverlaysViewController::kFontNameDefaultsKey),
        text->fontName());

    // Tapping the selected caption while the picker is shown does not start typing.
    tapView(*text);
    EXPECT_FALSE(tool->textView()->isFirstResponder());
    // Tapping empty space deselects and closes the picker.
    window->tap(tool->imageView()->convertPointToView({3, 3}, nullptr));
    settle();
    EXPECT_FALSE(tool->fontPickerView());
    EXPECT_EQ(tool->navigationBar()->items().size(), 1u);
    EXPECT_FALSE(tool->buttonsStackView()->isHidden());
}

TEST_F(TextToolPickersTest, TheColourPickerRecoloursTheSelectedCaption) {
    open(base::Array{caption("Colour me", "[0 -0.2]")});
    auto text = tool->textOverlayViews().front();
    tapView(*text);
    tapView(*tool->colorButton());
    auto picker = tool->textColorPickerView();
    ASSERT_TRUE(picker);
    EXPECT_EQ(tool->navigationBar()->topItem()->title(), "Text Color");
    EXPECT_EQ(picker->selectedColor(), ui::Color::white());
    const ui::Color red = picker->colors()[6];  // a swatch to the right of the marker
    picker->collectionView()->scrollToItemAtIndexPath(
        {0, 6}, ui::CollectionViewScrollPosition::CenteredHorizontally, false);
    base::RunLoop::drain();
    EXPECT_EQ(text->textColor(), red);
    writeDecorationsSnapshot(window->render(), "text-tool-color-picker");

    tool->textColorPickerDoneAction();
    settle();
    EXPECT_FALSE(tool->textColorPickerView());
    EXPECT_EQ(tool->navigationBar()->items().size(), 1u);
}

// Shaping joins Arabic letters: the word is narrower than its letters set one by one, and the whole
// caption's glyphs are there, emoji included (through the colour emoji font).
TEST_F(TextToolPickersTest, ArabicAndEmojiCaptionsAreDrawnShaped) {
    const std::string word = "مرحبا";
    const QImage joined = ui::FontFaces::textImage(word, "AvenirNext-Regular", 40, 1);
    ASSERT_FALSE(joined.isNull());
    int isolated = 0;
    for (const std::string letter : {"م", "ر", "ح", "ب", "ا"})
        isolated += ui::FontFaces::textImage(letter, "AvenirNext-Regular", 40, 1).width();
    EXPECT_LT(joined.width(), isolated * 0.95);
    const QImage emoji = ui::FontFaces::textImage("😀", "AvenirNext-Regular", 40, 1);
    ASSERT_FALSE(emoji.isNull());
    int covered = 0;
    for (int y = 0; y < emoji.height(); ++y)
        for (int x = 0; x < emoji.width(); ++x) covered += qAlpha(emoji.pixel(x, y)) > 128;
    EXPECT_GT(covered, emoji.width() * emoji.height() / 8);

    open(base::Array{caption("مرحبا بالعالم", "[0 -0.25]", "[1 0.85 0 1]"),
                     caption("Cheers 😀🎉", "[0 0.2]", "[1 0.85 0 1]")});
    window->render();
    const ui::Image shot = window->render();
    writeDecorationsSnapshot(shot, "text-tool-arabic-emoji");
    for (const auto& text : tool->textOverlayViews())
        EXPECT_GT(pixelsNear(shot, windowRect(*text->imageView()), QColor(255, 217, 0)), 50) << text->text();
    // The caption with emoji is as wide as its text drawn whole.
    const auto emojiCaption = tool->textOverlayViews()[1];
    const double diagonal = std::hypot(tool->imageRect().size.width, tool->imageRect().size.height);
    const QImage whole = ui::FontFaces::textImage("Cheers 😀🎉", "AvenirNext-Regular", 0.08 * diagonal,
                                                  ui::Screen::main().scale());
    EXPECT_NEAR(emojiCaption->imageView()->image().size().width, whole.width() / ui::Screen::main().scale(),
                0.01);
}

}  // namespace
