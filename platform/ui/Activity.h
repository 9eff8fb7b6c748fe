// ui::Activity and ui::ActivityItem: what a share sheet shares (text, images, files, links, or a
// provider that makes the item when an activity is chosen) and the activities it offers for them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/ui/Image.h"

namespace ui {

using ActivityType = std::string;

// The desktop's own activities.
namespace ActivityTypes {
inline constexpr const char* CopyToPasteboard = "ui.activity.CopyToPasteboard";
inline constexpr const char* SaveToFiles = "ui.activity.SaveToFiles";
inline constexpr const char* OpenWith = "ui.activity.OpenWith";
}  // namespace ActivityTypes

class ActivityItemProvider;

struct ActivityItem {
    enum class Kind { None, Text, Image, File, URL, Provider };
    Kind kind = Kind::None;
    std::string text;  // the text, the file's absolute path, or the link
    Image image;       // an image item's; a file item's picture where its maker gives it (for Copy)
    std::shared_ptr<ActivityItemProvider> provider;

    static ActivityItem withText(std::string text) { return {Kind::Text, std::move(text), {}, nullptr}; }
    static ActivityItem withImage(Image image) { return {Kind::Image, {}, std::move(image), nullptr}; }
    static ActivityItem withFile(std::string path) { return {Kind::File, std::move(path), {}, nullptr}; }
    static ActivityItem withURL(std::string url) { return {Kind::URL, std::move(url), {}, nullptr}; }
    static ActivityItem withProvider(std::shared_ptr<ActivityItemProvider> provider) {
        return {Kind::Provider, {}, {}, std::move(provider)};
    }
    // What the item stands as before an activity is chosen: a provider's placeholder, else itself.
    ActivityItem placeholder() const;
};

// Makes an item only when an activity is chosen (writing a file, for example).
class ActivityItemProvider {
public:
    // The placeholder tells the share sheet what kind of item will come.
    explicit ActivityItemProvider(ActivityItem placeholder);
    virtual ~ActivityItemProvider() = default;
    const ActivityItem& placeholderItem() const { return placeholder_; }
    // The item for the chosen activity. Runs on a background queue and may block; a None item
    // hands over nothing.
    virtual ActivityItem item() = 0;
    // The chosen activity, while item() runs.
    const ActivityType& activityType() const { return activityType_; }
    // A small picture of what will be shared, for the sheet's preview square when the placeholder is
    // none. Runs on a background queue and may block; empty: no picture.
    virtual Image previewImage() { return {}; }

private:
    friend class ActivityViewController;
    ActivityItem placeholder_;
    ActivityType activityType_;
};

enum class ActivityCategory { Action, Share };

// One entry of the share sheet.
class Activity : public std::enable_shared_from_this<Activity> {
public:
    virtual ~Activity() = default;
    virtual ActivityType activityType() const = 0;
    virtual std::string activityTitle() const = 0;
    virtual Image activityImage() const { return {}; }
    virtual ActivityCategory activityCategory() const { return ActivityCategory::Action; }
    // Asked with the placeholders of the items, before the sheet shows.
    virtual bool canPerformWithActivityItems(const std::vector<ActivityItem>& items) const = 0;
    // Given the items made for this activity, just before performActivity.
    virtual void prepareWithActivityItems(const std::vector<ActivityItem>& /*items*/) {}
    // Does the work; the activity (or whoever it hands the work to) calls activityDidFinish.
    virtual void performActivity() { activityDidFinish(false); }
    // Ends the activity; only the first call counts.
    void activityDidFinish(bool completed);
    // Why the activity failed, for the share sheet's completion.
    virtual std::optional<base::Error> activityError() const { return std::nullopt; }

private:
    friend class ActivityViewController;
    std::function<void(bool)> finish_;
};

}  // namespace ui
