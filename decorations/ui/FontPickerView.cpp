/*
 * Serves two picker wheels from one object that is both their data source and their delegate and
 * tells them apart by address. build() fills and sorts familyNames_, and the left wheel's row is
 * an index into it. The right wheel's rows, titles and fonts are worked out from the left wheel's
 * selected row, so it must be reloaded when that row changes. A valid pick on either wheel ends as
 * a font name, stored and passed to the weakly held delegate.
 */
#include "decorations/ui/FontPickerView.h"

#include <algorithm>

#include "platform/base/Localized.h"
#include "platform/ui/FontFaces.h"

namespace {

constexpr double kGap = 4;

std::string withoutSpaces(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

}  // namespace

const std::set<std::string>& FontPickerView::excludedFamilyNames() {
    static const std::set<std::string> names = {
        "Apple Color Emoji",
        "Bangla Sangam MN",
        "Bodoni Ornaments",
        "Gujarati Sangam MN",
        "Menlo",
        "Oriya Sangam MN",
        "Sinhala Sangam MN",
        "Symbol",
        "Tamil Sangam MN",
        "Telugu Sangam MN",
        "Zapf Dingbats",
    };
    return names;
}

// A lone face is "Regular" whatever its name. Otherwise the part after the first dash is taken, or
// the whole name without one, and a leading family name is cut out: "HelveticaNeue-BoldItalic" of
// "Helvetica Neue" gives "BoldItalic", and "ArialMT" of "Arial" gives "MT".
std::string FontPickerView::styleLabel(const std::string& fontName, const std::string& familyName,
                                       std::size_t faces) {
    const std::string regular = base::localized("Regular");
    if (faces == 1) return regular;
    std::string label = fontName;
    if (const auto dash = fontName.find('-'); dash != std::string::npos) label = fontName.substr(dash + 1);
    const std::string family = withoutSpaces(familyName);
    if (withoutSpaces(label) == family) label = regular;
    // The family must not be empty here: an empty string is found at position 0 again and again
    // while erase removes nothing, and the loop would not end.
    if (!family.empty() && label.rfind(family, 0) == 0)
        for (auto at = label.find(family); at != std::string::npos; at = label.find(family))
            label.erase(at, family.size());
    return label;
}

FontPickerView::FontPickerView(const base::Rect& frame) : ui::View(frame) {}

// build() runs after make_shared because shared_from_this() needs an owning shared_ptr, which does
// not exist yet during the constructor.
std::shared_ptr<FontPickerView> FontPickerView::initWithFrame(const base::Rect& frame) {
    auto picker = std::make_shared<FontPickerView>(frame);
    picker->build();
    return picker;
}

void FontPickerView::build() {
    const auto& excluded = excludedFamilyNames();
    for (const std::string& family : ui::FontFaces::familyNames()) {
        // A family without fonts is left out too, since its row would offer nothing to pick.
        if (excluded.count(family) || ui::FontFaces::fontNamesForFamilyName(family).empty()) continue;
        familyNames_.push_back(family);
    }
    std::sort(familyNames_.begin(), familyNames_.end());  // code-point order
    auto self = std::static_pointer_cast<FontPickerView>(shared_from_this());
    fontFamilyPickerView_ = std::make_shared<ui::PickerView>(bounds());
    fontFacePickerView_ = std::make_shared<ui::PickerView>(bounds());
    for (const auto& wheel : {fontFamilyPickerView_, fontFacePickerView_}) {
        wheel->setDataSource(self);
        wheel->setDelegate(self);
        wheel->setTextColor(ui::Color::white());
        addSubview(wheel);
    }
    setNeedsLayout();
}

void FontPickerView::layoutSubviews() {
    ui::View::layoutSubviews();
    const base::Size size = bounds().size;
    // The wheels share the width with a gap of 2 * kGap between them: at 320 wide each is 156, and
    // the right one starts at 164.
    const double half = size.width / 2 - kGap;
    fontFamilyPickerView_->setFrame({0, 0, half, size.height});
    fontFacePickerView_->setFrame({half + 2 * kGap, 0, half, size.height});
}

// Builds the list once for a family and keeps it, even when empty. The returned reference survives
// later insertions, because a std::map does not move its entries.
const std::vector<std::string>& FontPickerView::fontNamesOfFamily(const std::string& family) {
    auto cached = familyNamesFontsMap_.find(family);
    if (cached != familyNamesFontsMap_.end()) return cached->second;
    std::vector<std::string> fonts;
    for (const std::string& name : ui::FontFaces::fontNamesForFamilyName(family))
        if (ui::FontFaces::faceNamed(name, false)) fonts.push_back(name);
    return familyNamesFontsMap_.emplace(family, std::move(fonts)).first->second;
}

std::string FontPickerView::selectedFamily() const {
    const int row = fontFamilyPickerView_->selectedRowInComponent(0);
    return row >= 0 && row < static_cast<int>(familyNames_.size())
               ? familyNames_[static_cast<std::size_t>(row)]
               : std::string();
}

int FontPickerView::numberOfRowsInComponent(ui::PickerView& picker, int) {
    if (&picker == fontFamilyPickerView_.get()) return static_cast<int>(familyNames_.size());
    if (&picker == fontFacePickerView_.get()) {
        const std::string family = selectedFamily();
        return family.empty() ? 0 : static_cast<int>(fontNamesOfFamily(family).size());
    }
    return 0;
}

std::string FontPickerView::titleForRow(ui::PickerView& picker, int row, int) {
    if (&picker == fontFamilyPickerView_.get())
        return row >= 0 && row < static_cast<int>(familyNames_.size())
                   ? familyNames_[static_cast<std::size_t>(row)]
                   : std::string();
    if (&picker != fontFacePickerView_.get()) return {};
    const std::string family = selectedFamily();
    const auto& fonts = fontNamesOfFamily(family);
    if (row < 0 || row >= static_cast<int>(fonts.size())) return {};
    return styleLabel(fonts[static_cast<std::size_t>(row)], family, fonts.size());
}

std::optional<ui::Font> FontPickerView::fontForRow(ui::PickerView& picker, int row, int) {
    std::string name;
    if (&picker == fontFamilyPickerView_.get()) {
        if (row < 0 || row >= static_cast<int>(familyNames_.size())) return std::nullopt;
        // A family row is drawn in the first of its faces that can be made.
        const auto& fonts = fontNamesOfFamily(familyNames_[static_cast<std::size_t>(row)]);
        if (fonts.empty()) return std::nullopt;
        name = fonts.front();
    } else if (&picker == fontFacePickerView_.get()) {
        const auto& fonts = fontNamesOfFamily(selectedFamily());
        if (row < 0 || row >= static_cast<int>(fonts.size())) return std::nullopt;
        name = fonts[static_cast<std::size_t>(row)];
    }
    const auto face = ui::FontFaces::faceNamed(name, false);
    if (!face) return std::nullopt;
    ui::Font font = ui::FontFaces::uiFont(*face, kFontSize);
    // Fonts with tall lines (scripts with high marks, decorative faces) are fitted to the row.
    // Line heights come in whole device steps, so a scaled font can still be a step too tall.
    for (int step = 0; step < 8 && font.lineHeight() > kRowHeight; ++step)
        font = font.withSize(font.pointSize() * kRowHeight / font.lineHeight() - (step ? 0.25 : 0));
    return font;
}

ui::TextAlignment FontPickerView::alignmentForComponent(ui::PickerView& picker, int) {
    return &picker == fontFamilyPickerView_.get() ? ui::TextAlignment::Right : ui::TextAlignment::Left;
}

void FontPickerView::didSelectRow(ui::PickerView& picker, int row, int) {
    if (&picker == fontFamilyPickerView_.get()) {
        // The reload comes first, so that the face row is read and checked against the new
        // family's faces; a family with none reports nothing.
        fontFacePickerView_->reloadAllComponents();
        const int face = fontFacePickerView_->selectedRowInComponent(0);
        const auto& fonts = fontNamesOfFamily(selectedFamily());
        if (face < 0 || face >= static_cast<int>(fonts.size())) return;
        const std::string name = fonts[static_cast<std::size_t>(face)];
        setSelectedFontName(name);
        if (auto delegate = delegate_.lock()) delegate->fontPickerPickedFont(*this, name);
        return;
    }
    if (&picker != fontFacePickerView_.get()) return;
    const auto& fonts = fontNamesOfFamily(selectedFamily());
    if (row < 0 || row >= static_cast<int>(fonts.size())) return;
    const std::string name = fonts[static_cast<std::size_t>(row)];
    if (auto delegate = delegate_.lock()) delegate->fontPickerPickedFont(*this, name);
    setSelectedFontName(name);
}

void FontPickerView::setSelectedFontName(const std::optional<std::string>& fontName) {
    // The name is stored before the lookups, so a font that is unknown or of an unlisted family is
    // kept while the wheels stay put.
    selectedFontName_ = fontName;
    if (!fontName) return;
    const auto face = ui::FontFaces::faceNamed(*fontName);
    if (!face) return;
    const auto found = std::find(familyNames_.begin(), familyNames_.end(), face->family);
    if (found == familyNames_.end()) return;
    const int row = static_cast<int>(found - familyNames_.begin());
    // When the left wheel already shows the family, as it can when didSelectRow calls this,
    // neither wheel is touched again.
    if (row == fontFamilyPickerView_->selectedRowInComponent(0)) return;
    fontFamilyPickerView_->selectRow(row, 0, false);
    // The face wheel lists the faces of the family now shown, keeping its row where it still exists.
    fontFacePickerView_->reloadAllComponents();
}
