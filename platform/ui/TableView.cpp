/*
 * Lays out a vertically scrolling list of sections and rows, keeping cells for little more than
 * the rows on screen, and supplies a controller that feeds such a table. computeGeometry turns the
 * answers of the data source and delegate into stacked y positions, lazily, once reloadData has
 * marked them stale. Layout passes run tile, which compares those positions with the visible
 * bounds, recycles cells that left and requests those that came in. Touches, swipes and drags end
 * in delegate calls or data source commits. Batch changes go through applyUpdates, which carries
 * cells and selection to their new index paths and needs the data source to hold the new data
 * already.
 */
#include "platform/ui/TableView.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Log.h"
#include "platform/ui/GestureRecognizers.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Screen.h"

namespace ui {

namespace {

// Fallback heights, used when neither the delegate nor the table's own header and footer height
// gives a value of zero or more. The plain height serves titled footers too.
constexpr double kPlainHeaderHeight = 28;
constexpr double kGroupedTitledHeaderHeight = 38;
constexpr double kGroupedFirstHeaderHeight = 35;
constexpr double kGroupedSectionGap = 17.5;
constexpr double kFooterFontSize = 13;

Font headerFont(bool grouped) {
    return grouped ? Font::systemFont(13) : Font::systemFont(17, FontWeight::Semibold);
}

// Changes ASCII letters only. Other bytes, including those of multi-byte UTF-8 characters, pass
// through untouched, so the text stays valid and keeps its length.
std::string upper(const std::string& text) {
    std::string result = text;
    for (auto& c : result)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return result;
}

}  // namespace

// ---- TableViewHeaderFooterView ----

TableViewHeaderFooterView::TableViewHeaderFooterView(std::string reuseIdentifier)
    : reuseIdentifier_(std::move(reuseIdentifier)) {
    // The content view and label are only created here; layoutSubviews puts them into the
    // hierarchy on the first layout pass.
    contentView_ = std::make_shared<View>();
    contentView_->setOpaque(false);
    textLabel_ = std::make_shared<Label>();
    textLabel_->setTextColor(Color::secondaryLabel());
    setOpaque(false);
}

// Undoes what a previous use can leave behind: a running animation, a partly faded alpha and the
// old title. Font, margin and colours are not reset here, since makeHeaderFooter and
// layoutSubviews set what they need again.
void TableViewHeaderFooterView::prepareForReuse() {
    removeAllAnimations(true);
    setAlpha(1);
    textLabel_->setText({});
}

// Places the title in one of three ways, chosen by the flags makeHeaderFooter sets: a footer wraps
// from the top, a grouped header sits near the bottom edge, and a plain header fills the full
// height.
void TableViewHeaderFooterView::layoutSubviews() {
    // True on the first pass, and again if the content view was ever moved elsewhere, so the
    // subviews are not inserted anew on every layout.
    if (contentView_->superview().get() != this) {
        insertSubview(contentView_, 0);
        contentView_->addSubview(textLabel_);
    }
    base::Rect b = bounds();
    contentView_->setFrame(b);
    // Never negative, so a view laid out before it has a width gives the label an empty frame
    // instead of an inverted one.
    double width = std::max(0.0, b.width() - leftMargin_ - TableViewCell::kMargin);
    if (footer_) {
        textLabel_->setFont(Font::systemFont(kFooterFontSize));
        textLabel_->setNumberOfLines(0);
        // The huge height leaves the text unbounded downwards, so the result is the full wrapped
        // height. The 7 points above the label match the 7 that automaticFooterHeight adds to its
        // measurement.
        base::Size size = textLabel_->sizeThatFits({width, 1e6});
        textLabel_->setFrame(base::Rect(leftMargin_, 7, width, size.height));
    } else if (grouped_) {
        textLabel_->setFont(headerFont(true));
        double height = textLabel_->font().lineHeight();
        // Bottom aligned with 7 points to spare: in a 38 point header with a 16 point line, the
        // label starts at 38 - 16 - 7 = 15.
        textLabel_->setFrame(base::Rect(leftMargin_, b.height() - height - 7, width, height));
    } else {
        textLabel_->setFont(headerFont(false));
        textLabel_->setTextColor(Color::label());
        textLabel_->setFrame(base::Rect(leftMargin_, 0, width, b.height()));
    }
}

// ---- TableView ----

TableView::TableView(TableViewStyle style) : TableView(base::Rect(0, 0, 0, 0), style) {}

TableView::TableView(const base::Rect& frame, TableViewStyle style) : ScrollView(frame), style_(style) {
    setUpTable();
}

TableView::~TableView() = default;

void TableView::setUpTable() {
    setAlwaysBounceVertical(true);
    setShowsHorizontalScrollIndicator(false);
    setBackgroundColor(style_ == TableViewStyle::Plain ? Color::systemBackground()
                                                       : Color::systemBackground());
    // The table holds the recognizer, so capturing a shared_ptr to the table here would form a
    // cycle and neither would be freed. The handler therefore captures the plain pointer.
    swipe_ = std::make_shared<PanGestureRecognizer>(
        [this](GestureRecognizer& g) { handleSwipe(static_cast<PanGestureRecognizer&>(g)); });
    swipe_->setMaximumNumberOfTouches(1);
}

void TableView::didMoveToWindow() {
    ScrollView::didMoveToWindow();
    // The check keeps the recognizer from being added a second time when the table moves between
    // windows.
    if (swipe_->view().get() != this) addGestureRecognizer(swipe_);
}

// Goes through reloadData, so a new data source also clears selection, highlight and any shown
// delete button. Nothing is asked of it until the geometry is next needed.
void TableView::setDataSource(const std::shared_ptr<TableViewDataSource>& dataSource) {
    dataSource_ = dataSource;
    reloadData();
}

void TableView::setDelegate(const std::shared_ptr<TableViewDelegate>& delegate) {
    tableDelegate_ = delegate;
    // The scroll view gets the same object, so one delegate receives both the scrolling calls and
    // the table's own.
    ScrollView::setDelegate(delegate);
    reloadData();
}

Color TableView::cellBackgroundColor() const {
    return style_ == TableViewStyle::Plain ? Color::systemBackground() : Color::secondarySystemBackground();
}

// A row height of the delegate that is zero or more still wins over this one. As with the header
// and footer heights below, the change reloads the table and so drops the selection.
void TableView::setRowHeight(double height) {
    rowHeight_ = height;
    reloadData();
}

void TableView::setSectionHeaderHeight(double height) {
    sectionHeaderHeight_ = height;
    reloadData();
}

void TableView::setSectionFooterHeight(double height) {
    sectionFooterHeight_ = height;
    reloadData();
}

// The height of this view's bounds decides where the first section starts, which is why a change
// needs new geometry. computeGeometry reads that height only when it runs, so resizing the view
// later has no effect on the rows until the next reload.
void TableView::setTableHeaderView(const std::shared_ptr<View>& view) {
    if (tableHeaderView_) tableHeaderView_->removeFromSuperview();
    tableHeaderView_ = view;
    if (view) addSubview(view);
    reloadData();
}

void TableView::setTableFooterView(const std::shared_ptr<View>& view) {
    if (tableFooterView_) tableFooterView_->removeFromSuperview();
    tableFooterView_ = view;
    if (view) addSubview(view);
    reloadData();
}

void TableView::setBackgroundView(const std::shared_ptr<View>& view) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = view;
    // Index 0 puts it behind the cells; tile and reconfigureRowsAtIndexPaths insert cells at index
    // 1 while a background view exists. The rows do not move, so a layout pass is enough and no
    // reload is needed.
    if (view) insertSubview(view, 0);
    setNeedsLayout();
}

// Only the cells on screen need the new look now. Cells made later pick it up through
// configureCell.
void TableView::setSeparatorStyle(TableViewCellSeparatorStyle style) {
    separatorStyle_ = style;
    for (auto& [path, cell] : visibleCells_) configureCell(*cell, path);
}

