/*
 * Forwards the share sheet's request to a weakly held delegate and owns a replaceable folder
 * object for the files.
 */
#include "editor/ui/ZOVEditActivityItemProvider.h"

ZOVEditActivityItemProvider::ZOVEditActivityItemProvider(const ui::Image& placeholder)
    : ui::ActivityItemProvider(ui::ActivityItem::withImage(placeholder)),
      shareFiles_(std::make_shared<ZOVShareFiles>()) {}

ui::ActivityItem ZOVEditActivityItemProvider::item() {
    // The locked pointer keeps the delegate alive during the call; an expired one yields an empty
    // item.
    auto delegate = activityItemProviderDelegate.lock();
    return delegate ? delegate->itemForActivityItemProvider(*this) : ui::ActivityItem{};
}

std::shared_ptr<ZOVShareFiles> ZOVEditActivityItemProvider::takeShareFiles() {
    auto taken = std::move(shareFiles_);
    // The move left the pointer null, and shareFiles() dereferences it unchecked.
    shareFiles_ = std::make_shared<ZOVShareFiles>();
    return taken;
}
