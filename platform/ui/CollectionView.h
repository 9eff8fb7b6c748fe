// ui::CollectionView: items in sections placed by a layout (the flow layout or a custom one), with
// supplementary and decoration views. Only the elements the layout puts in the visible rectangle get
// views, taken from reuse pools by identifier; selection (single or multiple), animated batch updates
// with moves (including a photo library's change details) and prefetching keep pace with the data.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/BatchUpdates.h"
#include "platform/ui/CollectionViewLayout.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/ScrollView.h"

namespace ui {

class CollectionView;

// A view the collection view places from layout attributes and reuses by identifier.
class CollectionReusableView : public View {
public:
    CollectionReusableView() = default;
    explicit CollectionReusableView(std::string reuseIdentifier)
        : reuseIdentifier_(std::move(reuseIdentifier)) {}
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    virtual void prepareForReuse();
    // Takes the frame, transform, alpha and hidden state of the attributes.
    virtual void applyLayoutAttributes(const CollectionViewLayoutAttributes& attributes);

private:
    friend class CollectionView;
    std::string reuseIdentifier_;
};

class CollectionViewCell : public CollectionReusableView {
public:
    CollectionViewCell() : CollectionViewCell(std::string{}) {}
    explicit CollectionViewCell(std::string reuseIdentifier);
    // Custom content goes in the content view: above the background views, below any view added to the
    // cell itself.
    std::shared_ptr<View> contentView();
    std::shared_ptr<View> backgroundView() const { return backgroundView_; }
    void setBackgroundView(const std::shared_ptr<View>& view);
    // Shown while selected (or highlighted) when set.
    std::shared_ptr<View> selectedBackgroundView() const { return selectedBackgroundView_; }
    void setSelectedBackgroundView(const std::shared_ptr<View>& view);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted);
    void prepareForReuse() override;
    void layoutSubviews() override;

private:
    void updateBackgrounds();
    std::shared_ptr<View> contentView_, backgroundView_, selectedBackgroundView_;
    bool selected_ = false, highlighted_ = false;
};

class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    virtual int numberOfSectionsInCollectionView(CollectionView&) { return 1; }
    virtual int numberOfItemsInSection(CollectionView&, int section) = 0;
    // Usually a cell from dequeueReusableCellWithReuseIdentifier, configured for the item.
    virtual std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(CollectionView&, IndexPath) = 0;
    virtual std::shared_ptr<CollectionReusableView> viewForSupplementaryElementOfKind(
        CollectionView&, const std::string& /*kind*/, IndexPath) {
        return nullptr;
    }
    virtual bool canMoveItemAtIndexPath(CollectionView&, IndexPath) { return false; }
    virtual void moveItemAtIndexPath(CollectionView&, IndexPath /*from*/, IndexPath /*to*/) {}
};

class CollectionViewDelegate : public ScrollViewDelegate {
public:
    virtual bool shouldHighlightItemAtIndexPath(CollectionView&, IndexPath) { return true; }
    virtual void didHighlightItemAtIndexPath(CollectionView&, IndexPath) {}
    virtual void didUnhighlightItemAtIndexPath(CollectionView&, IndexPath) {}
    virtual bool shouldSelectItemAtIndexPath(CollectionView&, IndexPath) { return true; }
    virtual void didSelectItemAtIndexPath(CollectionView&, IndexPath) {}
    virtual bool shouldDeselectItemAtIndexPath(CollectionView&, IndexPath) { return true; }
    virtual void didDeselectItemAtIndexPath(CollectionView&, IndexPath) {}
    virtual void willDisplayCell(CollectionView&, CollectionViewCell&, IndexPath) {}
    virtual void didEndDisplayingCell(CollectionView&, CollectionViewCell&, IndexPath) {}
    virtual void willDisplaySupplementaryView(CollectionView&, CollectionReusableView&,
                                              const std::string& /*kind*/, IndexPath) {}
    virtual void didEndDisplayingSupplementaryView(CollectionView&, CollectionReusableView&,
                                                   const std::string& /*kind*/, IndexPath) {}
};

