#include "tools/ui/decorations/DecorationStrip.h"

#include <algorithm>

#include "decorations/ui/ZOVDecorationStripCell.h"
#include "platform/base/Localized.h"
#include "platform/ui/CollectionViewLayout.h"

namespace DecorationStrip {

namespace {
constexpr double kItemSpacing = 4;
}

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
    strip.layoutIfNeeded();
    const float inset =
        std::max(static_cast<float>((strip.bounds().size.width - strip.contentSize().width) * 0.5f), 0.0f);
    strip.setContentInset({0, inset, 0, inset});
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
    if (!bar || bar->topItem() != item) return;
    auto items = bar->items();
    items.pop_back();
    bar->setItems(std::move(items), animated);
}

}  // namespace DecorationStrip
