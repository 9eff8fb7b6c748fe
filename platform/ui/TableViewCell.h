// ui::TableViewCell: one row of a table view: a content view with the standard labels and image for
// its style, an accessory (disclosure, checkmark, detail button or a custom view), selection and
// highlight backgrounds, and the editing controls (delete or insert, reorder, delete confirmation).
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace ui {

class Button;
class TableView;

// Default has a single label. Value1 puts the detail text at the right end, Value2 puts it after a
// narrow caption, and Subtitle puts it under the title.
enum class TableViewCellStyle { Default, Value1, Value2, Subtitle };
// The two detail types respond to their own taps, which reach the table through accessoryTapped.
// The other drawn types are passive.
enum class TableViewCellAccessoryType {
    None,
    DisclosureIndicator,
    DetailDisclosureButton,
    Checkmark,
    DetailButton
};
// The drawing code tests for None and nothing else, so Blue, Gray and Default look the same.
enum class TableViewCellSelectionStyle { None, Blue, Gray, Default };
enum class TableViewCellEditingStyle { None, Delete, Insert };

// Cells have to be owned by a shared_ptr: tap handlers take a weak pointer to the cell, and adding
// subviews needs the shared one. Create them with make_shared, not on the stack.
class TableViewCell : public View {
public:
    // The style can't be changed later, because it decides here whether a detail label exists and
    // how both labels look.
    explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default,
                           std::string reuseIdentifier = {});
    ~TableViewCell() override;

    TableViewCellStyle style() const { return style_; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }

    // Subviews of the content view move with editing; put custom content there.
    std::shared_ptr<View> contentView() const { return contentView_; }
    std::shared_ptr<Label> textLabel() const { return textLabel_; }
    // None in the default style.
    std::shared_ptr<Label> detailTextLabel() const { return detailTextLabel_; }
    std::shared_ptr<ImageView> imageView() const { return imageView_; }

    TableViewCellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(TableViewCellAccessoryType type);
    // While editing, the separate editing pair below is used instead of this view and
    // accessoryType. In either pair the view takes precedence over the type.
    std::shared_ptr<View> accessoryView() const { return accessoryView_; }
    void setAccessoryView(const std::shared_ptr<View>& view);
    TableViewCellAccessoryType editingAccessoryType() const { return editingAccessoryType_; }
    void setEditingAccessoryType(TableViewCellAccessoryType type);
    std::shared_ptr<View> editingAccessoryView() const { return editingAccessoryView_; }
    void setEditingAccessoryView(const std::shared_ptr<View>& view);

    TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    // Stores the style without redrawing, so a row already showing its selection changes at the
    // next selection or highlight update.
    void setSelectionStyle(TableViewCellSelectionStyle style) { selectionStyle_ = style; }
    bool isSelected() const { return selected_; }
    // Overrides should call this version, which holds the flag and updates the background.
    // Repeating the current value does nothing. The same goes for setHighlighted and setEditing.
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted, bool animated = false);

    bool isEditing() const { return editing_; }
    virtual void setEditing(bool editing, bool animated = false);
    // The control shown while editing (set by the table from its delegate).
    TableViewCellEditingStyle editingStyle() const { return editingStyle_; }
    bool showsReorderControl() const { return showsReorderControl_; }
    void setShowsReorderControl(bool shows);
    bool shouldIndentWhileEditing() const { return indentWhileEditing_; }
    void setShouldIndentWhileEditing(bool indent);
    bool showingDeleteConfirmation() const { return deleteConfirmation_ != nullptr; }

    std::shared_ptr<View> backgroundView() const { return backgroundView_; }
    void setBackgroundView(const std::shared_ptr<View>& view);
    std::shared_ptr<View> selectedBackgroundView() const { return selectedBackgroundView_; }
    void setSelectedBackgroundView(const std::shared_ptr<View>& view);

    base::EdgeInsets separatorInset() const { return separatorInset_; }
    void setSeparatorInset(const base::EdgeInsets& insets);
    // Each level moves the image and labels right by indentationWidth: level 2 at the default
    // width of 10 starts them at 36, margin included.
    int indentationLevel() const { return indentationLevel_; }
    void setIndentationLevel(int level);
    double indentationWidth() const { return indentationWidth_; }
    void setIndentationWidth(double width);

    // Puts the cell back to a blank state before the table hands it out again.
    virtual void prepareForReuse();

    void layoutSubviews() override;
    base::Size sizeThatFits(base::Size size) const override;

    // The horizontal margin of the content.
    static constexpr double kMargin = 16;

private:
    // The table drives the private editing, separator and confirmation calls, and the reorder
    // control needs tableView() to report its drags.
    friend class TableView;
    friend class TableReorderControl;
    void setEditingStyle(TableViewCellEditingStyle style);
    void setSeparatorVisible(bool visible);
    void showDeleteConfirmation(const std::string& title);
    void hideDeleteConfirmation();
    TableView* tableView() const;
    void updateSelectionBackground();
    void rebuildAccessory();
    double accessoryWidth() const;

    TableViewCellStyle style_;
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    // detailTextLabel_ is null in the Default style, so code that serves all styles has to check
    // it.
    std::shared_ptr<Label> textLabel_, detailTextLabel_;
    std::shared_ptr<ImageView> imageView_;
    TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::None;
    TableViewCellAccessoryType editingAccessoryType_ = TableViewCellAccessoryType::None;
    std::shared_ptr<View> accessoryView_, editingAccessoryView_;
    // Null whenever a custom view is in use or the type for the current mode is None.
    std::shared_ptr<Control> standardAccessory_;  // the drawn disclosure, checkmark or detail button
    TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Default;
    bool selected_ = false, highlighted_ = false, editing_ = false;
    TableViewCellEditingStyle editingStyle_ = TableViewCellEditingStyle::None;
    bool showsReorderControl_ = false;
    // When false, the editing control stays out of view and the content keeps its full width at
    // the start, even while editing.
    bool indentWhileEditing_ = true;
    std::shared_ptr<Control> editingControl_;
    std::shared_ptr<View> reorderControl_;
    // Doubles as the state flag: non-null means the confirmation is showing and the row is
    // shifted.
    std::shared_ptr<Button> deleteConfirmation_;
    // defaultSelectedBackground_ is always created and stands in whenever selectedBackgroundView_
    // is null. The two are never meant to be attached together, which is why the setter detaches
    // the old one first.
    std::shared_ptr<View> backgroundView_, selectedBackgroundView_, defaultSelectedBackground_;
    std::shared_ptr<View> separator_;
    // Layout uses the left and right parts, measured from the row's edges rather than the content
    // view's.
    base::EdgeInsets separatorInset_{0, kMargin, 0, 0};
    bool separatorVisible_ = true;
    int indentationLevel_ = 0;
    double indentationWidth_ = 10;
};

}  // namespace ui
