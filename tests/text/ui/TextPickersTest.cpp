// The colour strip (its swatches, geometry, snapping, taps and silent selection) and the font wheels
// (families listed, rows fitted, faces labelled, selection by name, picks reported once with a font name).
#include <gtest/gtest.h>

#include <algorithm>

#include "decorations/core/ZOVCompositionBackgrounds.h"
#include "decorations/ui/FontPickerView.h"
#include "decorations/ui/TextColorPickerView.h"
#include "platform/ui/FontFaces.h"
#include "text/ui/TextUiTestSupport.h"

namespace {

class ColorLog : public TextColorPickerDelegate, public FontPickerDelegate {
public:
    void textColorPickerDidSelectColor(TextColorPickerView&, const ui::Color& color) override {
        colors.push_back(color);
    }
    void fontPickerPickedFont(FontPickerView&, const std::string& name) override { fonts.push_back(name); }
    std::vector<ui::Color> colors;
    std::vector<std::string> fonts;
};

class TextPickersTest : public texttest::HostedViewTest {
protected:
    std::shared_ptr<TextColorPickerView> colorPicker() {
        auto picker = TextColorPickerView::initWithFrame({0, 100, 320, 44});
        picker->setDelegate(log);
        host->view()->addSubview(picker);
        picker->layoutIfNeeded();
        picker->collectionView()->layoutIfNeeded();
        return picker;
    }
    // The colour under the marker.
    static ui::Color underMarker(TextColorPickerView& picker) {
        const auto indexPath =
            picker.collectionView()->indexPathForItemAtPoint(picker.collectionView()->bounds().center());
        return indexPath ? picker.colors()[std::size_t(indexPath->item)] : ui::Color::clear();
    }