// Told ahead of time which items will soon show (to start loading their content) and which no
// longer will.
class CollectionViewDataSourcePrefetching {
public:
    virtual ~CollectionViewDataSourcePrefetching() = default;
    virtual void prefetchItemsAtIndexPaths(CollectionView&, const std::vector<IndexPath>&) = 0;
    virtual void cancelPrefetchingForItemsAtIndexPaths(CollectionView&, const std::vector<IndexPath>&) {}
};

namespace CollectionViewScrollPosition {
enum : unsigned {
    None = 0,
    Top = 1 << 0,
    CenteredVertically = 1 << 1,
    Bottom = 1 << 2,
    Left = 1 << 3,
    CenteredHorizontally = 1 << 4,
    Right = 1 << 5
};
}

class CollectionView : public ScrollView {
public:
    CollectionView(const base::Rect& frame, std::shared_ptr<CollectionViewLayout> layout);
    ~CollectionView() override;

    std::shared_ptr<CollectionViewLayout> collectionViewLayout() const { return layout_; }
    // A new layout; animated, the visible elements move to their new places.
    void setCollectionViewLayout(const std::shared_ptr<CollectionViewLayout>& layout, bool animated);
    std::shared_ptr<CollectionViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(const std::shared_ptr<CollectionViewDataSource>& dataSource);
    std::shared_ptr<CollectionViewDelegate> collectionDelegate() const { return collectionDelegate_.lock(); }
    // Also the scroll view's delegate.
    void setDelegate(const std::shared_ptr<CollectionViewDelegate>& delegate);
    std::shared_ptr<CollectionViewDataSourcePrefetching> prefetchDataSource() const {
        return prefetch_.lock();
    }
    void setPrefetchDataSource(const std::shared_ptr<CollectionViewDataSourcePrefetching>& prefetch);
    bool isPrefetchingEnabled() const { return prefetchingEnabled_; }
    void setPrefetchingEnabled(bool enabled) { prefetchingEnabled_ = enabled; }
    std::shared_ptr<View> backgroundView() const { return backgroundView_; }
    void setBackgroundView(const std::shared_ptr<View>& view);

    // ---- Reuse ----
    using CellFactory = std::function<std::shared_ptr<CollectionViewCell>(const std::string& identifier)>;
    using SupplementaryFactory =
        std::function<std::shared_ptr<CollectionReusableView>(const std::string& identifier)>;
    void registerCell(const std::string& identifier, CellFactory factory);
    void registerSupplementaryView(const std::string& kind, const std::string& identifier,
                                   SupplementaryFactory factory);
    // From the pool, or new from the registered factory (a plain cell when none is registered).
    std::shared_ptr<CollectionViewCell> dequeueReusableCellWithReuseIdentifier(const std::string& identifier,
                                                                               IndexPath);
    std::shared_ptr<CollectionReusableView> dequeueReusableSupplementaryViewOfKind(
        const std::string& kind, const std::string& identifier, IndexPath);

    // ---- Data ----
    void reloadData();
    int numberOfSections() const;
    int numberOfItemsInSection(int section) const;
    std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(IndexPath indexPath);
    std::optional<IndexPath> indexPathForCell(const CollectionViewCell& cell) const;
    std::vector<std::shared_ptr<CollectionViewCell>> visibleCells();
    std::vector<IndexPath> indexPathsForVisibleItems();
    std::shared_ptr<CollectionReusableView> supplementaryViewForElementKind(const std::string& kind,
                                                                            IndexPath);
    std::optional<CollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(IndexPath indexPath);
    std::optional<IndexPath> indexPathForItemAtPoint(base::Point point);
    void scrollToItemAtIndexPath(IndexPath indexPath, unsigned scrollPosition, bool animated);

