/*
 * Builds, lays out and animates one row of a table. State changes go through setters that set a
 * flag, add or remove subviews and then ask for layout, and layoutSubviews derives the frames from
 * the flags, so most visual rules meet there. The nested controls don't act on their own: a tap or
 * drag looks up the enclosing cell and table at that moment and hands the event to the table.
 * Accessories and editing controls are added as they are needed, while the content view, labels,
 * image and separator join the row on its first layout.
 */
#include "platform/ui/TableViewCell.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"

namespace ui {

namespace {

// Layout reserves this width for a drawn accessory, with 24 more when a chevron and an info ring
// share the space. StandardAccessory draws from its right edge using offsets that fit these
// widths, so change them together.
constexpr double kAccessoryWidth = 30;
constexpr double kEditingControlWidth = 38;
constexpr double kReorderControlWidth = 38;
constexpr double kDeleteButtonWidth = 82;

Color selectionColor() {
    return Color::white(0.23);
}

// The drawn accessories: disclosure chevron, checkmark, detail (i) button.
class StandardAccessory : public Control {
public:
    // The chevron and checkmark refuse touches, so a tap on them counts as a tap on the row. The
    // two detail types take touches themselves and so can report a separate tap.
    explicit StandardAccessory(TableViewCellAccessoryType type) : type_(type) {
        setOpaque(false);
        setUserInteractionEnabled(type == TableViewCellAccessoryType::DetailButton ||
                                  type == TableViewCellAccessoryType::DetailDisclosureButton);
    }
    TableViewCellAccessoryType type() const { return type_; }
    void draw(GraphicsContext& context, const base::Rect& rect) override {
        // x is the right edge of the next glyph and moves left as glyphs are drawn. In a 54 wide
        // rect it starts at 50, the chevron spans 43 to 50, x drops to 30 and the ring takes 10 to
        // 30. With a detail button alone in 30, the ring spans 6 to 26.
        double x = rect.maxX() - 4, cy = rect.midY();
        bool detail = type_ == TableViewCellAccessoryType::DetailButton ||
                      type_ == TableViewCellAccessoryType::DetailDisclosureButton;
        if (type_ == TableViewCellAccessoryType::DisclosureIndicator ||
            type_ == TableViewCellAccessoryType::DetailDisclosureButton) {
            BezierPath chevron;
            chevron.moveTo({x - 7, cy - 7});
            chevron.lineTo({x, cy});
            chevron.lineTo({x - 7, cy + 7});
            chevron.lineWidth = 2;
            context.setStrokeColor(Color::white(0.5));
            context.strokePath(chevron);
            x -= 20;
        }
        if (detail) {
            base::Rect circle(x - 20, cy - 10, 20, 20);
            // The inset is half of the 1.5 line width, which keeps the outer edge of the stroke
            // inside the 20 by 20 circle.
            BezierPath ring = BezierPath::ovalInRect(circle.insetBy(0.75, 0.75));
            ring.lineWidth = 1.5;
            context.setStrokeColor(tintColor());
            context.strokePath(ring);
            TextAttributes attributes;
            attributes.font = Font::boldSystemFont(13);
            attributes.color = tintColor();
            attributes.alignment = TextAlignment::Center;
            context.drawText("i", circle.offsetBy(0, 2), attributes);
        }
        if (type_ == TableViewCellAccessoryType::Checkmark) {
            BezierPath check;
            check.moveTo({x - 14, cy});
            check.lineTo({x - 9, cy + 5});
            check.lineTo({x, cy - 7});
            check.lineWidth = 2.2;
            context.setStrokeColor(tintColor());
            context.strokePath(check);
        }
    }

private:
    TableViewCellAccessoryType type_;
};

// The red minus or green plus at the start of an editing row.
class EditingControl : public Control {
public:
    // The style is fixed for the life of the control, so the cell builds a new control when its
    // editing style changes.
    explicit EditingControl(TableViewCellEditingStyle style) : style_(style) { setOpaque(false); }
    void draw(GraphicsContext& context, const base::Rect& rect) override {
        base::Rect circle(rect.midX() - 11, rect.midY() - 11, 22, 22);
        context.setFillColor(style_ == TableViewCellEditingStyle::Delete ? Color::systemRed()
                                                                         : Color::systemGreen());
        context.fillEllipse(circle);
        context.setFillColor(Color::white());
        // Both styles share the horizontal bar. Insert adds a vertical bar of the same size across
        // it, which turns the minus into a plus.
        context.fillRect(base::Rect(circle.midX() - 6, circle.midY() - 1, 12, 2));
        if (style_ == TableViewCellEditingStyle::Insert)
            context.fillRect(base::Rect(circle.midX() - 1, circle.midY() - 6, 2, 12));
    }

private:
    TableViewCellEditingStyle style_;
};

}  // namespace

// Three lines at the end of a row; dragging it moves the row.
class TableReorderControl : public View {
public:
    TableReorderControl() { setOpaque(false); }
    void draw(GraphicsContext& context, const base::Rect& rect) override {
        context.setFillColor(Color::white(0.55));
        // The lines sit 5 apart around the middle, at offsets -5, 0 and 5. Subtracting 0.75, half
        // of the thickness, centres each one on its offset.
        for (int i = -1; i <= 1; ++i)
            context.fillRect(base::Rect(rect.midX() - 9, rect.midY() + i * 5 - 0.75, 18, 1.5));
    }
    void touchesBegan(const TouchSet& touches, const Event&) override {
        auto cell = owningCell();
        TableView* table = cell ? cell->tableView() : nullptr;
        // Outside a table nothing is recorded, so the later move and end events of that touch find
        // no touch_ and do nothing.
        if (!table) return;
        touch_ = touches.front();
        table->beginReorder(*cell, touches.front()->locationInView(table));
    }
    void touchesMoved(const TouchSet& touches, const Event&) override {
        auto touch = touch_.lock();
        auto cell = owningCell();
        TableView* table = cell ? cell->tableView() : nullptr;
        // Moves that don't include the remembered touch are ignored, so a second finger can't
        // steer the row.
        if (!touch || !table || std::find(touches.begin(), touches.end(), touch) == touches.end()) return;
        table->continueReorder(touch->locationInView(table));
    }
    void touchesEnded(const TouchSet&, const Event&) override { finish(false); }
    void touchesCancelled(const TouchSet&, const Event&) override { finish(true); }

private:
    // The control may sit at any depth below the cell, so the search climbs until a cell turns up.
    // The result is null when the control is detached.
    std::shared_ptr<TableViewCell> owningCell() const {
        for (auto view = superview(); view; view = view->superview())
            if (auto cell = std::dynamic_pointer_cast<TableViewCell>(view)) return cell;
        return nullptr;
    }
    // Ended and cancelled touches both come here, and the flag tells the table which one it was.
    // touch_ is cleared before the table is called, so a repeated end event returns at the first
    // check and can't end the drag twice.
    void finish(bool cancelled) {
        if (!touch_.lock()) return;
        touch_.reset();
        auto cell = owningCell();
        if (TableView* table = cell ? cell->tableView() : nullptr) table->endReorder(cancelled);
    }
    std::weak_ptr<Touch> touch_;
};

// Creates the views and their style-dependent fonts and colours but attaches none of them.
// detailTextLabel_ stays null for the Default style and is set for the other three, which is what
// lets layoutSubviews use it unchecked in their branches.
TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
    // Clipping hides the editing control while it is parked left of the row, and the Delete button
    // while it waits beyond the right edge.
    setClipsToBounds(true);
    contentView_ = std::make_shared<View>();
    contentView_->setOpaque(false);
    imageView_ = std::make_shared<ImageView>();
    imageView_->setContentMode(ContentMode::ScaleAspectFit);
    textLabel_ = std::make_shared<Label>();
    textLabel_->setFont(Font::systemFont(17));
    if (style != TableViewCellStyle::Default) {
        detailTextLabel_ = std::make_shared<Label>();
        detailTextLabel_->setTextColor(Color::secondaryLabel());
        switch (style) {
            case TableViewCellStyle::Value1:
                detailTextLabel_->setFont(Font::systemFont(17));
                detailTextLabel_->setTextAlignment(TextAlignment::Right);
                break;
            // Value2 replaces the font and colours set above: a bold blue right-aligned caption
            // beside a plain value.
            case TableViewCellStyle::Value2:
                textLabel_->setFont(Font::systemFont(15, FontWeight::Semibold));
                textLabel_->setTextColor(Color::systemBlue());
                textLabel_->setTextAlignment(TextAlignment::Right);
                detailTextLabel_->setFont(Font::systemFont(15));
                detailTextLabel_->setTextColor(Color::label());
                break;
            // Of the styles that reach this switch, Subtitle is the one left for this branch,
            // which gives it the small second line.
            default:
                detailTextLabel_->setFont(Font::systemFont(12));
                break;
        }
    }
    separator_ = std::make_shared<View>();
    separator_->setBackgroundColor(Color::separator());
    // The separator is raised above the other subviews on each layout, so it must not take touches
    // meant for what lies under it.
    separator_->setUserInteractionEnabled(false);
    defaultSelectedBackground_ = std::make_shared<View>();
    defaultSelectedBackground_->setBackgroundColor(selectionColor());
    setBackgroundColor(Color::secondarySystemBackground());
}

