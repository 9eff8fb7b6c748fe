// ui::TableView: a vertical list of rows in sections with headers and footers, in the plain or grouped
// style. Rows come from the data source as reusable cells and only the visible ones exist; selection
// (single or multiple), editing (delete and insert controls, swipe to delete, reordering) and animated
// batch updates keep index paths, cells and selection in step. ui::TableViewController hosts one.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/BatchUpdates.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/ViewController.h"

namespace ui {

class TableView;

// The standard section header or footer: a title label laid out for the table's style. Reusable by
// identifier like cells.
class TableViewHeaderFooterView : public View {
public:
    explicit TableViewHeaderFooterView(std::string reuseIdentifier = {});
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    std::shared_ptr<Label> textLabel() const { return textLabel_; }
    std::shared_ptr<View> contentView() const { return contentView_; }
    virtual void prepareForReuse();
    void layoutSubviews() override;

private:
    friend class TableView;
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_;
    bool footer_ = false;
    bool grouped_ = false;
    double leftMargin_ = TableViewCell::kMargin;
};

enum class TableViewStyle { Plain, Grouped, InsetGrouped };
enum class TableViewScrollPosition { None, Top, Middle, Bottom };
enum class TableViewRowAnimation { Fade, Right, Left, Top, Bottom, None, Middle, Automatic };
enum class TableViewCellSeparatorStyle { None, SingleLine };

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSectionsInTableView(TableView&) { return 1; }
    virtual int numberOfRowsInSection(TableView&, int section) = 0;
    // Usually a cell from dequeueReusableCellWithIdentifier, configured for the row.
    virtual std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath indexPath) = 0;
    virtual std::optional<std::string> titleForHeaderInSection(TableView&, int /*section*/) {
        return std::nullopt;
    }
    virtual std::optional<std::string> titleForFooterInSection(TableView&, int /*section*/) {
        return std::nullopt;
    }
    // Rows may be edited unless this says otherwise (and the data source commits edits).
    virtual bool canEditRowAtIndexPath(TableView&, IndexPath) { return true; }
    virtual bool canMoveRowAtIndexPath(TableView&, IndexPath) { return true; }
    // Deletes or inserts the row in the model, then updates the table (deleteRows / insertRows).
    virtual void commitEditingStyle(TableView&, TableViewCellEditingStyle, IndexPath) {}
    // True when the data source commits edits (a table without it offers no delete or insert).
    virtual bool supportsEditing() const { return false; }
    // The model follows a row the user dragged to a new place (the table has already moved it).
    virtual void moveRowAtIndexPath(TableView&, IndexPath /*from*/, IndexPath /*to*/) {}
    // True when the data source supports reordering.
    virtual bool supportsMoving() const { return false; }
};

class TableViewDelegate : public ScrollViewDelegate {
public:
    // Negative values mean "use the table's value".
    virtual double heightForRowAtIndexPath(TableView&, IndexPath) { return -1; }
    virtual double heightForHeaderInSection(TableView&, int /*section*/) { return -1; }
    virtual double heightForFooterInSection(TableView&, int /*section*/) { return -1; }
    virtual std::shared_ptr<View> viewForHeaderInSection(TableView&, int /*section*/) { return nullptr; }
    virtual std::shared_ptr<View> viewForFooterInSection(TableView&, int /*section*/) { return nullptr; }
    virtual void willDisplayCell(TableView&, TableViewCell&, IndexPath) {}
    virtual void willDisplayHeaderView(TableView&, View&, int /*section*/) {}
    virtual void willDisplayFooterView(TableView&, View&, int /*section*/) {}
    virtual void didEndDisplayingCell(TableView&, TableViewCell&, IndexPath) {}
    virtual bool shouldHighlightRowAtIndexPath(TableView&, IndexPath) { return true; }
    virtual void didHighlightRowAtIndexPath(TableView&, IndexPath) {}
    virtual void didUnhighlightRowAtIndexPath(TableView&, IndexPath) {}
    // May redirect the selection or refuse it (none).
    virtual std::optional<IndexPath> willSelectRowAtIndexPath(TableView&, IndexPath indexPath) {
        return indexPath;
    }
    virtual void didSelectRowAtIndexPath(TableView&, IndexPath) {}
    virtual std::optional<IndexPath> willDeselectRowAtIndexPath(TableView&, IndexPath indexPath) {
        return indexPath;
    }
    virtual void didDeselectRowAtIndexPath(TableView&, IndexPath) {}
    virtual void accessoryButtonTappedForRowWithIndexPath(TableView&, IndexPath) {}
    // The editing control of a row (delete by default, for rows the data source can edit).
    virtual TableViewCellEditingStyle editingStyleForRowAtIndexPath(TableView&, IndexPath) {
        return TableViewCellEditingStyle::Delete;
    }
    virtual std::string titleForDeleteConfirmationButton(TableView&, IndexPath) { return "Delete"; }
    virtual bool shouldIndentWhileEditingRowAtIndexPath(TableView&, IndexPath) { return true; }
    virtual void willBeginEditingRowAtIndexPath(TableView&, IndexPath) {}
    virtual void didEndEditingRowAtIndexPath(TableView&, std::optional<IndexPath>) {}
    // Where a dragged row may go (the proposed place by default).
    virtual IndexPath targetIndexPathForMoveFromRowAtIndexPath(TableView&, IndexPath /*source*/,
                                                               IndexPath proposed) {
        return proposed;
    }
};