void TableView::setSeparatorColor(const Color& color) {
    separatorColor_ = color;
    for (auto& [path, cell] : visibleCells_) configureCell(*cell, path);
}

void TableView::setSeparatorInset(const base::EdgeInsets& insets) {
    separatorInset_ = insets;
    for (auto& [path, cell] : visibleCells_) configureCell(*cell, path);
}

// ---- Reuse ----

void TableView::registerCell(const std::string& identifier, CellFactory factory) {
    cellFactories_[identifier] = std::move(factory);
}

void TableView::registerHeaderFooterView(const std::string& identifier, HeaderFooterFactory factory) {
    headerFooterFactories_[identifier] = std::move(factory);
}

// Takes the most recently pooled cell of this identifier, or returns null when there is none.
// reconfigureRowsAtIndexPaths relies on this last-in, first-out order to get a particular cell
// handed back.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
    auto it = reusableCells_.find(identifier);
    if (it == reusableCells_.end() || it->second.empty()) return nullptr;
    auto cell = it->second.back();
    it->second.pop_back();
    cell->prepareForReuse();
    return cell;
}

// Unlike the overload without a path, this one never returns null: it tries the pool, then the
// registered factory, then makes a default cell that carries the identifier and can be pooled
// under it later.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& identifier,
                                                                            IndexPath) {
    if (auto cell = dequeueReusableCellWithIdentifier(identifier)) return cell;
    if (auto it = cellFactories_.find(identifier); it != cellFactories_.end())
        if (auto cell = it->second(identifier)) return cell;
    return std::make_shared<TableViewCell>(TableViewCellStyle::Default, identifier);
}

// Tries the pool, then the registered factory, and returns null when neither has a view, so the
// caller must be ready to make one itself.
std::shared_ptr<View> TableView::dequeueReusableHeaderFooterViewWithIdentifier(
    const std::string& identifier) {
    auto it = reusableHeaderFooters_.find(identifier);
    if (it != reusableHeaderFooters_.end() && !it->second.empty()) {
        auto view = it->second.back();
        it->second.pop_back();
        if (auto standard = std::dynamic_pointer_cast<TableViewHeaderFooterView>(view))
            standard->prepareForReuse();
        return view;
    }
    if (auto factory = headerFooterFactories_.find(identifier); factory != headerFooterFactories_.end())
        return factory->second(identifier);
    return nullptr;
}

// ---- Geometry ----

double TableView::contentWidth() const {
    return bounds().width();
}

// Left edge of the cells. Only the inset grouped style moves them in, and rectForRowAtIndexPath
// takes the same amount off the right side.
double TableView::cellX() const {
    return style_ == TableViewStyle::InsetGrouped ? kInsetGroupedMargin + safeAreaInsets().left : 0;
}

// Depends on the titles already stored in sections_, so computeGeometry must fill those first. A
// grouped table gives a titled first section 38 + 12 = 50 points and later ones 38; without a
// title it is 35 and then 17.5. A plain header without a title takes no room.
double TableView::automaticHeaderHeight(int section) const {
    const auto& geometry = sections_[section];
    if (style_ == TableViewStyle::Plain) return geometry.headerTitle ? kPlainHeaderHeight : 0;
    if (geometry.headerTitle) return kGroupedTitledHeaderHeight + (section == 0 ? 12 : 0);
    return section == 0 ? kGroupedFirstHeaderHeight : kGroupedSectionGap;
}

// A grouped footer text is measured at the width it wraps in, rounded up, and given 7 points above
// and the section gap below: a text 31.2 points high makes 32 + 7 + 17.5 = 56.5. Without a text
// only the gap of 17.5 remains.
double TableView::automaticFooterHeight(int section) const {
    const auto& geometry = sections_[section];
    if (style_ == TableViewStyle::Plain) return geometry.footerTitle ? kPlainHeaderHeight : 0;
    if (!geometry.footerTitle) return kGroupedSectionGap;
    Label measure;
    measure.setFont(Font::systemFont(kFooterFontSize));
    measure.setNumberOfLines(0);
    measure.setText(*geometry.footerTitle);
    // At least 10 points wide, so a table that has no width yet still measures the text with a
    // positive width.
    double width = std::max(10.0, contentWidth() - 2 * cellX() - 2 * TableViewCell::kMargin);
    return std::ceil(measure.sizeThatFits({width, 1e6}).height) + 7 + kGroupedSectionGap;
}

// Walks the sections from top to bottom with a running y and stores where everything starts. With
// no header view, a 28 point header and three rows of 44, rowTops becomes 28, 72, 116, 160. Later
// lookups search these sorted values instead of asking the delegate again.
void TableView::computeGeometry() {
    // Cleared before the data source and delegate are called. If they query the table from inside
    // their callbacks, ensureGeometry then does nothing, where a flag still set would start this
    // method again without end.
    needsReload_ = false;
    auto ds = dataSource();
    auto delegate = tableDelegate();
    // Without a data source the table simply has no sections, and negative counts are treated as
    // zero here and for the rows.
    int sectionCount = ds ? std::max(0, ds->numberOfSectionsInTableView(*this)) : 0;
    sections_.assign(sectionCount, {});
    rowCounts_.assign(sectionCount, 0);
    double y = tableHeaderView_ ? tableHeaderView_->bounds().height() : 0;
    rowsTop_ = y;
    for (int s = 0; s < sectionCount; ++s) {
        auto& geometry = sections_[s];
        int rows = std::max(0, ds->numberOfRowsInSection(*this, s));
        rowCounts_[s] = rows;
        // The titles must be stored before the heights are worked out, since the automatic heights
        // look at them.
        geometry.headerTitle = ds->titleForHeaderInSection(*this, s);
        geometry.footerTitle = ds->titleForFooterInSection(*this, s);
        geometry.top = y;
        // Heights are looked up in steps, with a negative value meaning no answer: first the
        // delegate, then the table's property, then the automatic height. Zero is a real answer
        // and hides the header.
        double header = delegate ? delegate->heightForHeaderInSection(*this, s) : -1;
        if (header < 0) header = sectionHeaderHeight_;
        if (header < 0) {
            auto view = delegate ? delegate->viewForHeaderInSection(*this, s) : nullptr;
            // A custom view is measured by its own bounds, but only if the section has no title.
            // The delegate is asked for the view again in makeHeaderFooter when the header is
            // shown.
            header = view && !geometry.headerTitle ? view->bounds().height() : automaticHeaderHeight(s);
        }
        geometry.headerHeight = header;
        y += header;
        // One entry more than there are rows: the last one is the end of the final row, so the
        // height of row r is always rowTops[r + 1] - rowTops[r], and an empty section still has
        // one entry.
        geometry.rowTops.resize(static_cast<size_t>(rows) + 1);
        for (int r = 0; r < rows; ++r) {
            geometry.rowTops[r] = y;
            double height = delegate ? delegate->heightForRowAtIndexPath(*this, {s, r}) : -1;
            y += height < 0 ? rowHeight_ : height;
        }
        geometry.rowTops[rows] = y;
        double footer = delegate ? delegate->heightForFooterInSection(*this, s) : -1;
        if (footer < 0) footer = sectionFooterHeight_;
        if (footer < 0) footer = automaticFooterHeight(s);
        geometry.footerHeight = footer;
        y += footer;
        geometry.bottom = y;
    }
    if (tableFooterView_) y += tableFooterView_->bounds().height();
    setContentSize({contentWidth(), y});
}

void TableView::ensureGeometry() {
    if (needsReload_) computeGeometry();
}

// A const query may still have to compute the layout after a reload, hence the cast. The same
// holds for the row count below.
int TableView::numberOfSections() const {
    const_cast<TableView*>(this)->ensureGeometry();
    return static_cast<int>(sections_.size());
}

int TableView::numberOfRowsInSection(int section) const {
    const_cast<TableView*>(this)->ensureGeometry();
    // An unknown section counts as having no rows, and the rect methods below answer a bad index
    // with a zero rect, so callers can test the result instead of checking the index first.
    if (section < 0 || section >= static_cast<int>(rowCounts_.size())) return 0;
    return rowCounts_[section];
}