TableViewCell::~TableViewCell() = default;

// Looks the table up anew on each call instead of storing it, so the answer follows the cell when
// it changes parent. It is null while the cell is outside a table, and callers have to check for
// that.
TableView* TableViewCell::tableView() const {
    for (auto view = superview(); view; view = view->superview())
        if (auto* table = dynamic_cast<TableView*>(view.get())) return table;
    return nullptr;
}

void TableViewCell::setAccessoryType(TableViewCellAccessoryType type) {
    if (type == accessoryType_) return;
    accessoryType_ = type;
    rebuildAccessory();
}

void TableViewCell::setAccessoryView(const std::shared_ptr<View>& view) {
    if (view == accessoryView_) return;
    // The old view has to go before the member is overwritten, because rebuildAccessory knows just
    // the current views. The superview check leaves a view alone if it has since been placed under
    // another parent.
    if (accessoryView_ && accessoryView_->superview().get() == this) accessoryView_->removeFromSuperview();
    accessoryView_ = view;
    rebuildAccessory();
}

void TableViewCell::setEditingAccessoryType(TableViewCellAccessoryType type) {
    editingAccessoryType_ = type;
    rebuildAccessory();
}

void TableViewCell::setEditingAccessoryView(const std::shared_ptr<View>& view) {
    if (editingAccessoryView_ && editingAccessoryView_->superview().get() == this)
        editingAccessoryView_->removeFromSuperview();
    editingAccessoryView_ = view;
    rebuildAccessory();
}