class TableView : public ScrollView {
public:
    explicit TableView(TableViewStyle style = TableViewStyle::Plain);
    TableView(const base::Rect& frame, TableViewStyle style);
    ~TableView() override;

    TableViewStyle style() const { return style_; }
    std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(const std::shared_ptr<TableViewDataSource>& dataSource);
    std::shared_ptr<TableViewDelegate> tableDelegate() const { return tableDelegate_.lock(); }
    // Also the scroll view's delegate.
    void setDelegate(const std::shared_ptr<TableViewDelegate>& delegate);

    // ---- Appearance ----
    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double height);
    double sectionHeaderHeight() const { return sectionHeaderHeight_; }  // negative: automatic
    void setSectionHeaderHeight(double height);
    double sectionFooterHeight() const { return sectionFooterHeight_; }
    void setSectionFooterHeight(double height);
    std::shared_ptr<View> tableHeaderView() const { return tableHeaderView_; }
    void setTableHeaderView(const std::shared_ptr<View>& view);
    std::shared_ptr<View> tableFooterView() const { return tableFooterView_; }
    void setTableFooterView(const std::shared_ptr<View>& view);
    std::shared_ptr<View> backgroundView() const { return backgroundView_; }
    void setBackgroundView(const std::shared_ptr<View>& view);
    TableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(TableViewCellSeparatorStyle style);
    Color separatorColor() const { return separatorColor_; }
    void setSeparatorColor(const Color& color);
    base::EdgeInsets separatorInset() const { return separatorInset_; }
    void setSeparatorInset(const base::EdgeInsets& insets);
    // Background of grouped cells (and of the table in the plain style).
    Color cellBackgroundColor() const;
    static constexpr double kDefaultRowHeight = 44;
    static constexpr double kInsetGroupedMargin = 16;
    static constexpr double kInsetGroupedCornerRadius = 10;

    // ---- Cells ----
    using CellFactory = std::function<std::shared_ptr<TableViewCell>(const std::string& identifier)>;
    void registerCell(const std::string& identifier, CellFactory factory);
    using HeaderFooterFactory = std::function<std::shared_ptr<View>(const std::string& identifier)>;
    void registerHeaderFooterView(const std::string& identifier, HeaderFooterFactory factory);
    // A cell from the reuse pool, or none when the pool is empty.
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);
    // A cell from the pool or, failing that, a new one from the registered factory (a default-style
    // cell when none is registered).
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier,
                                                                     IndexPath);
    std::shared_ptr<View> dequeueReusableHeaderFooterViewWithIdentifier(const std::string& identifier);

    // ---- Data ----
    void reloadData();
    int numberOfSections() const;
    int numberOfRowsInSection(int section) const;
    // The visible cell of a row; none off screen.
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(IndexPath indexPath);
    std::optional<IndexPath> indexPathForCell(const TableViewCell& cell) const;
    std::vector<std::shared_ptr<TableViewCell>> visibleCells();
    std::vector<IndexPath> indexPathsForVisibleRows();
    std::shared_ptr<View> headerViewForSection(int section);
    std::shared_ptr<View> footerViewForSection(int section);

    // ---- Geometry (content coordinates) ----
    base::Rect rectForSection(int section);
    base::Rect rectForHeaderInSection(int section);
    base::Rect rectForFooterInSection(int section);
    base::Rect rectForRowAtIndexPath(IndexPath indexPath);
    std::optional<IndexPath> indexPathForRowAtPoint(base::Point point);
    std::vector<IndexPath> indexPathsForRowsInRect(const base::Rect& rect);
    void scrollToRowAtIndexPath(IndexPath indexPath, TableViewScrollPosition position, bool animated);
    void scrollToNearestSelectedRow(TableViewScrollPosition position, bool animated);

    // ---- Selection ----
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool allows) { allowsSelection_ = allows; }
    bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
    void setAllowsMultipleSelection(bool allows);
    bool allowsSelectionDuringEditing() const { return allowsSelectionDuringEditing_; }
    void setAllowsSelectionDuringEditing(bool allows) { allowsSelectionDuringEditing_ = allows; }
    bool allowsMultipleSelectionDuringEditing() const { return allowsMultipleSelectionDuringEditing_; }
    void setAllowsMultipleSelectionDuringEditing(bool allows);
    std::optional<IndexPath> indexPathForSelectedRow() const;
    std::vector<IndexPath> indexPathsForSelectedRows() const;
    // Programmatic selection tells the delegate nothing (as on the phone).
    void selectRowAtIndexPath(std::optional<IndexPath> indexPath, bool animated,
                              TableViewScrollPosition position);
    void deselectRowAtIndexPath(IndexPath indexPath, bool animated);

    // ---- Editing ----
    bool isEditing() const { return editing_; }
    virtual void setEditing(bool editing, bool animated);
    // The row whose delete confirmation shows (after a swipe or a delete control).
    std::optional<IndexPath> rowShowingDeleteConfirmation() const;
    // Hides a shown delete confirmation.
    void hideDeleteConfirmation(bool animated = true);
    // A swipe to delete on a row, as the pan does it (tests and key commands use it too).
    void swipeToDelete(IndexPath indexPath);

    // ---- Batch updates ----
    // Deletions, reloads and move sources name rows before the batch; insertions and move
    // destinations name rows after it. Inconsistent updates (counts that do not add up) are logged
    // and the table reloads instead.
    void beginUpdates();
    void endUpdates();
    void performBatchUpdates(const std::function<void()>& updates,
                             std::function<void(bool finished)> completion = nullptr);
    void insertSections(const std::vector<int>& sections, TableViewRowAnimation animation);
    void deleteSections(const std::vector<int>& sections, TableViewRowAnimation animation);
    void reloadSections(const std::vector<int>& sections, TableViewRowAnimation animation);
    void moveSection(int section, int newSection);
    void insertRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
    void deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
    void reloadRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
    void moveRowAtIndexPath(IndexPath from, IndexPath to);
    // Refreshes the visible rows' cells' content in place (without new cells).
    void reconfigureRowsAtIndexPaths(const std::vector<IndexPath>& paths);
    static constexpr double kUpdateAnimationDuration = 0.3;

    // Counters of the tiling work (benchmarks and tests): cells asked of the data source and cells
    // laid out in the last layout pass.
    struct Statistics {
        long cellsRequested = 0;
        long cellsLaidOutLastPass = 0;
    };
    const Statistics& statistics() const { return statistics_; }

    void layoutSubviews() override;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) override;
    void didMoveToWindow() override;

