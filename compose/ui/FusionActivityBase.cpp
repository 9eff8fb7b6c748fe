/*
 * Carries a fusion save from its start to the activity's report. beginSave sets saving_, notes the
 * screen and puts up the progress; saveRendered fetches the source's metadata and writes on a
 * worker; finishSave clears the flag, takes the progress down and reports. beginSave has to come
 * first, because finishSave finds the view to clear through savingScreen_. Both that screen and
 * the activity inside the callbacks are held weakly, so a pending save keeps neither alive.
 */
#include "compose/ui/FusionActivityBase.h"

#include "compose/core/FusionLibraryWrite.h"
#include "library/core/ZOVAsset.h"
#include "platform/base/Queue.h"
#include "platform/ui/ProgressHUD.h"

std::size_t FusionActivityBase::imageItemCount(const std::vector<ui::ActivityItem>& items) {
    std::size_t images = 0;
    for (const auto& item : items)
        if (item.placeholder().kind == ui::ActivityItem::Kind::Image) ++images;
    return images;
}

void FusionActivityBase::cancelled() {
    activityDidFinish(false);
    if (cancelHandler) cancelHandler();
}

bool FusionActivityBase::beginSave(ui::ViewController& screen) {
    if (saving_) return false;
    saving_ = true;
    savingScreen_ = screen.shared_from_this();
    ui::ProgressHUD::showHUDAddedTo(screen.view(), false);
    return true;
}

void FusionActivityBase::saveRendered(const ui::Image& image, const std::shared_ptr<ZOVAsset>& source,
                                      const std::optional<std::string>& softwareTag,
                                      std::uint64_t bracketType) {
    std::weak_ptr<FusionActivityBase> weak = std::static_pointer_cast<FusionActivityBase>(shared_from_this());
    // Encoded and written on a worker (a 12-megapixel encode held the main thread half a second); the
    // library's answer comes back on the main queue.
    auto write = [weak, image, softwareTag, bracketType](std::optional<base::Dictionary> metadata) {
        base::Queue::global().async([weak, image, softwareTag, bracketType, metadata] {
            // An activity that has gone by now ends the save here: nothing is written and no
            // handler runs.
            if (!base::lockReleasingOnMain(weak)) return;
            const base::Value saved =
                FusionLibraryWrite::metadataForRenderedImage(metadata, image, softwareTag);
            FusionLibraryWrite::saveFusedImage(image, saved, bracketType,
                                               [weak](std::optional<base::Error> error) {
                                                   if (auto strong = weak.lock()) strong->finishSave(error);
                                               });
        });
    };
    // Without a source asset the same writer runs at once with no metadata.
    if (source)
        source->getMetadata(write);
    else
        write(std::nullopt);
}

void FusionActivityBase::finishSave(std::optional<base::Error> error) {
    saving_ = false;
    // Stored before the two reports below, so a handler that reads activityError() gets this
    // save's result, and a success clears an earlier failure.
    error_ = error;
    if (auto screen = savingScreen_.lock()) ui::ProgressHUD::hideHUDForView(screen->view(), false);
    activityDidFinish(!error);
    if (completionHandler) completionHandler();
}