base::Rect TableView::rectForSection(int section) {
    ensureGeometry();
    if (section < 0 || section >= static_cast<int>(sections_.size())) return base::Rect::zero();
    const auto& g = sections_[section];
    return base::Rect(0, g.top, contentWidth(), g.bottom - g.top);
}

base::Rect TableView::rectForHeaderInSection(int section) {
    ensureGeometry();
    if (section < 0 || section >= static_cast<int>(sections_.size())) return base::Rect::zero();
    const auto& g = sections_[section];
    return base::Rect(0, g.top, contentWidth(), g.headerHeight);
}

base::Rect TableView::rectForFooterInSection(int section) {
    ensureGeometry();
    if (section < 0 || section >= static_cast<int>(sections_.size())) return base::Rect::zero();
    const auto& g = sections_[section];
    // Worked out from the bottom edge, as the footer is the last part of its section.
    return base::Rect(0, g.bottom - g.footerHeight, contentWidth(), g.footerHeight);
}

base::Rect TableView::rectForRowAtIndexPath(IndexPath p) {
    ensureGeometry();
    if (p.section < 0 || p.section >= static_cast<int>(sections_.size())) return base::Rect::zero();
    const auto& g = sections_[p.section];
    if (p.item < 0 || p.item >= rowCounts_[p.section]) return base::Rect::zero();
    double x = cellX();
    return base::Rect(x, g.rowTops[p.item], contentWidth() - 2 * x,
                      g.rowTops[p.item + 1] - g.rowTops[p.item]);
}

// Binary search for the first section whose bottom lies below y, so a bottom edge belongs to the
// next section. With bottoms at 160 and 300, y = 160 gives section 1 and y = 300 gives -1. A y
// above the content gives section 0, which suits a table pulled down past its top.
int TableView::sectionAtY(double y) const {
    auto it = std::upper_bound(sections_.begin(), sections_.end(), y,
                               [](double value, const SectionGeometry& g) { return value < g.bottom; });
    if (it == sections_.end()) return -1;
    return static_cast<int>(it - sections_.begin());
}

// Gives a row only for points over rows; headers, footers and empty space return nullopt. The x
// test covers the whole table width, so the side margins of an inset grouped table count as part
// of the row.
std::optional<IndexPath> TableView::indexPathForRowAtPoint(base::Point point) {
    ensureGeometry();
    if (point.x < 0 || point.x >= contentWidth()) return std::nullopt;
    int s = sectionAtY(point.y);
    if (s < 0) return std::nullopt;
    const auto& tops = sections_[s].rowTops;
    if (tops.size() < 2 || point.y < tops.front() || point.y >= tops.back()) return std::nullopt;
    // Finds the first top beyond the point and steps back one. With tops 28, 72, 116, 160 and y =
    // 72, that is index 2, so the point is in row 1. A row of zero height can never be hit.
    auto it = std::upper_bound(tops.begin(), tops.end(), point.y);
    return IndexPath{s, static_cast<int>(it - tops.begin()) - 1};
}

// Collects the rows that overlap the rect, in order. For tops 28, 72, 116, 160 and a rect from 100
// to 150 the search starts at row 1 and stops after row 2. A rect that merely touches a row's edge
// does not include it.
std::vector<IndexPath> TableView::indexPathsForRowsInRect(const base::Rect& rect) {
    ensureGeometry();
    std::vector<IndexPath> paths;
    if (rect.isEmpty()) return paths;
    int s = sectionAtY(rect.minY());
    if (s < 0) return paths;
    for (; s < static_cast<int>(sections_.size()); ++s) {
        const auto& g = sections_[s];
        if (g.top >= rect.maxY()) break;
        const auto& tops = g.rowTops;
        int rows = rowCounts_[s];
        if (rows == 0) continue;
        int first =
            static_cast<int>(std::upper_bound(tops.begin(), tops.end(), rect.minY()) - tops.begin()) - 1;
        // The search gives -1 when the rect starts above the first row, as it does over a header
        // or in any section after the first one reached.
        first = std::max(0, first);
        for (int r = first; r < rows && tops[r] < rect.maxY(); ++r)
            if (tops[r + 1] > rect.minY()) paths.push_back({s, r});
    }
    return paths;
}

void TableView::scrollToRowAtIndexPath(IndexPath p, TableViewScrollPosition position, bool animated) {
    // Brings pending layout up to date first, so the bounds, the insets and the row positions used
    // below belong together.
    layoutIfNeeded();
    base::Rect row = rectForRowAtIndexPath(p);
    // Besides rows of no height, this stops index paths that do not exist, for which the rect is
    // zero. The use of sections_[p.section] below depends on it.
    if (row.isEmpty()) return;
    base::Rect visible = bounds();
    base::EdgeInsets inset = adjustedContentInset();
    // The height left between the insets. A row from 1000 to 1044 scrolled to the bottom, with a
    // top inset of 100 and 600 points between the insets, needs the offset 1044 - 100 - 600 = 344.
    double viewHeight = visible.height() - inset.top - inset.bottom;
    double y = visible.minY();
    // Plain tables keep the row clear of its floating section header.
    double header = style_ == TableViewStyle::Plain ? sections_[p.section].headerHeight : 0;
    switch (position) {
        case TableViewScrollPosition::Top:
            y = row.minY() - inset.top - header;
            break;
        case TableViewScrollPosition::Middle:
            y = row.midY() - inset.top - viewHeight / 2;
            break;
        case TableViewScrollPosition::Bottom:
            y = row.maxY() - inset.top - viewHeight;
            break;
        // Moves only as far as needed: a row cut off at the top goes to the top, one cut off at
        // the bottom goes to the bottom, and a row in full view leaves y as it was.
        case TableViewScrollPosition::None:
            if (row.minY() - header < visible.minY() + inset.top)
                y = row.minY() - inset.top - header;
            else if (row.maxY() > visible.maxY() - inset.bottom)
                y = row.maxY() - inset.top - viewHeight;
            break;
    }
    setContentOffset(clampedOffset({contentOffset().x, y}), animated);
}

void TableView::scrollToNearestSelectedRow(TableViewScrollPosition position, bool animated) {
    if (selected_.empty()) return;
    scrollToRowAtIndexPath(*selected_.begin(), position, animated);
}

// ---- Data ----

void TableView::reloadData() {
    needsReload_ = true;
    updates_.discard();
    for (auto& [path, cell] : visibleCells_) recycleCell(cell, path);
    visibleCells_.clear();
    for (auto& [section, view] : visibleHeaders_) view->removeFromSuperview();
    for (auto& [section, view] : visibleFooters_) view->removeFromSuperview();
    visibleHeaders_.clear();
    visibleFooters_.clear();
    selected_.clear();
    highlighted_.reset();
    deleteConfirmationRow_.reset();
    reorder_.reset();
    setNeedsLayout();
}

