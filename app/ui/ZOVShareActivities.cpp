/*
 * Holds the behaviour the share activities have in common: Self supplies the texts and the
 * delegate call, Delegate the type that receives it.
 */
#include "app/ui/ZOVShareActivities.h"

#include <algorithm>

#include "platform/base/Localized.h"

template <typename Self, typename Delegate>
std::string ZOVDelegatingActivity<Self, Delegate>::activityTitle() const {
    return base::localized(Self::kTitle);
}

template <typename Self, typename Delegate>
ui::Image ZOVDelegatingActivity<Self, Delegate>::activityImage() const {
    return ui::Image::named(Self::kImageName);
}

template <typename Self, typename Delegate>
bool ZOVDelegatingActivity<Self, Delegate>::canPerformWithActivityItems(
    const std::vector<ui::ActivityItem>& items) const {
    // An empty item list is refused too, since any_of finds nothing in it.
    if (delegate.expired()) return false;
    return std::any_of(items.begin(), items.end(),
                       [](const ui::ActivityItem& item) { return item.kind == ui::ActivityItem::Kind::Image; });
}

template <typename Self, typename Delegate>
void ZOVDelegatingActivity<Self, Delegate>::performActivity() {
    // The lock keeps the delegate alive during the call; one that has since gone is skipped.
    if (auto target = delegate.lock()) Self::tell(*target, static_cast<Self&>(*this));
}

// The template's bodies are visible only here, so a new activity needs its own instantiation to
// link.
template class ZOVDelegatingActivity<ZOVOpenInAppActivity, ZOVOpenInAppActivityDelegate>;
template class ZOVDelegatingActivity<ZOVSaveActivity, ZOVSaveActivityDelegate>;
template class ZOVDelegatingActivity<ZOVExportActivity, ZOVExportActivityDelegate>;