// Detaches the drawn accessory and both custom views, then attaches the one that fits the current
// mode. A custom view wins over a type. Editing has its own pair with no fallback: a row with a
// checkmark and no editing accessory shows nothing at the end while editing.
void TableViewCell::rebuildAccessory() {
    if (standardAccessory_) {
        standardAccessory_->removeFromSuperview();
        standardAccessory_.reset();
    }
    if (accessoryView_ && accessoryView_->superview().get() == this) accessoryView_->removeFromSuperview();
    if (editingAccessoryView_ && editingAccessoryView_->superview().get() == this)
        editingAccessoryView_->removeFromSuperview();
    std::shared_ptr<View> custom = editing_ ? editingAccessoryView_ : accessoryView_;
    TableViewCellAccessoryType type = editing_ ? editingAccessoryType_ : accessoryType_;
    if (custom) {
        addSubview(custom);
    } else if (type != TableViewCellAccessoryType::None) {
        standardAccessory_ = std::make_shared<StandardAccessory>(type);
        addSubview(standardAccessory_);
        // The handler holds the cell weakly because the cell owns the control; a strong pointer
        // kept there would form a cycle and the cell would never be freed.
        std::weak_ptr<View> weak = weak_from_this();
        standardAccessory_->addTarget(
            [weak] {
                auto cell = std::static_pointer_cast<TableViewCell>(weak.lock());
                if (TableView* table = cell ? cell->tableView() : nullptr) table->accessoryTapped(*cell);
            },
            ControlEvent::TouchUpInside);
    }
    setNeedsLayout();
}

