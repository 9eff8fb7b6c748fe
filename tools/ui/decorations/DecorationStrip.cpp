/*
 * Builds and drives the horizontal strip that browses packs and their items, and edits the
 * navigation bar's item stack for the pack level. Both ways of refilling the strip reload it
 * first, then lay it out and centre it, and only then scroll or select, because the later steps
 * depend on the new contents. Nothing is stored between calls: the caller owns the strip, the bar
 * and the returned timer.
 */
#include "tools/ui/decorations/DecorationStrip.h"

#include <algorithm>

#include "app/ui/ViewUtilities.h"
#include "decorations/ui/ZOVDecorationStripCell.h"
#include "platform/base/Localized.h"
#include "platform/ui/CollectionViewLayout.h"

namespace DecorationStrip {

namespace {
constexpr double kItemSpacing = 4;
constexpr double kStripFade = 0.3;
}  // namespace

std::shared_ptr<ui::CollectionView> makeStrip(const base::Rect& frame) {
    auto layout = std::make_shared<ui::CollectionViewFlowLayout>();
    layout->setScrollDirection(ui::CollectionViewScrollDirection::Horizontal);
    layout->setItemSize(ZOVDecorationStripCell::kItemSize);
    layout->setMinimumLineSpacing(kItemSpacing);
    layout->setMinimumInteritemSpacing(kItemSpacing);
    auto strip = std::make_shared<ui::CollectionView>(frame, layout);
    strip->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    strip->setBackgroundColor(ui::Color(0, 0, 0, 0));
    return strip;
}

void centreItems(ui::CollectionView& strip) {
    // The content size is only current after layout, so a reload just before this call has to be
    // laid out before it is measured.
    strip.layoutIfNeeded();
    // For a width of 375 and 200 of content the inset is 87.5; for 500 of content the half
    // difference is -62.5, which becomes 0 so that a long strip starts at its edge.
    const float inset =
        std::max(static_cast<float>((strip.bounds().size.width - strip.contentSize().width) * 0.5f), 0.0f);
    strip.setContentInset({0, inset, 0, inset});
    // Items that fit the width have one place only, centred: the strip stands there at once, whatever
    // width it was laid out for before (a tool opened straight into a large window).
    if (inset > 0) strip.setContentOffset({-double(inset), strip.contentOffset().y});
}

void showPackItems(ui::CollectionView& strip) {
    strip.reloadData();
    centreItems(strip);
    // An empty pack has no item 0 to scroll to.
    if (strip.numberOfSections() > 0 && strip.numberOfItemsInSection(0) > 0)
        strip.scrollToItemAtIndexPath({0, 0}, ui::CollectionViewScrollPosition::Left, false);
    ViewUtil::fadeAnimationWithDuration(strip, kStripFade);
}

base::AfterHandle showPacks(ui::CollectionView& strip, std::optional<int> formerPack) {
    strip.reloadData();
    centreItems(strip);
    if (!formerPack) return {};
    // The index is used as given, so it must lie within the packs that the data source reports at
    // the reload above.
    const ui::IndexPath item{0, *formerPack};
    strip.selectItemAtIndexPath(item, false, ui::CollectionViewScrollPosition::CenteredHorizontally);
    ViewUtil::fadeAnimationWithDuration(strip, kStripFade);
    // The timer holds the strip weakly, so a strip that goes away during the fade is not kept
    // alive just to be deselected.
    std::weak_ptr<ui::View> weak = strip.shared_from_this();
    return base::Queue::main().after(kStripFade, [weak, item] {
        if (auto view = std::static_pointer_cast<ui::CollectionView>(weak.lock()))
            view->deselectItemAtIndexPath(item, true);
    });
}

std::shared_ptr<ui::NavigationItem> makePackItem(std::function<void()> back,
                                                 const std::shared_ptr<ui::BarButtonItem>& apply) {
    auto item = std::make_shared<ui::NavigationItem>("");
    item->setLeftBarButtonItem(ui::BarButtonItem::withTitle(base::localized("< Back"),
                                                            ui::BarButtonItemStyle::Plain,
                                                            [back = std::move(back)](ui::BarButtonItem&) {
                                                                if (back) back();
                                                            }));
    item->setRightBarButtonItem(apply);
    return item;
}

void push(ui::NavigationBar* bar, const std::shared_ptr<ui::NavigationItem>& item, bool animated) {
    if (!bar) return;
    auto items = bar->items();
    items.push_back(item);
    bar->setItems(std::move(items), animated);
}

void popIfTop(ui::NavigationBar* bar, const std::shared_ptr<ui::NavigationItem>& item, bool animated) {
    // Does nothing when another item is on top, so a caller may ask for the pop without knowing
    // whether its item was pushed.
    if (!bar || bar->topItem() != item) return;
    auto items = bar->items();
    items.pop_back();
    bar->setItems(std::move(items), animated);
}

}  // namespace DecorationStrip
