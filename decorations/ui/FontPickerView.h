// FontPickerView: the text tool's font chooser: two wheels, the font family on the left and the faces of
// that family on the right, over the fonts installed on this desktop (less the families unfit for
// captions), each row in its own font; every font landed on is reported by its name.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/PickerView.h"
#include "platform/ui/View.h"

class FontPickerView;

class FontPickerDelegate {
public:
    virtual ~FontPickerDelegate() = default;
    virtual void fontPickerPickedFont(FontPickerView& picker, const std::string& fontName) = 0;
};

class FontPickerView : public ui::View, public ui::PickerViewDataSource, public ui::PickerViewDelegate {
public:
    static constexpr double kFontSize = 20;
    // The height a row's font must fit into: a taller font is made smaller for its row.
    static constexpr double kRowHeight = 24;

    static std::shared_ptr<FontPickerView> initWithFrame(const base::Rect& frame);
    // The families never listed, by their whole names.
    static const std::set<std::string>& excludedFamilyNames();
    // The label of a face on the right wheel: its name less the family part, or "Regular".
    static std::string styleLabel(const std::string& fontName, const std::string& familyName,
                                  std::size_t faces);

    std::shared_ptr<FontPickerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<FontPickerDelegate>& delegate) { delegate_ = delegate; }
    const std::optional<std::string>& selectedFontName() const { return selectedFontName_; }
    // Stores the name and turns the family wheel to its family (the delegate is not told).
    void setSelectedFontName(const std::optional<std::string>& fontName);
    const std::vector<std::string>& familyNames() const { return familyNames_; }
    // The faces of a family that can be made, by name (cached).
    const std::vector<std::string>& fontNamesOfFamily(const std::string& family);
    const std::shared_ptr<ui::PickerView>& fontFamilyPickerView() const { return fontFamilyPickerView_; }
    const std::shared_ptr<ui::PickerView>& fontFacePickerView() const { return fontFacePickerView_; }

    void layoutSubviews() override;
    int numberOfComponentsInPickerView(ui::PickerView&) override { return 1; }
    int numberOfRowsInComponent(ui::PickerView& picker, int component) override;
    std::string titleForRow(ui::PickerView& picker, int row, int component) override;
    std::optional<ui::Font> fontForRow(ui::PickerView& picker, int row, int component) override;
    ui::TextAlignment alignmentForComponent(ui::PickerView& picker, int component) override;
    void didSelectRow(ui::PickerView& picker, int row, int component) override;

    explicit FontPickerView(const base::Rect& frame);

private:
    void build();
    std::string selectedFamily() const;

    std::weak_ptr<FontPickerDelegate> delegate_;
    std::optional<std::string> selectedFontName_;
    std::vector<std::string> familyNames_;
    std::map<std::string, std::vector<std::string>> familyNamesFontsMap_;
    std::shared_ptr<ui::PickerView> fontFamilyPickerView_;
    std::shared_ptr<ui::PickerView> fontFacePickerView_;
};