// Width taken from the content at the row's end. It chooses by the same order as rebuildAccessory,
// and the two must agree or the content would overlap the accessory. A custom view 44 wide gives
// 60, the drawn detail and chevron pair gives 54, and no accessory gives 0.
double TableViewCell::accessoryWidth() const {
    std::shared_ptr<View> custom = editing_ ? editingAccessoryView_ : accessoryView_;
    if (custom) return custom->bounds().width() + kMargin;
    TableViewCellAccessoryType type = editing_ ? editingAccessoryType_ : accessoryType_;
    switch (type) {
        case TableViewCellAccessoryType::None:
            return 0;
        case TableViewCellAccessoryType::DetailDisclosureButton:
            return kAccessoryWidth + 24;
        default:
            return kAccessoryWidth;
    }
}

void TableViewCell::setSelected(bool selected, bool animated) {
    if (selected == selected_) return;
    selected_ = selected;
    // Selecting takes effect at once even when animated is true; deselecting is the change that
    // fades.
    if (animated && !selected) {
        View::animate(0.25, [this] { updateSelectionBackground(); });
        return;
    }
    updateSelectionBackground();
}

// Works like setSelected but also passes the state on to the labels and image. The background
// depends on both flags, so ending a highlight on a selected row leaves it showing.
void TableViewCell::setHighlighted(bool highlighted, bool animated) {
    if (highlighted == highlighted_) return;
    highlighted_ = highlighted;
    textLabel_->setHighlighted(highlighted);
    if (detailTextLabel_) detailTextLabel_->setHighlighted(highlighted);
    imageView_->setHighlighted(highlighted);
    if (animated && !highlighted) {
        View::animate(0.25, [this] { updateSelectionBackground(); });
        return;
    }
    updateSelectionBackground();
}

