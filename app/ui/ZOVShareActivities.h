// The application's own share-sheet activities: "Open in App", "Save a Copy" and "Export". Each hands
// the work back to its delegate (the editor) through one operation, and is offered only when a delegate
// is set and at least one item is an image.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Activity.h"

class ZOVOpenInAppActivity;
class ZOVSaveActivity;
class ZOVExportActivity;

class ZOVOpenInAppActivityDelegate {
public:
    virtual ~ZOVOpenInAppActivityDelegate() = default;
    virtual void performSendToAppForActivity(ZOVOpenInAppActivity& activity) = 0;
};

class ZOVSaveActivityDelegate {
public:
    virtual ~ZOVSaveActivityDelegate() = default;
    virtual void performSaveForActivity(ZOVSaveActivity& activity) = 0;
};

class ZOVExportActivityDelegate {
public:
    virtual ~ZOVExportActivityDelegate() = default;
    virtual void performExportForActivity(ZOVExportActivity& activity) = 0;
};

// The shape the three share: a type, a title, an image and one delegate operation. The activity does
// not finish itself: its delegate reports it finished and then does the work.
template <typename Self, typename Delegate>
class ZOVDelegatingActivity : public ui::Activity {
public:
    std::weak_ptr<Delegate> delegate;

    ui::ActivityType activityType() const override { return Self::activityTypeString(); }
    std::string activityTitle() const override;
    ui::Image activityImage() const override;
    bool canPerformWithActivityItems(const std::vector<ui::ActivityItem>& items) const override;
    void prepareWithActivityItems(const std::vector<ui::ActivityItem>&) override {}
    void performActivity() override;
};

class ZOVOpenInAppActivity : public ZOVDelegatingActivity<ZOVOpenInAppActivity, ZOVOpenInAppActivityDelegate> {
public:
    static ui::ActivityType activityTypeString() { return "com.vund.pixqua.activity.openInApp"; }
    static constexpr const char* kTitle = "Open in App";
    static constexpr const char* kImageName = "OpenInAppActivity";
    static void tell(ZOVOpenInAppActivityDelegate& delegate, ZOVOpenInAppActivity& self) {
        delegate.performSendToAppForActivity(self);
    }
};

class ZOVSaveActivity : public ZOVDelegatingActivity<ZOVSaveActivity, ZOVSaveActivityDelegate> {
public:
    static ui::ActivityType activityTypeString() { return "com.vund.pixqua.activity.saveToCameraRoll"; }
    static constexpr const char* kTitle = "Save a Copy";
    static constexpr const char* kImageName = "SaveActivity";
    static void tell(ZOVSaveActivityDelegate& delegate, ZOVSaveActivity& self) { delegate.performSaveForActivity(self); }
};

class ZOVExportActivity : public ZOVDelegatingActivity<ZOVExportActivity, ZOVExportActivityDelegate> {
public:
    static ui::ActivityType activityTypeString() { return "com.vund.pixqua.activity.export"; }
    static constexpr const char* kTitle = "Export";
    static constexpr const char* kImageName = "ExportActivity";
    static void tell(ZOVExportActivityDelegate& delegate, ZOVExportActivity& self) {
        delegate.performExportForActivity(self);
    }
};
