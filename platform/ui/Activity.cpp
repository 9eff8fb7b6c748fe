/*
 * Resolves an item to its placeholder and ends an activity through a one-time handler.
 */
#include "platform/ui/Activity.h"

#include <utility>

namespace ui {

ActivityItem ActivityItem::placeholder() const {
    if (kind == Kind::Provider && provider) return provider->placeholderItem();
    return *this;
}

ActivityItemProvider::ActivityItemProvider(ActivityItem placeholder) : placeholder_(std::move(placeholder)) {
    // A provider's placeholder is a plain item.
    if (placeholder_.kind == ActivityItem::Kind::Provider) placeholder_ = {};
}

void Activity::activityDidFinish(bool completed) {
    // Emptied before the call, so a repeated or nested finish does nothing.
    if (auto finish = std::exchange(finish_, nullptr)) finish(completed);
}

}  // namespace ui
