// ZOVEditActivityItemProvider: the edited photo in the editor's share sheet. Its placeholder is a small
// rendering of the photo; once an activity is chosen it asks its delegate (the editor) for the item, on
// the share sheet's worker thread. The files written for the share live in the provider's share folder
// and go with it, unless they are handed on.
#pragma once

#include <memory>

#include "editor/core/ZOVShareFiles.h"
#include "platform/ui/Activity.h"

class ZOVEditActivityItemProvider;

class ZOVEditActivityItemProviderDelegate {
public:
    virtual ~ZOVEditActivityItemProviderDelegate() = default;
    // The item for the provider's chosen activity: a file, an image, or nothing. Runs on the share
    // sheet's worker thread and may block.
    virtual ui::ActivityItem itemForActivityItemProvider(ZOVEditActivityItemProvider& provider) = 0;
};

class ZOVEditActivityItemProvider : public ui::ActivityItemProvider {
public:
    explicit ZOVEditActivityItemProvider(const ui::Image& placeholder);

    std::weak_ptr<ZOVEditActivityItemProviderDelegate> activityItemProviderDelegate;

    ui::ActivityItem item() override;

    // The folder of this share's files.
    ZOVShareFiles& shareFiles() { return *shareFiles_; }
    // Hands the share's files to the caller (who decides when they go); the provider starts a new folder.
    std::shared_ptr<ZOVShareFiles> takeShareFiles();

private:
    std::shared_ptr<ZOVShareFiles> shareFiles_;
};