// Null when the row has no cell at the moment. Pending layout runs first, so right after a reload
// this can call the data source for cells.
std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(IndexPath p) {
    layoutIfNeeded();
    return visibleCells_.view(p);
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const {
    return visibleCells_.indexPathOf(cell);
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() {
    layoutIfNeeded();
    return visibleCells_.views();
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() {
    layoutIfNeeded();
    return visibleCells_.indexPaths();
}

std::shared_ptr<View> TableView::headerViewForSection(int section) {
    layoutIfNeeded();
    auto it = visibleHeaders_.find(section);
    return it == visibleHeaders_.end() ? nullptr : it->second;
}

std::shared_ptr<View> TableView::footerViewForSection(int section) {
    layoutIfNeeded();
    auto it = visibleFooters_.find(section);
    return it == visibleFooters_.end() ? nullptr : it->second;
}

// ---- Tiling ----

void TableView::configureCell(TableViewCell& cell, IndexPath p) {
    auto delegate = tableDelegate();
    bool grouped = style_ != TableViewStyle::Plain;
    bool last = p.item == rowCounts_[p.section] - 1;
    // In the grouped styles the last row has no line below it, since its section ends there.
    cell.setSeparatorVisible(separatorStyle_ == TableViewCellSeparatorStyle::SingleLine &&
                             !(grouped && last));
    cell.separator_->setBackgroundColor(separatorColor_);
    // The default inset is taken to mean that the cell has no wish of its own. Any other value set
    // on the cell is left alone.
    if (cell.separatorInset_ == base::EdgeInsets{0, TableViewCell::kMargin, 0, 0})
        cell.separatorInset_ = separatorInset_;
    if (style_ == TableViewStyle::InsetGrouped) {
        unsigned corners = 0;
        // The first row rounds its top two corners and the last its bottom two; a section with a
        // single row gets 1 | 2 | 4 | 8 = 15. A middle row gets radius 0 and the full mask back,
        // so a reused cell does not keep rounded corners.
        if (p.item == 0) corners |= 1 | 2;
        if (last) corners |= 4 | 8;
        cell.layer().setCornerRadius(corners ? kInsetGroupedCornerRadius : 0);
        cell.layer().setMaskedCorners(corners ? corners : 15);
    }
    TableViewCellEditingStyle editingStyle = editingStyleFor(p);
    cell.setEditingStyle(editingStyle);
    cell.setShouldIndentWhileEditing(delegate ? delegate->shouldIndentWhileEditingRowAtIndexPath(*this, p)
                                              : true);
    cell.setShowsReorderControl(canMove(p));
    cell.setEditing(editing_, false);
    cell.setSelected(selected_.count(p) > 0, false);
}

void TableView::placeCell(TableViewCell& cell, IndexPath p) {
    base::Rect frame = rectForRowAtIndexPath(p);
    // Skips the call when the frame is already right, which is the usual case while scrolling.
    if (cell.frame() != frame) cell.setFrame(frame);
}

// Always returns a cell. If the data source is gone or gives none, an empty one takes the row's
// place, so tile need not handle null.
std::shared_ptr<TableViewCell> TableView::makeCell(IndexPath p) {
    auto ds = dataSource();
    std::shared_ptr<TableViewCell> cell = ds ? ds->cellForRowAtIndexPath(*this, p) : nullptr;
    ++statistics_.cellsRequested;
    if (!cell) {
        base::log("TableView: the data source gave no cell for row " + p.description() +
                  "; showing an empty one");
        cell = std::make_shared<TableViewCell>();
    }
    configureCell(*cell, p);
    placeCell(*cell, p);
    return cell;
}

// The delegate hears of it while the cell is still in the table. A cell without a reuse identifier
// is not kept, and a pool stops growing at 64 cells per identifier.
void TableView::recycleCell(const std::shared_ptr<TableViewCell>& cell, IndexPath p) {
    if (auto delegate = tableDelegate()) delegate->didEndDisplayingCell(*this, *cell, p);
    cell->removeFromSuperview();
    if (!cell->reuseIdentifier().empty()) {
        auto& pool = reusableCells_[cell->reuseIdentifier()];
        if (pool.size() < 64) pool.push_back(cell);
    }
}

// A view from the delegate wins over a title. Returns null if there is neither, which is normal
// for the bare gaps between grouped sections.
std::shared_ptr<View> TableView::makeHeaderFooter(int section, bool header) {
    auto delegate = tableDelegate();
    auto custom = delegate ? (header ? delegate->viewForHeaderInSection(*this, section)
                                     : delegate->viewForFooterInSection(*this, section))
                           : nullptr;
    if (custom) return custom;
    const auto& g = sections_[section];
    const auto& title = header ? g.headerTitle : g.footerTitle;
    if (!title) return nullptr;
    const std::string identifier = header ? "ui.TableView.header" : "ui.TableView.footer";
    // A pooled view is tried first, then a factory registered under this identifier, and the
    // standard view is made only if both give nothing usable.
    auto view = std::dynamic_pointer_cast<TableViewHeaderFooterView>(
        dequeueReusableHeaderFooterViewWithIdentifier(identifier));
    if (!view) view = std::make_shared<TableViewHeaderFooterView>(identifier);
    bool grouped = style_ != TableViewStyle::Plain;
    // Set again on every use, because the right margin depends on the safe area at this moment and
    // layoutSubviews picks the font and placement from these flags.
    view->footer_ = !header;
    view->grouped_ = grouped;
    view->leftMargin_ = cellX() + TableViewCell::kMargin;
    view->textLabel()->setText(grouped && header ? upper(*title) : *title);
    if (!grouped) view->setBackgroundColor(Color::secondarySystemBackground().withAlpha(0.94));
    view->setNeedsLayout();
    return view;
}

// Runs the same two steps for headers and for footers: drop the views that are out of sight, then
// add and place those in sight. Views are keyed by section number, so the maps must be emptied
// when sections change place, as reloadData and applyUpdates do.
void TableView::tileHeadersAndFooters(const base::Rect& visible) {
    bool floating = style_ == TableViewStyle::Plain;
    double pinTop = visible.minY() + adjustedContentInset().top;
    auto update = [&](std::map<int, std::shared_ptr<View>>& views, bool header) {
        for (auto it = views.begin(); it != views.end();) {
            int s = it->first;
            bool keep = s < static_cast<int>(sections_.size());
            if (keep) {
                base::Rect r = header ? rectForHeaderInSection(s) : rectForFooterInSection(s);
                // A floating header is needed as long as any part of its section is visible, even
                // if its own place has scrolled away. Other headers and all footers are judged by
                // their own rect.
                base::Rect reach = header && floating ? rectForSection(s) : r;
                keep = r.height() > 0 && reach.intersects(visible);
            }
            if (!keep) {
                auto view = it->second;
                view->removeFromSuperview();
                // Only standard views with an identifier go back to the pool. A custom view of
                // another type is just taken out, and the delegate is asked for one again when the
                // section returns.
                if (auto standard = std::dynamic_pointer_cast<TableViewHeaderFooterView>(view);
                    standard && !standard->reuseIdentifier().empty())
                    reusableHeaderFooters_[standard->reuseIdentifier()].push_back(standard);
                it = views.erase(it);
            } else {
                ++it;
            }
        }
        // Scrolled past the last section, the lookup gives -1 and the loop starts from section 0,
        // where the intersection test sorts out what is not in view.
        int first = std::max(0, sectionAtY(visible.minY()));
        for (int s = first; s < static_cast<int>(sections_.size()) && sections_[s].top < visible.maxY();
             ++s) {
            base::Rect r = header ? rectForHeaderInSection(s) : rectForFooterInSection(s);
            if (r.height() <= 0) continue;
            base::Rect reach = header && floating ? rectForSection(s) : r;
            if (!reach.intersects(visible)) continue;
            auto& view = views[s];
            if (!view) {
                view = makeHeaderFooter(s, header);
                if (!view) {
                    // The lookup above has already put an empty entry into the map. It must go, or
                    // the next pass would find it in the first loop and call removeFromSuperview
                    // on null.
                    views.erase(s);
                    continue;
                }
                if (auto delegate = tableDelegate()) {
                    if (header)
                        delegate->willDisplayHeaderView(*this, *view, s);
                    else
                        delegate->willDisplayFooterView(*this, *view, s);
                }
                addSubview(view);
            }
            if (header && floating) {
                // A plain table's header stays at the top while its section scrolls under it.
                double y = std::max(r.minY(), pinTop);
                // Lets the end of the section push the header up. With a 28 point header, a
                // section ending at 160, no footer and the pin line at 140, the header stops at
                // 160 - 28 = 132, so the next header appears to slide it away.
                y = std::min(y, sections_[s].bottom - sections_[s].footerHeight - r.height());
                r.origin.y = std::max(r.minY(), y);
                bringSubviewToFront(view);
            }
            if (view->frame() != r) view->setFrame(r);
        }
    };
    update(visibleHeaders_, true);
    update(visibleFooters_, false);
}

// Brings the views in line with the visible bounds. While updateAnimations_ is above zero it
// neither recycles cells nor moves existing ones, as that would cut short the movement an update
// has started; finish in applyUpdates asks for another pass afterwards.
void TableView::tile() {
    ensureGeometry();
    auto delegate = tableDelegate();
    base::Rect visible = bounds();
    statistics_.cellsLaidOutLastPass = 0;
    // The bounds move with the content offset, so this frame keeps the background still while the
    // rows scroll over it.
    if (backgroundView_) backgroundView_->setFrame(visible);
    if (tableHeaderView_) {
        base::Rect f = tableHeaderView_->frame();
        tableHeaderView_->setFrame(base::Rect(0, 0, contentWidth(), f.height()));
    }
    if (tableFooterView_) {
        base::Rect f = tableFooterView_->frame();
        // With no sections the footer view follows directly after the header view.
        double y = sections_.empty() ? rowsTop_ : sections_.back().bottom;
        tableFooterView_->setFrame(base::Rect(0, y, contentWidth(), f.height()));
    }
    std::vector<IndexPath> wanted =
        visible.isEmpty() ? std::vector<IndexPath>{} : indexPathsForRowsInRect(visible);
    // The ordered list is for walking the rows from top to bottom; the set makes the test in the
    // recycling loop quick.
    std::set<IndexPath> wantedSet(wanted.begin(), wanted.end());
    std::vector<IndexPath> placedAtOnce;
    // Cells that left the screen go back to the pool (not while an update animates them).
    if (updateAnimations_ == 0) {
        for (auto it = visibleCells_.begin(); it != visibleCells_.end();) {
            // The dragged cell stays alive even when its original row is out of view, because the
            // drag still moves it.
            bool dragged = reorder_ && reorder_->cell == it->second;
            if (!wantedSet.count(it->first) && !dragged) {
                recycleCell(it->second, it->first);
                it = visibleCells_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& p : wanted) {
        auto it = visibleCells_.find(p);
        if (it != visibleCells_.end()) {
            if (!(reorder_ && reorder_->cell == it->second)) {
                // Three cases for a cell that exists already: placed now when nothing is
                // animating, noted for later when the table was resized during an update, and
                // otherwise left to its animation.
                if (updateAnimations_ == 0)
                    placeCell(*it->second, p);
                else if (placesRowsDuringUpdate_)
                    placedAtOnce.push_back(p);
            }
            ++statistics_.cellsLaidOutLastPass;
            continue;
        }
        auto cell = makeCell(p);
        visibleCells_[p] = cell;
        // Cells go below the section headers and indicators.
        insertSubview(cell, backgroundView_ ? 1 : 0);
        if (delegate) delegate->willDisplayCell(*this, *cell, p);
        ++statistics_.cellsLaidOutLastPass;
        if (updateAnimations_ > 0) {
            // A row that comes in while an update is under way starts out invisible and is faded
            // in, in the same time the other rows take to move.
            cell->setAlpha(0);
            View::animate(kUpdateAnimationDuration, [cell] { cell->setAlpha(1); });
        }
    }
    tileHeadersAndFooters(visible);
    // After the headers, since a floating header has just been brought to the front and would
    // otherwise cover the dragged cell.
    if (reorder_) bringSubviewToFront(reorder_->cell);
    // Placed once the pass is done: placing a row ends its animation, and the update's completion, run
    // when the last one ends, lays the table out again.
    for (const auto& p : placedAtOnce)
        if (auto it = visibleCells_.find(p); it != visibleCells_.end()) placeCell(*it->second, p);
}

void TableView::layoutSubviews() {
    const bool resized = takeSizeChange();
    if (resized) {
        ensureGeometry();  // the rows' heights at the new width
        keepOffsetWithinTheContent();
    }
    // A new size places the rows at once, even while an update animates them: a resize is laid out in the
    // frame it is drawn in.
    placesRowsDuringUpdate_ = resized;
    tile();
    placesRowsDuringUpdate_ = false;
    ScrollView::layoutSubviews();
}

// ---- Selection ----

bool TableView::selectionAllowed() const {
    return editing_ ? allowsSelectionDuringEditing_ : allowsSelection_;
}

bool TableView::multipleSelectionAllowed() const {
    return editing_ ? allowsMultipleSelectionDuringEditing_ : allowsMultipleSelection_;
}

void TableView::setAllowsMultipleSelection(bool allows) {
    allowsMultipleSelection_ = allows;
    // Multiple selection makes no sense without selection, so turning it on turns both on. Turning
    // it off leaves single selection as it is.
    if (allows) allowsSelection_ = true;
}

void TableView::setAllowsMultipleSelectionDuringEditing(bool allows) {
    allowsMultipleSelectionDuringEditing_ = allows;
    if (allows) allowsSelectionDuringEditing_ = true;
}

std::optional<IndexPath> TableView::indexPathForSelectedRow() const {
    if (selected_.empty()) return std::nullopt;
    return *selected_.begin();
}

std::vector<IndexPath> TableView::indexPathsForSelectedRows() const {
    return {selected_.begin(), selected_.end()};
}

// The single place where a row is selected or deselected: the set is the record, and the cell, if
// there is one, only mirrors it. A row off screen gets its look from configureCell when it
// appears. The delegate is not called from here.
void TableView::setCellSelected(IndexPath p, bool selected, bool animated) {
    if (selected)
        selected_.insert(p);
    else
        selected_.erase(p);
    if (auto it = visibleCells_.find(p); it != visibleCells_.end())
        it->second->setSelected(selected, animated);
}

// Selection by code, so the delegate is not asked or told, unlike in userSelect. No path means
// deselect everything, and a path outside the table is ignored.
void TableView::selectRowAtIndexPath(std::optional<IndexPath> p, bool animated,
                                     TableViewScrollPosition position) {
    ensureGeometry();
    if (!p) {
        // Iterates over a copy, because setCellSelected removes from the set being walked. The
        // same copy is made wherever several rows are deselected in a loop.
        for (auto selected : std::vector<IndexPath>(selected_.begin(), selected_.end()))
            setCellSelected(selected, false, animated);
        return;
    }
    if (p->section < 0 || p->section >= static_cast<int>(rowCounts_.size()) || p->item < 0 ||
        p->item >= rowCounts_[p->section])
        return;
    if (!multipleSelectionAllowed())
        for (auto selected : std::vector<IndexPath>(selected_.begin(), selected_.end()))
            if (selected != *p) setCellSelected(selected, false, animated);
    setCellSelected(*p, true, animated);
    if (position != TableViewScrollPosition::None) scrollToRowAtIndexPath(*p, position, animated);
}

void TableView::deselectRowAtIndexPath(IndexPath p, bool animated) {
    setCellSelected(p, false, animated);
}

// The delegate may refuse by returning nothing or name another row instead, so the answer is
// checked against the selection before anything changes.
void TableView::userDeselect(IndexPath p) {
    auto delegate = tableDelegate();
    std::optional<IndexPath> target = delegate ? delegate->willDeselectRowAtIndexPath(*this, p) : p;
    if (!target || !selected_.count(*target)) return;
    setCellSelected(*target, false, false);
    if (delegate) delegate->didDeselectRowAtIndexPath(*this, *target);
}

void TableView::userSelect(IndexPath p) {
    // A delegate call may drop the last outside reference to the table. This one keeps it alive
    // until the method returns.
    auto keep = shared_from_this();
    auto delegate = tableDelegate();
    if (multipleSelectionAllowed() && selected_.count(p)) {
        userDeselect(p);
        return;
    }
    // The order the delegate sees is: will select, then will and did deselect for the old row,
    // then did select. As the question comes first, a refused selection leaves the old row
    // selected.
    std::optional<IndexPath> target = delegate ? delegate->willSelectRowAtIndexPath(*this, p) : p;
    if (!target) return;
    if (!multipleSelectionAllowed())
        for (auto selected : std::vector<IndexPath>(selected_.begin(), selected_.end()))
            if (selected != *target) userDeselect(selected);
    setCellSelected(*target, true, false);
    if (delegate) delegate->didSelectRowAtIndexPath(*this, *target);
}

base::Point TableView::pointOnTable(const Touch& touch) const {
    return touch.locationInView(this);
}

std::optional<IndexPath> TableView::rowForTouch(const Touch& touch) {
    return indexPathForRowAtPoint(pointOnTable(touch));
}

void TableView::touchesBegan(const TouchSet& touches, const Event&) {
    const TouchPtr& touch = touches.front();
    // Comes before the row lookup so that dismissing the button neither highlights nor selects the
    // row under the finger.
    if (deleteConfirmationRow_) {
        // A touch elsewhere puts the shown delete button away and does nothing else.
        selectionTouch_.reset();
        hideDeleteConfirmation();
        return;
    }
    auto row = rowForTouch(*touch);
    if (!row || !selectionAllowed()) return;
    auto delegate = tableDelegate();
    // Refusing the highlight refuses the selection too: touchesEnded does nothing unless a
    // highlighted row was recorded.
    if (delegate && !delegate->shouldHighlightRowAtIndexPath(*this, *row)) return;
    selectionTouch_ = touch;
    highlighted_ = row;
    if (auto it = visibleCells_.find(*row); it != visibleCells_.end()) it->second->setHighlighted(true);
    if (delegate) delegate->didHighlightRowAtIndexPath(*this, *row);
}

void TableView::touchesMoved(const TouchSet&, const Event&) {}

void TableView::touchesEnded(const TouchSet& touches, const Event&) {
    auto touch = selectionTouch_.lock();
    // Ignores other fingers and touches that started no highlight, and also the case where a
    // cancel or an update has cleared the highlight in the meantime.
    if (!touch || std::find(touches.begin(), touches.end(), touch) == touches.end() || !highlighted_) return;
    selectionTouch_.reset();
    IndexPath row = *highlighted_;
    highlighted_.reset();
    if (auto it = visibleCells_.find(row); it != visibleCells_.end()) it->second->setHighlighted(false);
    if (auto delegate = tableDelegate()) delegate->didUnhighlightRowAtIndexPath(*this, row);
    // A finger that was dragged to another row, or off the rows, selects nothing. The comparison
    // is with the row as it lies under the finger now.
    if (rowForTouch(*touch) == row) userSelect(row);
}

void TableView::touchesCancelled(const TouchSet&, const Event&) {
    cancelHighlight();
}

void TableView::cancelHighlight() {
    selectionTouch_.reset();
    if (!highlighted_) return;
    IndexPath row = *highlighted_;
    highlighted_.reset();
    if (auto it = visibleCells_.find(row); it != visibleCells_.end()) it->second->setHighlighted(false);
    if (auto delegate = tableDelegate()) delegate->didUnhighlightRowAtIndexPath(*this, row);
}

// ---- Editing ----

TableViewCellEditingStyle TableView::editingStyleFor(IndexPath p) {
    auto ds = dataSource();
    if (!ds || !ds->supportsEditing() || !ds->canEditRowAtIndexPath(*this, p))
        return TableViewCellEditingStyle::None;
    auto delegate = tableDelegate();
    return delegate ? delegate->editingStyleForRowAtIndexPath(*this, p) : TableViewCellEditingStyle::Delete;
}

bool TableView::canMove(IndexPath p) {
    auto ds = dataSource();
    return ds && ds->supportsMoving() && ds->canMoveRowAtIndexPath(*this, p);
}

void TableView::setEditing(bool editing, bool animated) {
    if (editing == editing_) return;
    // Must come before editing_ changes. hideDeleteConfirmation reports the end of a swipe edit
    // only while the table is not in editing mode, so after the switch the delegate would miss the
    // end of an edit it saw begin.
    hideDeleteConfirmation(false);
    editing_ = editing;
    // Selection made outside editing does not carry into it and back.
    for (auto selected : std::vector<IndexPath>(selected_.begin(), selected_.end()))
        setCellSelected(selected, false, false);
    for (auto& [path, cell] : visibleCells_) {
        configureCell(*cell, path);
        cell->setEditing(editing, animated);
    }
}

std::optional<IndexPath> TableView::rowShowingDeleteConfirmation() const {
    return deleteConfirmationRow_;
}

void TableView::hideDeleteConfirmation(bool) {
    if (!deleteConfirmationRow_) return;
    IndexPath row = *deleteConfirmationRow_;
    // Cleared before the cell and the delegate are called, so a call back into this method returns
    // at once and does not report the end twice.
    deleteConfirmationRow_.reset();
    if (auto it = visibleCells_.find(row); it != visibleCells_.end()) it->second->hideDeleteConfirmation();
    if (!editing_)
        if (auto delegate = tableDelegate()) delegate->didEndEditingRowAtIndexPath(*this, row);
}

// Shows the delete button for one row outside editing mode. The will begin call made here is
// matched by a did end call from hideDeleteConfirmation or deleteConfirmationTapped.
void TableView::swipeToDelete(IndexPath p) {
    layoutIfNeeded();
    if (editing_ || editingStyleFor(p) != TableViewCellEditingStyle::Delete) return;
    hideDeleteConfirmation(false);
    auto it = visibleCells_.find(p);
    // Only a row with a cell can show the button, so this is checked before the delegate is told
    // that editing begins.
    if (it == visibleCells_.end()) return;
    auto delegate = tableDelegate();
    if (delegate) delegate->willBeginEditingRowAtIndexPath(*this, p);
    deleteConfirmationRow_ = p;
    it->second->showDeleteConfirmation(delegate ? delegate->titleForDeleteConfirmationButton(*this, p)
                                                : "Delete");
}

// Insert is carried out at once, but delete asks for confirmation first, and a second tap on the
// same control takes the question back. At most one row shows the button, so another row's is
// hidden before this one's appears.
void TableView::editingControlTapped(TableViewCell& cell) {
    auto p = indexPathForCell(cell);
    auto ds = dataSource();
    if (!p || !ds) return;
    if (cell.editingStyle() == TableViewCellEditingStyle::Insert) {
        ds->commitEditingStyle(*this, TableViewCellEditingStyle::Insert, *p);
        return;
    }
    if (deleteConfirmationRow_ == p) {
        hideDeleteConfirmation();
        return;
    }
    hideDeleteConfirmation(false);
    deleteConfirmationRow_ = p;
    auto delegate = tableDelegate();
    cell.showDeleteConfirmation(delegate ? delegate->titleForDeleteConfirmationButton(*this, *p) : "Delete");
}

void TableView::deleteConfirmationTapped(TableViewCell& cell) {
    auto p = indexPathForCell(cell);
    auto ds = dataSource();
    if (!p || !ds) return;
    // Committing runs code of the data source, which may let go of the table; the delegate call
    // below still needs it.
    auto keep = shared_from_this();
    // The row is put back in its normal state before the commit, so an update made by the data
    // source finds no open confirmation to carry along.
    deleteConfirmationRow_.reset();
    cell.hideDeleteConfirmation();
    ds->commitEditingStyle(*this, TableViewCellEditingStyle::Delete, *p);
    // The delegate gets no path here, since the commit has usually removed the row and the old
    // path might now mean another one.
    if (!editing_)
        if (auto delegate = tableDelegate()) delegate->didEndEditingRowAtIndexPath(*this, std::nullopt);
}

void TableView::accessoryTapped(TableViewCell& cell) {
    auto p = indexPathForCell(cell);
    if (!p) return;
    if (auto delegate = tableDelegate()) delegate->accessoryButtonTappedForRowWithIndexPath(*this, *p);
}

bool TableView::gestureRecognizerShouldBegin(GestureRecognizer& recognizer) {
    if (&recognizer == swipe_.get()) {
        if (editing_ || reorder_) return false;
        base::Point t = swipe_->translationInView(this);
        // Only a mostly sideways movement counts as a swipe, which leaves vertical drags to
        // scrolling. A swipe to the right is accepted just to close a button that is showing.
        if (std::fabs(t.x) <= std::fabs(t.y)) return false;
        if (t.x > 0) return deleteConfirmationRow_.has_value();
        // The row under the start of the swipe (the translation brings the finger back to it).
        base::Point now = swipe_->locationInView(this);
        // For a finger at (200, 300) that has moved by (-40, 5), the swipe started at (240, 295).
        // The row there is kept in swipeRow_ for handleSwipe, which runs once the gesture begins.
        auto row = indexPathForRowAtPoint({now.x - t.x, now.y - t.y});
        if (!row || editingStyleFor(*row) != TableViewCellEditingStyle::Delete) return false;
        swipeRow_ = row;
        return true;
    }
    if (&recognizer == &panGestureRecognizer() && reorder_) return false;
    return ScrollView::gestureRecognizerShouldBegin(recognizer);
}

void TableView::handleSwipe(PanGestureRecognizer& pan) {
    // The swipe acts once, when it is recognised; the button does not follow the finger.
    if (pan.state() != GestureRecognizerState::Began) return;
    // The touch that began the swipe must not select the row.
    cancelHighlight();
    base::Point t = pan.translationInView(this);
    if (t.x > 0) {
        hideDeleteConfirmation();
        return;
    }
    if (swipeRow_) swipeToDelete(*swipeRow_);
    swipeRow_.reset();
}

// ---- Reordering ----

void TableView::beginReorder(TableViewCell& cell, base::Point point) {
    auto p = indexPathForCell(cell);
    if (!editing_ || !p || !canMove(*p) || reorder_) return;
    auto it = visibleCells_.find(*p);
    Reorder reorder;
    reorder.source = reorder.destination = *p;
    reorder.cell = it->second;
    // Where in the cell the finger took hold. Grabbed at 130 with the cell's top at 116, the
    // offset is 14, so a finger at 200 later puts the top at 186 and the cell does not jump.
    reorder.grabOffset = point.y - cell.frame().minY();
    reorder_ = reorder;
    cell.setAlpha(0.9);
    cell.layer().setShadowOpacity(0.3);
    cell.layer().setShadowRadius(6);
    bringSubviewToFront(reorder.cell);
}

void TableView::continueReorder(base::Point point) {
    if (!reorder_) return;
    auto& r = *reorder_;
    base::Rect frame = r.cell->frame();
    // Lets the cell stick out by half its height at either end, so its centre stays within the
    // content. The inner maximum keeps the upper limit from falling below the lower one, which
    // std::clamp requires.
    double top = std::clamp(point.y - r.grabOffset, rowsTop_ - frame.height() / 2,
                            std::max(rowsTop_, contentSize().height - frame.height() / 2));
    r.cell->setFrame(base::Rect(frame.minX(), top, frame.width(), frame.height()));
    double centre = top + frame.height() / 2;
    // The proposed place: the row under the dragged cell's centre, or the end of the section whose
    // footer it is over.
    std::optional<IndexPath> proposed;
    int s = sectionAtY(centre);
    if (s >= 0) {
        const auto& g = sections_[s];
        // Destinations count the rows as if the dragged one had been taken out. In its own section
        // of 4 rows the last place is 3; in another section of 4 rows it is 4, which appends.
        int count = rowCounts_[s] - (s == r.source.section ? 1 : 0);
        if (centre < g.rowTops.front())
            proposed = IndexPath{s, 0};
        else if (centre >= g.rowTops.back())
            proposed = IndexPath{s, std::max(0, count)};
        else {
            auto row = indexPathForRowAtPoint({frame.midX(), centre});
            if (row) proposed = IndexPath{s, std::min(row->item, std::max(0, count))};
        }
    }
    if (!proposed) return;
    auto delegate = tableDelegate();
    IndexPath destination =
        delegate ? delegate->targetIndexPathForMoveFromRowAtIndexPath(*this, r.source, *proposed) : *proposed;
    if (destination.section < 0 || destination.section >= static_cast<int>(rowCounts_.size())) return;
    // The delegate's answer is limited in the same way, so a target beyond the end of a section
    // becomes its last place.
    destination.item =
        std::clamp(destination.item, 0,
                   rowCounts_[destination.section] - (destination.section == r.source.section ? 1 : 0));
    // The neighbours are moved only when the target changes, not for every movement of the finger.
    if (destination == r.destination) return;
    r.destination = destination;
    double height = frame.height();
    View::animate(0.2, [&] {
        for (auto& [path, cell] : visibleCells_) {
            if (cell == r.cell) continue;
            // Closes the gap at the source and opens one at the destination. Dragging row 1 to
            // place 3 with 44 point rows, rows 2 and 3 move up by 44, while row 4 gets -44 and +44
            // and stays. Frames are always worked out from the unchanged geometry, so shifts do
            // not add up over several steps.
            double shift = 0;
            int index = path.item;
            if (path.section == r.source.section && path.item > r.source.item) {
                shift -= height;
                --index;
            }
            if (path.section == r.destination.section && index >= r.destination.item) shift += height;
            base::Rect home = rectForRowAtIndexPath(path);
            cell->setFrame(home.offsetBy(0, shift));
        }
    });
}

void TableView::endReorder(bool cancelled) {
    if (!reorder_) return;
    auto keep = shared_from_this();
    Reorder r = *reorder_;
    // Ended before the cells are placed, because tile leaves the cell of an active drag out of its
    // placement.
    reorder_.reset();
    r.cell->setAlpha(1);
    r.cell->layer().setShadowOpacity(0);
    if (cancelled || r.destination == r.source) {
        View::animate(0.2, [&] {
            for (auto& [path, cell] : visibleCells_) placeCell(*cell, path);
        });
        return;
    }
    // The data source moves its data first; applyUpdates then reads the new counts and compares
    // them with the old ones.
    if (auto ds = dataSource()) ds->moveRowAtIndexPath(*this, r.source, r.destination);
    BatchUpdates updates;
    updates.movedItems.push_back({r.source, r.destination});
    applyUpdates(updates, nullptr);
}

// ---- Batch updates ----

void TableView::beginUpdates() {
    // Records the counts before the caller changes the data. If a reload were still pending, the
    // geometry would be computed inside applyUpdates from data already changed, and the old counts
    // would be wrong. performBatchUpdates does it for the same reason.
    ensureGeometry();
    updates_.begin();
}

void TableView::endUpdates() {
    updates_.end();
}

void TableView::performBatchUpdates(const std::function<void()>& updates,
                                    std::function<void(bool)> completion) {
    ensureGeometry();
    updates_.perform(updates, std::move(completion));
}

// This and the following calls only record the change. Their animation argument is not used, as
// applyUpdates moves and fades all rows in the same way.
void TableView::insertSections(const std::vector<int>& sections, TableViewRowAnimation) {
    updates_.insertSections(sections);
}

void TableView::deleteSections(const std::vector<int>& sections, TableViewRowAnimation) {
    updates_.deleteSections(sections);
}

void TableView::reloadSections(const std::vector<int>& sections, TableViewRowAnimation) {
    updates_.reloadSections(sections);
}

void TableView::moveSection(int section, int newSection) {
    updates_.moveSection(section, newSection);
}

void TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation) {
    updates_.insertItems(paths);
}

void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation) {
    updates_.deleteItems(paths);
}

void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation) {
    updates_.reloadItems(paths);
}

void TableView::moveRowAtIndexPath(IndexPath from, IndexPath to) {
    updates_.moveItem(from, to);
}

void TableView::reconfigureRowsAtIndexPaths(const std::vector<IndexPath>& paths) {
    auto ds = dataSource();
    if (!ds) return;
    // The data source configures the visible cell again; a dequeue hands back that same cell.
    for (auto p : paths) {
        auto it = visibleCells_.find(p);
        if (it == visibleCells_.end()) continue;
        auto cell = it->second;
        // Put at the end of the pool, where the next dequeue takes it from. The limit of 64 is
        // left out here on purpose of that order: a cell that was not added could not be handed
        // back.
        if (!cell->reuseIdentifier().empty()) reusableCells_[cell->reuseIdentifier()].push_back(cell);
        auto fresh = ds->cellForRowAtIndexPath(*this, p);
        if (!cell->reuseIdentifier().empty()) {
            auto& pool = reusableCells_[cell->reuseIdentifier()];
            // Takes the cell out again in case the data source did not dequeue it. Otherwise it
            // would be on screen and in the pool together, and could be given to a second row.
            pool.erase(std::remove(pool.begin(), pool.end(), cell), pool.end());
        }
        if (fresh && fresh != cell) {
            recycleCell(cell, p);
            visibleCells_[p] = fresh;
            configureCell(*fresh, p);
            placeCell(*fresh, p);
            insertSubview(fresh, backgroundView_ ? 1 : 0);
        } else {
            configureCell(*cell, p);
        }
    }
}

// Carries the table from the old data to the new. The old counts come from the last geometry and
// the new ones from the data source, and the mapping between them tells where each row went. If
// none can be made, the table is reloaded without animation; completion is still called.
void TableView::applyUpdates(const BatchUpdates& updates, std::function<void(bool)> completion) {
    auto keep = shared_from_this();
    ensureGeometry();
    auto ds = dataSource();
    if (!ds) {
        if (completion) completion(true);
        return;
    }
    std::vector<int> before = rowCounts_;
    std::vector<int> after;
    int sectionCount = std::max(0, ds->numberOfSectionsInTableView(*this));
    for (int s = 0; s < sectionCount; ++s) after.push_back(std::max(0, ds->numberOfRowsInSection(*this, s)));
    std::string error;
    auto mapping = BatchUpdateMapping::compute(before, after, updates, &error);
    if (!mapping) {
        base::log("TableView: inconsistent batch update (" + error + "); reloading the table instead");
        reloadData();
        layoutIfNeeded();
        if (completion) completion(true);
        return;
    }
    // Selection (reloaded rows' too), highlight and the delete confirmation follow their rows.
    selected_ = mapping->mapped(selected_);
    // The highlight is taken off and forgotten, so lifting the finger after an update selects
    // nothing.
    if (highlighted_) {
        auto it = visibleCells_.find(*highlighted_);
        if (it != visibleCells_.end()) it->second->setHighlighted(false);
        highlighted_.reset();
    }
    if (deleteConfirmationRow_) {
        auto moved = mapping->newIndexPath(*deleteConfirmationRow_);
        if (!moved)
            deleteConfirmationRow_.reset();
        else
            deleteConfirmationRow_ = moved;
    }
    // Cells follow their rows; those of deleted or reloaded rows fade out.
    auto leaving = visibleCells_.remap(*mapping);
    // Section numbers may have changed, so the header and footer views are all removed and tile
    // builds them anew for the new numbers.
    for (auto& [section, view] : visibleHeaders_) view->removeFromSuperview();
    for (auto& [section, view] : visibleFooters_) view->removeFromSuperview();
    visibleHeaders_.clear();
    visibleFooters_.clear();
    computeGeometry();
    // The content may have become shorter, and the old offset could then lie beyond its end.
    setContentOffset(clampedOffset(contentOffset()));

    bool animate = View::areAnimationsEnabled() && window() != nullptr;
    // A counter and not a flag, since a second update may start before the first has finished. It
    // is raised before tile runs, so that pass adds new cells but leaves the existing ones where
    // they are.
    ++updateAnimations_;
    // Holds the table weakly, so a running animation does not keep it alive. With the count back
    // down, the layout pass recycles the cells that ended up off screen. The caller's completion
    // runs even if the table is gone.
    auto finish = [weak = std::weak_ptr<View>(keep), completion](bool finished) {
        auto self = std::static_pointer_cast<TableView>(weak.lock());
        if (self) {
            --self->updateAnimations_;
            self->setNeedsLayout();
            self->layoutIfNeeded();
        }
        if (completion) completion(finished);
    };
    for (auto& [path, cell] : visibleCells_) configureCell(*cell, path);
    if (!animate) {
        for (auto& [path, cell] : leaving) recycleCell(cell, path);
        View::performWithoutAnimation([&] {
            tile();
            // Needed because tile does not move existing cells while the counter is raised.
            for (auto& [path, cell] : visibleCells_) placeCell(*cell, path);
        });
        finish(true);
        return;
    }
    // Cells for newly visible rows are created at their final place first, without animation. The
    // block below then only has to move the cells that were there before and fade the leaving
    // ones.
    View::performWithoutAnimation([&] { tile(); });
    View::animate(
        kUpdateAnimationDuration,
        [&] {
            for (auto& [path, cell] : visibleCells_) placeCell(*cell, path);
            for (auto& [path, cell] : leaving) cell->setAlpha(0);
        },
        [weak = std::weak_ptr<View>(keep), leaving, finish](bool finished) {
            auto self = std::static_pointer_cast<TableView>(weak.lock());
            if (self)
                for (auto& [path, cell] : leaving) {
                    // The fade left the cell at alpha 0. It is restored before the cell enters the
                    // pool, so its next row is not invisible.
                    cell->setAlpha(1);
                    self->recycleCell(cell, path);
                }
            finish(finished);
        });
}

// ---- TableViewController ----

TableViewController::TableViewController(TableViewStyle style) : style_(style) {}

// Makes the controller its own table's data source and delegate. shared_from_this needs the
// controller to be held by a shared_ptr, so it must not be created on the stack.
void TableViewController::loadView() {
    auto table = std::make_shared<TableView>(Screen::main().bounds(), style_);
    setView(table);
    auto self = shared_from_this();
    table->setDataSource(std::dynamic_pointer_cast<TableViewDataSource>(self));
    table->setDelegate(std::dynamic_pointer_cast<TableViewDelegate>(self));
}

// Null if the controller's view is not a table, which is why the methods below check it.
std::shared_ptr<TableView> TableViewController::tableView() {
    return std::dynamic_pointer_cast<TableView>(view());
}

// The table given keeps its own data source and delegate; only loadView connects them to the
// controller.
void TableViewController::setTableView(const std::shared_ptr<TableView>& tableView) {
    setView(tableView);
}

void TableViewController::viewWillAppear(bool animated) {
    auto table = tableView();
    if (!table) return;
    if (clearsSelectionOnViewWillAppear_)
        for (auto p : table->indexPathsForSelectedRows()) table->deselectRowAtIndexPath(p, animated);
}

// Keeps the flag, the table and the button in step. The button is updated only if it has been
// asked for; editButtonItem otherwise starts it with the title that fits the current state.
void TableViewController::setEditing(bool editing, bool animated) {
    editing_ = editing;
    if (auto table = tableView()) table->setEditing(editing, animated);
    if (editButtonItem_) {
        editButtonItem_->setTitle(editing ? "Done" : "Edit");
        editButtonItem_->setStyle(editing ? BarButtonItemStyle::Done : BarButtonItemStyle::Plain);
    }
}

std::shared_ptr<BarButtonItem> TableViewController::editButtonItem() {
    if (!editButtonItem_) {
        // The controller holds the button and the button holds this handler, so a strong reference
        // would keep both alive forever.
        std::weak_ptr<ViewController> weak = weak_from_this();
        editButtonItem_ = BarButtonItem::withTitle(
            editing_ ? "Done" : "Edit", editing_ ? BarButtonItemStyle::Done : BarButtonItemStyle::Plain,
            [weak](BarButtonItem&) {
                auto self = std::dynamic_pointer_cast<TableViewController>(weak.lock());
                if (self) self->setEditing(!self->isEditing(), true);
            });
    }
    return editButtonItem_;
}

// Default for controllers that do not supply their own cells: a pooled cell named "Cell", one from
// a factory registered under that name, or a new empty one.
std::shared_ptr<TableViewCell> TableViewController::cellForRowAtIndexPath(TableView& table, IndexPath p) {
    return table.dequeueReusableCellWithIdentifier("Cell", p);
}

}  // namespace ui
