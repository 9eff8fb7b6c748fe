// The desktop's own share-sheet activities: "Copy" (to the clipboard), "Save to Files…" (a save
// dialog, the file written under a temporary name and renamed) and "Open With…" (the desktop's
// handler, started with an argument vector once for each item).
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/base/Value.h"
#include "platform/ui/Activity.h"
#include "platform/ui/DesktopLauncher.h"

namespace ui {

// Shared by the desktop activities: keeps the items given to prepare and the error of a failure.
class DesktopActivity : public Activity {
public:
    void prepareWithActivityItems(const std::vector<ActivityItem>& items) override { items_ = items; }
    std::optional<base::Error> activityError() const override { return error_; }

protected:
    void fail(base::Error error);
    std::vector<ActivityItem> items_;
    std::optional<base::Error> error_;
};

class CopyActivity : public DesktopActivity {
public:
    ActivityType activityType() const override { return ActivityTypes::CopyToPasteboard; }
    std::string activityTitle() const override;
    Image activityImage() const override;
    bool canPerformWithActivityItems(const std::vector<ActivityItem>& items) const override;
    void performActivity() override;
};

class SaveToFilesActivity : public DesktopActivity {
public:
    ActivityType activityType() const override { return ActivityTypes::SaveToFiles; }
    std::string activityTitle() const override;
    Image activityImage() const override;
    bool canPerformWithActivityItems(const std::vector<ActivityItem>& items) const override;
    void performActivity() override;
};

class OpenWithActivity : public DesktopActivity {
public:
    ActivityType activityType() const override { return ActivityTypes::OpenWith; }
    std::string activityTitle() const override;
    Image activityImage() const override;
    bool canPerformWithActivityItems(const std::vector<ActivityItem>& items) const override;
    void performActivity() override;

private:
    // Once every opener started has ended: the first failure is told (an opener that did not start, or
    // one that ended failing, with what it said); else it finished when it opened anything.
    void finishOpening();
    void openerEnded(const DesktopLauncher::Ending& ending);
    std::size_t runningOpeners_ = 0;
    bool openedAny_ = false;
    std::optional<base::Error> failure_;
};

// The desktop's activities, in the order the share sheet lists them.
std::vector<std::shared_ptr<Activity>> makeDesktopActivities();

// The bytes a savable item (text, image, nothing else) is written as, and the name it is offered
// under.
std::optional<base::Data> encodedItem(const ActivityItem& item);
std::string suggestedFileName(const ActivityItem& item);

}  // namespace ui
