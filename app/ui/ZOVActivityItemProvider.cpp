/*
 * Gives a share sheet a library asset as a file written on demand. item() starts the write on a
 * global queue, blocks until the callback signals or the time runs out, then records the error or
 * the new path under the mutex. The provider looks after one exported file at a time: a different
 * new path releases the former file and the destructor releases the last, except for a file handed
 * over for opening elsewhere. The collage, mixer and fusion activities return before any write.
 */
#include "app/ui/ZOVActivityItemProvider.h"

#include <mutex>

#include "library/core/ZOVAsset.h"
#include "platform/base/Log.h"
#include "platform/base/Queue.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/RawFilter.h"
#include "platform/imageio/UIImageBridge.h"

namespace {

// The picture of a written file, upright and at full size, through the image I/O layer's decoding; null
// for a file that holds none (a video).
ui::Image pictureOfFile(const std::string& path) {
    auto source = imageio::ImageSource::createWithURL(path);
    if (!source) return {};
    // The first option decodes the image itself rather than a small thumbnail embedded in the
    // file; the second applies the stored orientation.
    base::Dictionary options{{imageio::keys::SourceCreateThumbnailFromImageAlways, true},
                             {imageio::keys::SourceCreateThumbnailWithTransform, true},
                             {imageio::keys::SourceThumbnailMaxPixelSize, 0}};
    auto bitmap = (*source)->thumbnailAtIndex(0, base::Value(options));
    if (!bitmap || bitmap->empty()) return {};
    return imageio::uiImageFromBitmap(*bitmap);
}

}  // namespace

std::shared_ptr<ZOVActivityItemProvider> ZOVActivityItemProvider::activityItemProviderForAsset(
    std::shared_ptr<ZOVAsset> asset) {
    return std::make_shared<ZOVActivityItemProvider>(std::move(asset));
}

ZOVActivityItemProvider::ZOVActivityItemProvider(std::shared_ptr<ZOVAsset> asset)
    : ui::ActivityItemProvider(ui::ActivityItem::withImage(ui::Image())), asset_(std::move(asset)) {}

ui::Image ZOVActivityItemProvider::previewImage() {
    constexpr double kPreviewPixels = 156;  // the 52-point square at three pixels a point
    // Only the sheet shows it: a RAW's develop for it stops at the exit.
    imageio::RawFilter::Reader reader([] { return false; });
    return asset_ ? asset_->thumbnailAtSize({kPreviewPixels, kPreviewPixels}, true) : ui::Image();
}

ZOVActivityItemProvider::~ZOVActivityItemProvider() {
    // The export folder goes with the provider, unless a desktop application was handed the file and
    // may still be reading it.
    if (!exportedFile_.empty() && !keepExportedFile_) ZOVAsset::finishedWithExportedFile(exportedFile_);
}

std::optional<base::Error> ZOVActivityItemProvider::lastError() const {
    std::lock_guard lock(mutex_);
    return lastError_;
}

ui::ActivityItem ZOVActivityItemProvider::item() {
    const ui::ActivityType& type = activityType();
    if (type == kCollageActivityType || type == kFlashMixerActivityType || type == kHDRFusionActivityType)
        return ui::ActivityItem::withImage(ui::Image());
    if (!asset_) return {};

    struct Outcome {
        std::mutex mutex;
        std::optional<std::string> path;
        std::optional<base::Error> error;
    };
    // Shared with the callback because item() may return on a timeout while the write still runs,
    // and the callback then needs somewhere valid to store its result. The semaphore is captured
    // by value for the same reason.
    auto outcome = std::make_shared<Outcome>();
    base::Semaphore written;
    auto asset = asset_;
    base::Queue::global().async([asset, outcome, written]() mutable {
        asset->writeAssetDataToFile(std::nullopt, nullptr,
                                    [outcome, written](std::optional<std::string> path,
                                                       std::optional<base::Error> error) mutable {
                                        {
                                            std::lock_guard lock(outcome->mutex);
                                            outcome->path = std::move(path);
                                            outcome->error = std::move(error);
                                        }
                                        // Signalled after the results are stored and the lock is
                                        // released, so the woken thread finds them ready.
                                        written.signal();
                                    });
    });
    std::optional<base::Error> failure;
    std::optional<std::string> path;
    if (!written.wait(kWriteTimeout)) {
        failure = base::Error{"Pixqua", 0, "The item's file was not written in time."};
    } else {
        std::lock_guard lock(outcome->mutex);
        path = outcome->path;
        failure = outcome->error;
        // Having neither a path nor an error counts as a failure too, which is what makes *path
        // valid after the failure return below.
        if (!failure && !path) failure = base::Error{"Pixqua", 0, "The item has no file to share."};
    }
    std::lock_guard lock(mutex_);
    lastError_ = failure;
    if (failure) {
        base::log("ZOVActivityItemProvider: nothing to hand over: " + failure->localizedDescription);
        // A write may report an error and still give a path; that file is released here because it
        // is not handed over.
        if (path) ZOVAsset::finishedWithExportedFile(*path);
        return {};
    }
    // An equal path is the file about to be handed over, so it must not be released.
    if (!exportedFile_.empty() && exportedFile_ != *path && !keepExportedFile_)
        ZOVAsset::finishedWithExportedFile(exportedFile_);
    exportedFile_ = *path;
    // Set after the release above, which needs the flag as it stood for the former file.
    keepExportedFile_ = type == ui::ActivityTypes::OpenWith;
    auto item = ui::ActivityItem::withFile(*path);
    // The clipboard takes the picture itself; the file goes with the share.
    if (type == ui::ActivityTypes::CopyToPasteboard) item.image = pictureOfFile(*path);
    return item;
}
