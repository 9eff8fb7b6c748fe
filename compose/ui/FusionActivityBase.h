// FusionActivityBase: what the HDR and flash fusion activities share: the share-sheet's action
// category, their handlers, the cancel, and the save's last steps (the source's metadata made upright,
// the new library item, the progress and the report).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/ui/ZOVBrowserRoutes.h"
#include "platform/base/Error.h"
#include "platform/ui/Activity.h"
#include "platform/ui/Image.h"
#include "platform/ui/ViewController.h"

class ZOVAsset;

class FusionActivityBase : public ui::Activity, public ZOVFusionActivity {
public:
    static constexpr double kSaveDelay = 0.01;

    static ui::ActivityCategory activityCategoryOfClass() { return ui::ActivityCategory::Action; }
    ui::ActivityCategory activityCategory() const override { return ui::ActivityCategory::Action; }
    // Why the last save failed (none after a success).
    std::optional<base::Error> activityError() const override { return error_; }
    void setCancelHandler(std::function<void()> handler) { cancelHandler = std::move(handler); }
    void setCompletionHandler(std::function<void()> handler) { completionHandler = std::move(handler); }

protected:
    static std::size_t imageItemCount(const std::vector<ui::ActivityItem>& items);
    // Reports the activity as not done and runs the cancel handler.
    void cancelled();
    // Shows the progress over the screen; false while a save is already running.
    bool beginSave(ui::ViewController& screen);
    // Writes the rendered image as a new item with `source`'s metadata made upright (and the software
    // tag, when given), marked with the bracket type; then finishes the save.
    void saveRendered(const ui::Image& image, const std::shared_ptr<ZOVAsset>& source,
                      const std::optional<std::string>& softwareTag, std::uint64_t bracketType);
    // Hides the progress, reports the result and runs the completion handler.
    void finishSave(std::optional<base::Error> error);

private:
    std::weak_ptr<ui::ViewController> savingScreen_;
    bool saving_ = false;
    std::optional<base::Error> error_;
};