// The background view is attached when first needed and afterwards hidden through alpha instead of
// being removed, which gives the callers' animations a value to fade.
void TableViewCell::updateSelectionBackground() {
    bool show = (selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::None;
    auto view = selectedBackgroundView_ ? selectedBackgroundView_ : defaultSelectedBackground_;
    if (show) {
        if (view->superview().get() != this) {
            // Keeps the order at the bottom of the row: the background view at 0 and the selection
            // view at 1, or at 0 when there is no background view. Content inserted later goes
            // above both.
            size_t index = backgroundView_ && backgroundView_->superview().get() == this ? 1 : 0;
            insertSubview(view, index);
            view->setFrame(bounds());
            view->setAutoresizingMask(Autoresizing::FlexibleSize);
        }
        view->setAlpha(1);
    } else if (view->superview().get() == this) {
        view->setAlpha(0);
    }
}

// editing_ must change before the calls below, since rebuildAccessory and the layout both read it
// to choose accessories and indentation.
void TableViewCell::setEditing(bool editing, bool animated) {
    if (editing == editing_) return;
    editing_ = editing;
    if (!editing) hideDeleteConfirmation();
    rebuildAccessory();
    if (editingControl_) editingControl_->setHidden(!editing);
    if (reorderControl_) reorderControl_->setHidden(!editing || !showsReorderControl_);
    if (animated) {
        // Layout runs directly inside the animation so that the frame changes are made there. A
        // mere setNeedsLayout would leave them for a later pass outside the block.
        View::animate(TableView::kUpdateAnimationDuration, [this] { layoutSubviews(); });
    } else {
        setNeedsLayout();
    }
}

void TableViewCell::setEditingStyle(TableViewCellEditingStyle style) {
    // Returns early when the style is unchanged and the control's presence matches it: a control
    // for Delete or Insert, none for None.
    if (style == editingStyle_ && (editingControl_ != nullptr) == (style != TableViewCellEditingStyle::None))
        return;
    editingStyle_ = style;
    if (editingControl_) {
        editingControl_->removeFromSuperview();
        editingControl_.reset();
    }
    if (style != TableViewCellEditingStyle::None) {
        editingControl_ = std::make_shared<EditingControl>(style);
        // The table may set a style on a row that isn't being edited, so the new control starts
        // hidden until setEditing shows it.
        editingControl_->setHidden(!editing_);
        addSubview(editingControl_);
        std::weak_ptr<View> weak = weak_from_this();
        editingControl_->addTarget(
            [weak] {
                auto cell = std::static_pointer_cast<TableViewCell>(weak.lock());
                if (TableView* table = cell ? cell->tableView() : nullptr) table->editingControlTapped(*cell);
            },
            ControlEvent::TouchUpInside);
    }
    setNeedsLayout();
}

// Creates the control on first use and then keeps it, switching its hidden state. It shows when
// both this flag and editing_ are set, the same condition under which layout makes room for it.
void TableViewCell::setShowsReorderControl(bool shows) {
    showsReorderControl_ = shows;
    if (shows && !reorderControl_) {
        reorderControl_ = std::make_shared<TableReorderControl>();
        addSubview(reorderControl_);
    }
    if (reorderControl_) reorderControl_->setHidden(!shows || !editing_);
    setNeedsLayout();
}

void TableViewCell::setShouldIndentWhileEditing(bool indent) {
    indentWhileEditing_ = indent;
    setNeedsLayout();
}

// Does nothing while a button is already up, so a new title has no effect until
// hideDeleteConfirmation has run.
void TableViewCell::showDeleteConfirmation(const std::string& title) {
    if (deleteConfirmation_) return;
    deleteConfirmation_ = Button::create(ButtonType::Custom);
    deleteConfirmation_->setTitle(title);
    deleteConfirmation_->setTitleColor(Color::white());
    deleteConfirmation_->setBackgroundColor(Color::systemRed());
    base::Rect b = bounds();
    // Starts just past the right edge so that the animated layout below slides it in. In a row 320
    // wide it moves from x 320 to 238.
    deleteConfirmation_->setFrame(base::Rect(b.maxX(), 0, kDeleteButtonWidth, b.height()));
    addSubview(deleteConfirmation_);
    std::weak_ptr<View> weak = weak_from_this();
    deleteConfirmation_->addTarget(
        [weak] {
            auto cell = std::static_pointer_cast<TableViewCell>(weak.lock());
            if (TableView* table = cell ? cell->tableView() : nullptr) table->deleteConfirmationTapped(*cell);
        },
        ControlEvent::TouchUpInside);
    View::animate(TableView::kUpdateAnimationDuration, [this] { layoutSubviews(); });
}

void TableViewCell::hideDeleteConfirmation() {
    if (!deleteConfirmation_) return;
    auto button = deleteConfirmation_;
    // The member is cleared before the button leaves the row, so showingDeleteConfirmation and any
    // layout from here on treat it as gone. The local pointer keeps the button alive for the
    // removal.
    deleteConfirmation_.reset();
    button->removeFromSuperview();
    setNeedsLayout();
}

// Goes in at index 0, beneath everything, which pushes an attached selection view up to 1. Passing
// null just removes the current view.
void TableViewCell::setBackgroundView(const std::shared_ptr<View>& view) {
    if (backgroundView_ && backgroundView_->superview().get() == this) backgroundView_->removeFromSuperview();
    backgroundView_ = view;
    if (view) {
        insertSubview(view, 0);
        view->setFrame(bounds());
        view->setAutoresizingMask(Autoresizing::FlexibleSize);
    }
}

// The view in use, custom or default, is detached before the switch because
// updateSelectionBackground sees just the new one. Null brings back the default. An unselected row
// doesn't attach the new view until it is first shown.
void TableViewCell::setSelectedBackgroundView(const std::shared_ptr<View>& view) {
    auto old = selectedBackgroundView_ ? selectedBackgroundView_ : defaultSelectedBackground_;
    if (old->superview().get() == this) old->removeFromSuperview();
    selectedBackgroundView_ = view;
    updateSelectionBackground();
}

void TableViewCell::setSeparatorInset(const base::EdgeInsets& insets) {
    separatorInset_ = insets;
    setNeedsLayout();
}

void TableViewCell::setSeparatorVisible(bool visible) {
    if (visible == separatorVisible_) return;
    separatorVisible_ = visible;
    setNeedsLayout();
}

void TableViewCell::setIndentationLevel(int level) {
    // Negative levels count as 0, so content never starts left of the margin because of the level.
    indentationLevel_ = std::max(0, level);
    setNeedsLayout();
}

void TableViewCell::setIndentationWidth(double width) {
    indentationWidth_ = width;
    setNeedsLayout();
}

// Resets what selection, highlighting, the delete confirmation and animations may have changed.
// Text, image, accessories, indentation and the editing flags are left as they were.
void TableViewCell::prepareForReuse() {
    removeAllAnimations(true);
    setAlpha(1);
    setHidden(false);
    setTransform(base::AffineTransform::identity());
    hideDeleteConfirmation();
    setHighlighted(false);
    setSelected(false);
}

// Keeps the offered width and answers with the default row height, whatever the labels or image
// hold.
base::Size TableViewCell::sizeThatFits(base::Size size) const {
    return {size.width, TableView::kDefaultRowHeight};
}

void TableViewCell::layoutSubviews() {
    if (contentView_->superview().get() != this) {
        // Built here rather than in the constructor: subviews need the cell's shared pointer.
        size_t index = 0;
        for (auto& child : subviews())
            if (child == backgroundView_ || child == selectedBackgroundView_ ||
                child == defaultSelectedBackground_)
                ++index;
        insertSubview(contentView_, index);
        contentView_->addSubview(imageView_);
        contentView_->addSubview(textLabel_);
        if (detailTextLabel_) contentView_->addSubview(detailTextLabel_);
        addSubview(separator_);
    }
    const base::Rect b = bounds();
    // left and right bound the content before the Delete shift. Each control narrows them in turn,
    // so the order matters: the reorder control takes the far end and the accessory is placed
    // inside what remains.
    double left = 0, right = b.width();
    // The Delete button pushes the row's start out at the left, its editing control with it.
    double confirmation = deleteConfirmation_ ? kDeleteButtonWidth : 0;
    // Editing control at the start, reorder control at the end.
    if (editingControl_) {
        bool indent = editing_ && indentWhileEditing_ && editingStyle_ != TableViewCellEditingStyle::None;
        // Without indentation the control is parked one width to the left and transparent, which
        // gives animated layouts a place to slide from.
        editingControl_->setFrame(base::Rect((indent ? 0 : -kEditingControlWidth) - confirmation, 0,
                                             kEditingControlWidth, b.height()));
        editingControl_->setAlpha(indent ? 1 : 0);
        if (indent) left += kEditingControlWidth;
    }
    if (reorderControl_ && editing_ && showsReorderControl_) {
        reorderControl_->setFrame(
            base::Rect(b.width() - kReorderControlWidth, 0, kReorderControlWidth, b.height()));
        right -= kReorderControlWidth;
    }
    if (deleteConfirmation_)
        deleteConfirmation_->setFrame(base::Rect(b.width() - confirmation, 0, confirmation, b.height()));
    // Accessory.
    double accessory = accessoryWidth();
    std::shared_ptr<View> custom = editing_ ? editingAccessoryView_ : accessoryView_;
    if (custom) {
        base::Size size = custom->bounds().size;
        // Centred vertically with kMargin to its right. accessoryWidth counts that margin too, so
        // the content ends exactly where the custom view begins.
        custom->setFrame(base::Rect(right - kMargin - size.width - confirmation,
                                    (b.height() - size.height) / 2, size.width, size.height));
    } else if (standardAccessory_) {
        // Leaves 8 between the accessory and the right bound. With right at 320 and a width of 30
        // the frame spans 282 to 312, and the chevron's tip, 4 further in, lands at 308.
        standardAccessory_->setFrame(
            base::Rect(right - accessory - kMargin + 8 - confirmation, 0, accessory, b.height()));
    }
    if (accessory > 0) right -= accessory;
    // The confirmation shifts the content without narrowing it. In an editing row 320 wide with a
    // 38 indent and no accessory, the content starts at -44, is 282 wide and ends at 238, where
    // the Delete button starts.
    contentView_->setFrame(base::Rect(left - confirmation, 0, std::max(0.0, right - left), b.height()));

    // Labels and image within the content view, per style.
    const base::Rect content = contentView_->bounds();
    double x = kMargin + indentationLevel_ * indentationWidth_;
    // Next to an accessory a gap of 4 is enough, because the accessory's area includes its own
    // spacing. Otherwise the full margin applies.
    double end = content.width() - (accessory > 0 ? 4 : kMargin);
    if (!imageView_->image().isNull()) {
        base::Size imageSize = imageView_->image().size();
        // The height is the smallest of the image's own, the row's less 8, and 40, so small images
        // aren't enlarged. An 80 by 60 image in a row 44 high becomes 48 by 36, and the text moves
        // from x 16 to 80. The zero check avoids dividing by an empty image's height.
        double side = std::min({imageSize.height, content.height() - 8, 40.0});
        double width = imageSize.height > 0 ? imageSize.width * side / imageSize.height : side;
        imageView_->setFrame(base::Rect(x, (content.height() - side) / 2, width, side));
        imageView_->setHidden(false);
        x += width + kMargin;
    } else {
        imageView_->setHidden(true);
    }
    const double width = std::max(0.0, end - x);
    switch (style_) {
        case TableViewCellStyle::Default:
            textLabel_->setFrame(base::Rect(x, 0, width, content.height()));
            break;
        case TableViewCellStyle::Value1: {
            base::Size detail = detailTextLabel_->sizeThatFits({width, content.height()});
            // The value is measured first but gets at most 60 percent, so a long one can't squeeze
            // out the title. Of 280, it may take 168, which leaves 104 for the title after the gap
            // of 8.
            double detailWidth = std::min(detail.width, width * 0.6);
            detailTextLabel_->setFrame(base::Rect(end - detailWidth, 0, detailWidth, content.height()));
            textLabel_->setFrame(base::Rect(x, 0, std::max(0.0, width - detailWidth - 8), content.height()));
            break;
        }
        case TableViewCellStyle::Value2: {
            // A fixed caption column lines the values up from row to row. With 300 available, the
            // caption takes 91 and the value 203, starting 97 after x.
            double labelWidth = std::min(width, 91.0);
            textLabel_->setFrame(base::Rect(x, 0, labelWidth, content.height()));
            detailTextLabel_->setFrame(
                base::Rect(x + labelWidth + 6, 0, std::max(0.0, width - labelWidth - 6), content.height()));
            break;
        }
        case TableViewCellStyle::Subtitle: {
            double title = textLabel_->font().lineHeight();
            double subtitle = detailTextLabel_->text().empty() ? 0 : detailTextLabel_->font().lineHeight();
            // Centres the two lines as one block. Line heights of 20 and 14 in 60 give a top of
            // 12, with the second line at 34. With no detail text the gap isn't counted either,
            // and the title is centred alone at 20.
            double top = (content.height() - title - subtitle - (subtitle > 0 ? 2 : 0)) / 2;
            textLabel_->setFrame(base::Rect(x, top, width, title));
            detailTextLabel_->setFrame(base::Rect(x, top + title + 2, width, subtitle));
            break;
        }
    }
    // Hairline separator at the bottom.
    double hairline = 1.0 / std::max(1.0, traitCollection().displayScale);
    separator_->setHidden(!separatorVisible_);
    // The separator follows the editing indent, so the default inset of 16 becomes 54, but it
    // stays put when the Delete button pushes the content aside.
    double separatorLeft = separatorInset_.left +
                           (editing_ && editingControl_ && indentWhileEditing_ ? kEditingControlWidth : 0);
    separator_->setFrame(base::Rect(separatorLeft, b.height() - hairline,
                                    std::max(0.0, b.width() - separatorLeft - separatorInset_.right),
                                    hairline));
    auto selected = selectedBackgroundView_ ? selectedBackgroundView_ : defaultSelectedBackground_;
    if (selected->superview().get() == this) selected->setFrame(b);
    if (backgroundView_) backgroundView_->setFrame(b);
    // Accessories and controls added since the last pass land on top of the separator, so it is
    // raised again each time.
    bringSubviewToFront(separator_);
}

}  // namespace ui