    std::shared_ptr<ColorLog> log = std::make_shared<ColorLog>();
};

TEST_F(TextPickersTest, TheStripHasThePalettesFirstHundredColoursWithoutGray) {
    const auto colors = TextColorPickerView::swatchColors();
    const auto& palette = ZOVCompositionBackgrounds::backgrounds();
    ASSERT_EQ(colors.size(), 100u);
    EXPECT_EQ(colors[0], palette["White"]->color);
    EXPECT_EQ(colors[1], palette["LightGray"]->color);
    EXPECT_EQ(colors[2], palette["DarkGray"]->color);
    EXPECT_EQ(colors[99], palette["dust"]->color);
    EXPECT_EQ(std::count(colors.begin(), colors.end(), palette["Gray"]->color), 0);
}

TEST_F(TextPickersTest, SwatchGeometryAndSnappingToTheNearestSwatch) {
    auto picker = colorPicker();
    const auto& layout = *picker->layout();
    EXPECT_EQ(layout.itemSize(), base::Size(16, 34));
    EXPECT_EQ(layout.sectionInset().top, 8);
    EXPECT_EQ(layout.sectionInset().left, 152);
    EXPECT_EQ(layout.sectionInset().right, 152);
    EXPECT_EQ(layout.collectionViewContentSize().width, 1904);
    // At rest at offset 0 the first swatch (centre x 160) stands under the marker. Proposed centres
    // 5 points right of a swatch's centre, and exactly between two, rest on the left one.
    struct Case {
        double proposedCentre, restingOffset;
    };
    for (const Case& c : {Case{160 + 16 * 3 + 5, 48}, Case{160 + 16 * 2 + 8, 32}, Case{160 + 11, 16}}) {
        const base::Point rest =
            layout.targetContentOffsetForProposedContentOffset({c.proposedCentre - 160, 0}, {0, 0});
        EXPECT_DOUBLE_EQ(rest.x, c.restingOffset) << c.proposedCentre;
    }
}

TEST_F(TextPickersTest, ATapGlidesTheSwatchUnderTheMarkerReportingEachPassingColourOnce) {
    auto picker = colorPicker();
    picker->collectionView()->setContentOffset({0, 0});
    log->colors.clear();
    const auto cell = picker->collectionView()->cellForItemAtIndexPath({0, 3});
    ASSERT_TRUE(cell);
    window->tap(cell->convertPointToView(cell->bounds().center(), nullptr));
    settle();
    EXPECT_DOUBLE_EQ(picker->collectionView()->contentOffset().x, 48);
    ASSERT_FALSE(log->colors.empty());
    EXPECT_EQ(log->colors.back(), picker->colors()[3]);
    // Swatches in the order they passed, each once, ending with the tapped one.
    const auto& colors = picker->colors();
    ASSERT_LE(log->colors.size(), 4u);
    const std::size_t first = 4 - log->colors.size();
    for (std::size_t i = 0; i < log->colors.size(); ++i) EXPECT_EQ(log->colors[i], colors[first + i]) << i;
    EXPECT_EQ(picker->selectedColor(), picker->colors()[3]);
}

TEST_F(TextPickersTest, SettingAColourMovesTheStripSilentlyAndAnUnlistedColourLeavesIt) {
    auto picker = colorPicker();
    log->colors.clear();
    picker->setSelectedColor(ui::Color::black());
    base::RunLoop::drain();
    EXPECT_EQ(underMarker(*picker), ui::Color::black());
    const double offset = picker->collectionView()->contentOffset().x;
    picker->setSelectedColor(ui::Color(0.123, 0.456, 0.789, 1));
    base::RunLoop::drain();
    EXPECT_EQ(picker->collectionView()->contentOffset().x, offset);
    EXPECT_EQ(picker->selectedColor(), ui::Color(0.123, 0.456, 0.789, 1));
    EXPECT_TRUE(log->colors.empty());
}

TEST_F(TextPickersTest, FamiliesAreInstalledSortedAndWithoutTheUnfitOnes) {
    auto picker = FontPickerView::initWithFrame({0, 0, 320, 216});
    const auto& families = picker->familyNames();
    ASSERT_FALSE(families.empty());
    EXPECT_TRUE(std::is_sorted(families.begin(), families.end()));
    for (const std::string& family : families) {
        EXPECT_FALSE(FontPickerView::excludedFamilyNames().count(family)) << family;
        EXPECT_FALSE(picker->fontNamesOfFamily(family).empty()) << family;
    }
    EXPECT_NE(std::find(families.begin(), families.end(), "Lato"), families.end());
}

// Each family row is drawn in its family's first face, fitted to the row: a face whose line is taller than
// the row is made smaller until it fits, one that fits keeps its size.
TEST_F(TextPickersTest, EveryRowFontIsFittedToTheRowHeight) {
    auto picker = FontPickerView::initWithFrame({0, 0, 320, 216});
    auto& wheel = *picker->fontFamilyPickerView();
    const int rows = picker->numberOfRowsInComponent(wheel, 0);
    ASSERT_GT(rows, 0);
    for (int row = 0; row < rows; ++row) {
        const std::string& family = picker->familyNames()[std::size_t(row)];
        const auto font = picker->fontForRow(wheel, row, 0);
        ASSERT_TRUE(font) << family;
        const auto face = ui::FontFaces::faceNamed(picker->fontNamesOfFamily(family).front(), false);
        ASSERT_TRUE(face) << family;
        const double natural = ui::FontFaces::uiFont(*face, FontPickerView::kFontSize).lineHeight();
        EXPECT_LE(font->lineHeight(), FontPickerView::kRowHeight) << family;
        if (natural <= FontPickerView::kRowHeight)
            EXPECT_DOUBLE_EQ(font->pointSize(), FontPickerView::kFontSize) << family;
        else
            EXPECT_LT(font->pointSize(), FontPickerView::kFontSize) << family;
    }
}

TEST_F(TextPickersTest, FaceLabels) {
    struct Case {
        const char *font, *family;
        std::size_t faces;
        const char* label;
    };
    for (const Case& c :
         {Case{"AvenirNext-DemiBoldItalic", "Avenir Next", 12, "DemiBoldItalic"},
          Case{"GillSans", "Gill Sans", 4, "Regular"}, Case{"Baskerville", "Baskerville", 2, "Regular"},
          Case{"Baskerville-Bold", "Baskerville", 2, "Bold"}, Case{"Lato-Bold", "Lato", 1, "Regular"},
          Case{"DejaVuSans-BoldOblique", "DejaVu Sans", 6, "BoldOblique"}})
        EXPECT_EQ(FontPickerView::styleLabel(c.font, c.family, c.faces), c.label) << c.font;
}

TEST_F(TextPickersTest, SelectingByNameTurnsTheFamilyWheelSilentlyAndPicksReportFontNames) {
    auto picker = FontPickerView::initWithFrame({0, 0, 320, 216});
    picker->setDelegate(log);
    host->view()->addSubview(picker);
    picker->layoutIfNeeded();
    // A name from the phone opens in its stand-in family.
    picker->setSelectedFontName(std::string("AvenirNext-Regular"));
    const auto& families = picker->familyNames();
    const int lato = int(std::find(families.begin(), families.end(), "Lato") - families.begin());
    EXPECT_EQ(picker->fontFamilyPickerView()->selectedRowInComponent(0), lato);
    EXPECT_EQ(picker->selectedFontName(), "AvenirNext-Regular");
    EXPECT_TRUE(log->fonts.empty());
    EXPECT_EQ(picker->fontFacePickerView()->numberOfRowsInComponent(0),
              int(picker->fontNamesOfFamily("Lato").size()));

    // A face picked on the right wheel: one report, a face name of the family.
    picker->didSelectRow(*picker->fontFacePickerView(), 1, 0);
    ASSERT_EQ(log->fonts.size(), 1u);
    EXPECT_EQ(log->fonts[0], picker->fontNamesOfFamily("Lato")[1]);
    EXPECT_EQ(picker->selectedFontName(), log->fonts[0]);
    // A family picked on the left wheel reports the face its right wheel stands on.
    const int dejavu = int(std::find(families.begin(), families.end(), "DejaVu Sans") - families.begin());
    picker->fontFamilyPickerView()->selectRow(dejavu, 0, false);
    picker->didSelectRow(*picker->fontFamilyPickerView(), dejavu, 0);
    ASSERT_EQ(log->fonts.size(), 2u);
    const auto& dejavuFaces = picker->fontNamesOfFamily("DejaVu Sans");
    EXPECT_NE(std::find(dejavuFaces.begin(), dejavuFaces.end(), log->fonts[1]), dejavuFaces.end());
    // Past the end of the faces nothing is picked.
    picker->didSelectRow(*picker->fontFacePickerView(), 999, 0);
    EXPECT_EQ(log->fonts.size(), 2u);
}

}  // namespace