    // ---- Selection ----
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool allows) { allowsSelection_ = allows; }
    bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
    void setAllowsMultipleSelection(bool allows);
    std::vector<IndexPath> indexPathsForSelectedItems() const { return {selected_.begin(), selected_.end()}; }
    // Programmatic selection tells the delegate nothing.
    void selectItemAtIndexPath(std::optional<IndexPath> indexPath, bool animated, unsigned scrollPosition);
    // Whether a change of the view's size also brings the selected item wholly into view, by the least
    // scroll, when the item kept at the edge leaves it out (a strip whose selection marks where the user
    // is). Off by default: other strips keep only the item at their edge.
    bool keepsSelectedItemInView() const { return keepsSelectedItemInView_; }
    void setKeepsSelectedItemInView(bool keeps) { keepsSelectedItemInView_ = keeps; }
    // Whether the view rests at its end (a strip or grid that opens at its newest items, its last): all
    // of it shown, a change of its size keeps its last item in view rather than its first. Off by
    // default.
    bool restsAtItsEnd() const { return restsAtItsEnd_; }
    void setRestsAtItsEnd(bool rests) { restsAtItsEnd_ = rests; }
    void deselectItemAtIndexPath(IndexPath indexPath, bool animated);

    // ---- Batch updates ----
    // Deletions, reloads and move sources name items before the batch; insertions and move
    // destinations name items after it. Inconsistent updates are logged and the view reloads.
    void performBatchUpdates(const std::function<void()>& updates,
                             std::function<void(bool finished)> completion = nullptr);
    void insertSections(const std::vector<int>& sections);
    void deleteSections(const std::vector<int>& sections);
    void reloadSections(const std::vector<int>& sections);
    void moveSection(int section, int newSection);
    void insertItemsAtIndexPaths(const std::vector<IndexPath>& paths);
    void deleteItemsAtIndexPaths(const std::vector<IndexPath>& paths);
    void reloadItemsAtIndexPaths(const std::vector<IndexPath>& paths);
    void moveItemAtIndexPath(IndexPath from, IndexPath to);
    static constexpr double kUpdateAnimationDuration = 0.3;

    // Applies the change details of a fetch result shown in `section` (removed and inserted index
    // sets, moves as (before, after) pairs, changed items after the change): removals, insertions and
    // moves animate in one batch, then the changed items reload. Details without incremental changes
    // reload the view. The data source must already give the fetch result after the change.
    template <typename ChangeDetails>
    void applyChangeDetails(const ChangeDetails& details, int section = 0,
                            std::function<void(bool finished)> completion = nullptr) {
        if (!details.hasIncrementalChanges) {
            reloadData();
            if (completion) completion(true);
            return;
        }
        auto paths = [section](const auto& indexes) {
            std::vector<IndexPath> result;
            for (auto index : indexes) result.push_back({section, static_cast<int>(index)});
            return result;
        };
        std::vector<std::pair<IndexPath, IndexPath>> moves;
        for (auto [from, to] : details.moves)
            moves.push_back({{section, static_cast<int>(from)}, {section, static_cast<int>(to)}});
        applyChanges(paths(details.removedIndexes), paths(details.insertedIndexes), moves,
                     paths(details.changedIndexes), std::move(completion));
    }
    void applyChanges(const std::vector<IndexPath>& removed, const std::vector<IndexPath>& inserted,
                      const std::vector<std::pair<IndexPath, IndexPath>>& moves,
                      const std::vector<IndexPath>& changed, std::function<void(bool finished)> completion);

    // Counters of the tiling work: cells asked of the data source, cells placed in the last layout
    // pass, and prefetch requests.
    struct Statistics {
        long cellsRequested = 0;
        long cellsLaidOutLastPass = 0;
        long itemsPrefetched = 0;
        long prefetchesCancelled = 0;
    };
    const Statistics& statistics() const { return statistics_; }

    void layoutSubviews() override;
    void setBounds(const base::Rect& bounds) override;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

