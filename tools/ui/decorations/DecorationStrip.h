// What the frame and stickers tools share: their horizontal strip of packs and items, centred when it does
// not fill its width, and the pack-level navigation item they push over the tool's own.
#pragma once

#include <memory>
#include <optional>

#include "platform/base/Queue.h"

#include "platform/ui/CollectionView.h"
#include "platform/ui/NavigationBar.h"

namespace DecorationStrip {

// A horizontal strip of strip cells with clear ground, resizing with its superview's width.
std::shared_ptr<ui::CollectionView> makeStrip(const base::Rect& frame);
// Lays the strip out and sets its left and right insets to max((width - content width) / 2, 0) in single
// precision, top and bottom to 0; items that fit stand centred at once.
void centreItems(ui::CollectionView& strip);
// A navigation item for a pack: no title yet, "< Back" on the left running `back`, `apply` on the right.
std::shared_ptr<ui::NavigationItem> makePackItem(std::function<void()> back,
                                                 const std::shared_ptr<ui::BarButtonItem>& apply);
// The strip reloaded with a pack's items: centred, at its start, faded in.
void showPackItems(ui::CollectionView& strip);
// The strip reloaded with the packs: the former pack's item selected and centred, faded in, and deselected
// (animated) once the fade is over. The returned timer is the deselection's (none without a former pack).
base::AfterHandle showPacks(ui::CollectionView& strip, std::optional<int> formerPack);

void push(ui::NavigationBar* bar, const std::shared_ptr<ui::NavigationItem>& item, bool animated);
// Pops `item` when it is the bar's top item.
void popIfTop(ui::NavigationBar* bar, const std::shared_ptr<ui::NavigationItem>& item, bool animated);

}  // namespace DecorationStrip
