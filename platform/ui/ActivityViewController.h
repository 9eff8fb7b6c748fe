// ui::ActivityViewController: the share sheet. It lists the application's activities and the
// desktop's ("Copy", "Save to Files…", "Open With…") that can work with the items, makes the items
// of item providers on a background queue once an activity is chosen, runs the activity and reports
// the activity and whether it completed exactly once.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Activity.h"
#include "platform/ui/ViewController.h"

namespace ui {

class ImageView;

class ActivityViewController : public ViewController {
public:
    // activityType is empty when the sheet was closed without choosing.
    using CompletionHandler = std::function<void(const ActivityType& activityType, bool completed,
                                                 const std::optional<base::Error>& error)>;

    explicit ActivityViewController(std::vector<ActivityItem> items,
                                    std::vector<std::shared_ptr<Activity>> applicationActivities = {});

    const std::vector<ActivityItem>& activityItems() const { return items_; }
    std::vector<ActivityType> excludedActivityTypes;
    CompletionHandler completionWithItemsHandler;

    // The activities offered, in the order shown: the application's, then the desktop's; excluded
    // ones and those that cannot work with the items are left out.
    std::vector<std::shared_ptr<Activity>> availableActivities() const;
    // What a tap on an activity's row does: the sheet goes away, the items are made and the
    // activity runs. False when the activity is not offered or one already runs. An activity that
    // fails with an error has it told in an alert over the screen that presented the sheet.
    bool chooseActivity(const ActivityType& type);
    // What the close button does: the sheet goes away and no activity is reported.
    void cancel();
    bool isFinished() const { return finished_; }
    // The picture in the preview square: the first image among the items' placeholders, else the
    // first provider's preview picture once it is made (on a background queue; empty until then).
    Image previewImage() const;

    void loadView() override;
    void viewDidLayoutSubviews() override;
    void viewDidDisappear(bool animated) override;

private:
    void run(const std::shared_ptr<Activity>& activity);
    void finish(const ActivityType& type, bool completed, const std::optional<base::Error>& error);
    std::string summary() const;

    std::vector<ActivityItem> items_;
    std::vector<std::shared_ptr<Activity>> applicationActivities_;
    std::vector<std::shared_ptr<Activity>> desktopActivities_;
    std::shared_ptr<Activity> running_;
    bool finished_ = false;
    // Keeps the sheet alive from the choice until the activity reports its end.
    std::shared_ptr<ActivityViewController> keepAlive_;
    // The screen that presented the sheet: an activity's failure is told in an alert over it.
    std::weak_ptr<ViewController> presenter_;
    void showFailure(const std::string& activityTitle, const base::Error& error);
    void loadProviderPreview();
    std::shared_ptr<View> card_, dimming_;
    std::shared_ptr<ImageView> preview_;
    std::vector<std::shared_ptr<View>> rows_;
};

}  // namespace ui