private:
    friend class TableViewCell;
    friend class TableReorderControl;
    struct SectionGeometry {
        double top = 0;
        double headerHeight = 0;
        std::vector<double> rowTops;  // rows + 1 entries, content coordinates
        double footerHeight = 0;
        double bottom = 0;
        std::optional<std::string> headerTitle, footerTitle;
    };
    void setUpTable();
    void computeGeometry();
    void ensureGeometry();
    double contentWidth() const;
    double cellX() const;
    double automaticHeaderHeight(int section) const;
    double automaticFooterHeight(int section) const;
    void tile();
    bool placesRowsDuringUpdate_ = false;  // set for the pass of a new size
    std::shared_ptr<TableViewCell> makeCell(IndexPath indexPath);
    void configureCell(TableViewCell& cell, IndexPath indexPath);
    void placeCell(TableViewCell& cell, IndexPath indexPath);
    void recycleCell(const std::shared_ptr<TableViewCell>& cell, IndexPath indexPath);
    std::shared_ptr<View> makeHeaderFooter(int section, bool header);
    void tileHeadersAndFooters(const base::Rect& visible);
    int sectionAtY(double y) const;
    base::Point pointOnTable(const Touch& touch) const;
    std::optional<IndexPath> rowForTouch(const Touch& touch);
    void cancelHighlight();
    void userSelect(IndexPath indexPath);
    void userDeselect(IndexPath indexPath);
    void setCellSelected(IndexPath indexPath, bool selected, bool animated);
    bool selectionAllowed() const;
    bool multipleSelectionAllowed() const;
    TableViewCellEditingStyle editingStyleFor(IndexPath indexPath);
    bool canMove(IndexPath indexPath);

    // Editing controls call back here.
    void editingControlTapped(TableViewCell& cell);
    void deleteConfirmationTapped(TableViewCell& cell);
    void accessoryTapped(TableViewCell& cell);
    void beginReorder(TableViewCell& cell, base::Point pointInTable);
    void continueReorder(base::Point pointInTable);
    void endReorder(bool cancelled);
    void handleSwipe(PanGestureRecognizer& pan);

    void applyUpdates(const BatchUpdates& updates, std::function<void(bool)> completion);

    TableViewStyle style_;
    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> tableDelegate_;
    double rowHeight_ = kDefaultRowHeight;
    double sectionHeaderHeight_ = -1, sectionFooterHeight_ = -1;
    std::shared_ptr<View> tableHeaderView_, tableFooterView_, backgroundView_;
    TableViewCellSeparatorStyle separatorStyle_ = TableViewCellSeparatorStyle::SingleLine;
    Color separatorColor_ = Color::separator();
    base::EdgeInsets separatorInset_{0, TableViewCell::kMargin, 0, 0};

    std::map<std::string, CellFactory> cellFactories_;
    std::map<std::string, HeaderFooterFactory> headerFooterFactories_;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> reusableCells_;
    std::map<std::string, std::vector<std::shared_ptr<View>>> reusableHeaderFooters_;

    bool needsReload_ = true;
    std::vector<SectionGeometry> sections_;
    double rowsTop_ = 0;  // below the table header view
    VisibleViews<std::shared_ptr<TableViewCell>> visibleCells_;
    std::map<int, std::shared_ptr<View>> visibleHeaders_, visibleFooters_;
    std::vector<std::shared_ptr<View>> disappearing_;  // animating out after an update

    bool allowsSelection_ = true;
    bool allowsMultipleSelection_ = false;
    bool allowsSelectionDuringEditing_ = false;
    bool allowsMultipleSelectionDuringEditing_ = false;
    std::set<IndexPath> selected_;
    std::optional<IndexPath> highlighted_;
    std::weak_ptr<Touch> selectionTouch_;

    bool editing_ = false;
    std::optional<IndexPath> deleteConfirmationRow_;
    std::shared_ptr<PanGestureRecognizer> swipe_;
    std::optional<IndexPath> swipeRow_;
    struct Reorder {
        IndexPath source;
        IndexPath destination;
        std::shared_ptr<TableViewCell> cell;
        double grabOffset = 0;  // finger y minus cell top
    };
    std::optional<Reorder> reorder_;

    int updateAnimations_ = 0;  // update animations running: off-screen cells wait for their end
    BatchUpdateRecorder updates_{
        [this](const BatchUpdates& u, BatchUpdateRecorder::Completion c) { applyUpdates(u, std::move(c)); }};
    std::vector<int> rowCounts_;  // per section, as last read from the data source
    Statistics statistics_;
};

// A controller whose view is a table view; it is the table's data source and delegate unless told
// otherwise (subclasses override the data source and delegate calls).
class TableViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    explicit TableViewController(TableViewStyle style = TableViewStyle::Plain);
    std::shared_ptr<TableView> tableView();
    void setTableView(const std::shared_ptr<TableView>& tableView);
    bool clearsSelectionOnViewWillAppear() const { return clearsSelectionOnViewWillAppear_; }
    void setClearsSelectionOnViewWillAppear(bool clears) { clearsSelectionOnViewWillAppear_ = clears; }
    bool isEditing() const { return editing_; }
    virtual void setEditing(bool editing, bool animated);
    // A bar button that toggles editing ("Edit" / "Done").
    std::shared_ptr<BarButtonItem> editButtonItem();

    void loadView() override;
    void viewWillAppear(bool animated) override;
    int numberOfRowsInSection(TableView&, int) override { return 0; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath) override;

private:
    TableViewStyle style_;
    bool clearsSelectionOnViewWillAppear_ = true;
    bool editing_ = false;
    std::shared_ptr<BarButtonItem> editButtonItem_;
};

}  // namespace ui