protected:
    base::Point targetContentOffsetForRelease(base::Point proposed, base::Point velocity) override;

private:
    using ElementKey = std::pair<std::string, IndexPath>;  // kind and index path of a view
    void ensureCounts();
    void readCounts();
    void prepareLayoutIfNeeded();
    void tile();
    size_t cellInsertionIndex() const;
    void tileSupplementary(const std::vector<CollectionViewLayoutAttributes>& attributes);
    void updatePrefetching(const base::Rect& visible);
    // The item kept in view through a change of the view's size: the first one shown, kept at the near
    // edge, when the view rested at its start (all of it shown, too, unless it rests at its end), else
    // the last one shown, kept at the far edge.
    struct SizeChangeAnchor {
        IndexPath item;
        bool atStart = false;
        bool horizontal = false;
        bool restsAtEnd = false;  // the view showed its end and rests there: it shows its new end
    };
    std::optional<SizeChangeAnchor> anchorForSizeChange() const;
    void keepAnchorInView(const SizeChangeAnchor& anchor);
    void keepSelectedItemInView();
    std::shared_ptr<CollectionViewCell> makeCell(IndexPath indexPath);
    void recycleCell(const std::shared_ptr<CollectionViewCell>& cell, IndexPath indexPath);
    void recycleSupplementary(const std::shared_ptr<CollectionReusableView>& view, const ElementKey& key,
                              bool decoration);
    void setCellSelected(IndexPath indexPath, bool selected);
    void userSelect(IndexPath indexPath);
    void cancelHighlight();
    void applyUpdates(const BatchUpdates& updates, std::function<void(bool)> completion);

    std::shared_ptr<CollectionViewLayout> layout_;
    std::weak_ptr<CollectionViewDataSource> dataSource_;
    std::weak_ptr<CollectionViewDelegate> collectionDelegate_;
    std::weak_ptr<CollectionViewDataSourcePrefetching> prefetch_;
    bool prefetchingEnabled_ = true;
    std::shared_ptr<View> backgroundView_;

    std::map<std::string, CellFactory> cellFactories_;
    std::map<std::pair<std::string, std::string>, SupplementaryFactory> supplementaryFactories_;
    std::map<std::string, std::vector<std::shared_ptr<CollectionViewCell>>> reusableCells_;
    std::map<std::string, std::vector<std::shared_ptr<CollectionReusableView>>> reusableSupplementary_;

    bool needsReload_ = true;
    std::vector<int> itemCounts_;
    VisibleViews<std::shared_ptr<CollectionViewCell>> visibleCells_;
    std::map<ElementKey, std::shared_ptr<CollectionReusableView>> visibleSupplementary_;
    std::map<ElementKey, std::shared_ptr<CollectionReusableView>> visibleDecorations_;
    std::set<IndexPath> prefetched_;
    base::Point lastOffset_;
    std::optional<SizeChangeAnchor> sizeChangeAnchor_;
    bool sizeChangedSinceLayout_ = false;
    bool keepsSelectedItemInView_ = false;
    bool restsAtItsEnd_ = false;
    // What the last layout pass showed: its insets and offset, and the item it kept in view.
    struct LaidOut {
        base::EdgeInsets inset;
        base::Point offset;
        std::optional<SizeChangeAnchor> anchor;
    };
    std::optional<LaidOut> laidOut_;

    bool allowsSelection_ = true;
    bool allowsMultipleSelection_ = false;
    std::set<IndexPath> selected_;
    std::optional<IndexPath> highlighted_;
    std::weak_ptr<Touch> selectionTouch_;

    int updateAnimations_ = 0;
    BatchUpdateRecorder updates_{
        [this](const BatchUpdates& u, BatchUpdateRecorder::Completion c) { applyUpdates(u, std::move(c)); }};
    Statistics statistics_;
};

}  // namespace ui
