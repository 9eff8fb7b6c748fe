// ZOVAsset's live-photo operations: make the item a still in place (an edit, undone by revert), save its
// still as a new item, save its paired video as a new item.
#include <filesystem>

#include "library/core/UIImageSave.h"
#include "library/core/ZOVAsset.h"
#include "platform/base/Paths.h"
#include "platform/imageio/Bitmap.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/media/Movie.h"
#include "platform/photos/ImageManager.h"
#include "platform/photos/PhotoLibrary.h"

namespace fs = std::filesystem;

namespace {

// These three strings form the adjustment data stored with the in-place edit. They persist in the
// library with each edited item, so a changed value would make new edits differ from those already
// saved.
constexpr const char* kRemoveVideoFormatIdentifier = "Pixqua(RemoveVideo)";
constexpr const char* kRemoveVideoFormatVersion = "1.0";
constexpr const char* kRemoveVideoData = "RemoveVideo";

// False for a null item, for an item that has no library and for one without the live bit, so a
// caller that gets true may dereference both the item and its library at that moment.
bool isLivePhoto(const photos::AssetPtr& item) {
    return item && item->library() && (item->mediaSubtypes() & photos::kMediaSubtypePhotoLive);
}

// Writes the input's full-size image upright (its orientation baked into the pixels, orientation 1 in
// the top-level and TIFF properties) as a JPEG at `path`. False when it cannot be read or written.
bool writeUprightStill(const photos::ContentEditingInput& input, const std::string& path) {
    // Only the image at index 0 is read, and missing pixels or missing properties end the work
    // before anything is written to the path.
    auto source = imageio::ImageSource::createWithURL(input.fullSizeImageURL);
    if (!source) return false;
    auto stored = (*source)->imageAtIndex(0);
    auto properties = (*source)->propertiesAtIndex(0);
    if (!stored || !properties) return false;
    base::Value metadata = *properties;
    // The orientation must be read before the next line overwrites it; a missing value counts as
    // 1, already upright. A 4032 x 3024 image with orientation 6 comes out as 3024 x 4032 pixels
    // tagged 1.
    auto upright = imageio::applyOrientation(*stored, int(metadata[imageio::keys::Orientation].toInt(1)));
    metadata[imageio::keys::Orientation] = std::int64_t(1);
    // The TIFF dictionary holds a second copy of the orientation. Left at 6 beside upright pixels,
    // it would make a reader that uses it turn the picture again. An image without that dictionary
    // gets none.
    if (auto* tiff = metadata[imageio::keys::TIFFDictionary].dictionaryValue())
        (*tiff)[imageio::keys::Orientation] = std::int64_t(1);
    return UIImageSave::saveJPEGToURLFilePath(upright, path, 0.9, metadata);
}

// Requests an editing input that ignores every adjustment data and writes the upright still into a
// new output; `next` gets the output, or none (then the completion has been told (NO, none)).
void makeUprightStill(const photos::AssetPtr& item, ZOVAsset::EditingProgress progress,
                      ZOVAsset::ResultCompletion completion,
                      std::function<void(std::shared_ptr<photos::ContentEditingOutput>)> next) {
    photos::ContentEditingInputRequestOptions options;
    options.networkAccessAllowed = true;
    // Refusing all adjustment data means no earlier edit is resumed; by PhotoKit's convention the
    // input then carries the picture as currently rendered, so the still includes the edits made
    // so far.
    options.canHandleAdjustmentData = [](const photos::AdjustmentData&) { return false; };
    options.progressHandler = std::move(progress);
    // The item and its library are dereferenced without a test, so callers must have passed
    // isLivePhoto first.
    item->library()->requestContentEditingInput(
        *item, std::move(options),
        [completion, next](photos::ContentEditingInputPtr input, const base::Dictionary&) {
            // From here on exactly one party reports the outcome: this callback on a failure, or
            // `next`, which takes over the duty to call the completion once it has the output.
            if (!input) {
                if (completion) completion(false, std::nullopt);
                return;
            }
            // The output supplies the path that the JPEG has to be written to, and it is shared
            // because the change block that `next` queues still needs it after this callback has
            // returned.
            auto output = std::make_shared<photos::ContentEditingOutput>(*input);
            if (!writeUprightStill(*input, output->renderedContentURL())) {
                if (completion) completion(false, std::nullopt);
                return;
            }
            next(output);
        });
}

}  // namespace

void ZOVAsset::removeVideoFromLivePhotoWithCompletionHandler(ResultCompletion completion,
                                                             EditingProgress progressHandler) {
    auto item = phAsset();
    if (!isLivePhoto(item)) {
        if (completion) completion(false, std::nullopt);
        return;
    }
    // The completion is copied, not moved, into both places: makeUprightStill calls it when the
    // still cannot be made, the lambda when it can.
    makeUprightStill(item, std::move(progressHandler), completion,
                     [item, completion](std::shared_ptr<photos::ContentEditingOutput> output) {
                         // The library is asked for again because the editing input arrives later,
                         // and the check made at the start says nothing about whether the item
                         // still has one.
                         auto library = item->library();
                         if (!library) {
                             if (completion) completion(false, std::nullopt);
                             return;
                         }
                         // The payload is the 11 characters of the word, without a terminating
                         // zero.
                         std::string text = kRemoveVideoData;
                         // The adjustment data has to be on the output before the change block
                         // hands it over, so that the rendered picture and the record of what was
                         // done to it are stored as one edit.
                         output->setAdjustmentData({kRemoveVideoFormatIdentifier, kRemoveVideoFormatVersion,
                                                    base::Data(text.begin(), text.end())});
                         library->performChanges(
                             [item, output](photos::Changes& changes) {
                                 changes.changeRequestForAsset(*item).setContentEditingOutput(output);
                                 // Nothing here deletes the rendered JPEG; it is registered with
                                 // the change as a temporary file, whereas the video export
                                 // removes its own file.
                                 changes.temporaryFiles.push_back(output->renderedContentURL());
                             },
                             completion);
                     });
}

// Takes the same road as the in-place removal up to the finished JPEG, then creates a new item
// from it. The live photo itself is not changed, so no adjustment data is set.
void ZOVAsset::exportImageFromLivePhotoWithCompletionHandler(ResultCompletion completion,
                                                             EditingProgress progressHandler) {
    auto item = phAsset();
    if (!isLivePhoto(item)) {
        if (completion) completion(false, std::nullopt);
        return;
    }
    makeUprightStill(
        item, std::move(progressHandler), completion,
        [item, completion](std::shared_ptr<photos::ContentEditingOutput> output) {
            auto library = item->library();
            if (!library) {
                if (completion) completion(false, std::nullopt);
                return;
            }
            library->performChanges(
                [output](photos::Changes& changes) {
                    changes.creationRequestForAssetFromImageAtFileURL(output->renderedContentURL());
                    changes.temporaryFiles.push_back(output->renderedContentURL());
                },
                completion);
        });
}

// Copies the paired video into a private temporary folder, checks that it opens as a movie, adds
// it to the library as a new item and then deletes the copy. Each way out calls the completion
// once, if there is one.
void ZOVAsset::exportVideoFromLivePhotoWithCompletionHandler(ResultCompletion completion,
                                                             std::function<void(double)> progressHandler) {
    auto item = phAsset();
    std::optional<photos::AssetResource> video;
    // An item that is not a live photo leaves `video` empty and so shares the failure exit below
    // with a live photo that lacks a paired video.
    if (isLivePhoto(item))
        for (auto& resource : photos::AssetResource::assetResourcesForAsset(*item))
            if (resource.type() == photos::ResourceType::PairedVideo) {
                // The first paired video wins, and it is copied out because the list it belongs to
                // ends with the loop.
                video = resource;
                break;
            }
    // The stored name is outside input: only its last component names the file.
    auto name = video ? fs::path(video->originalFilename()).filename().string() : std::string();
    // A stored name of "a/../IMG_1.MOV" has become "IMG_1.MOV" and "clips/" has become empty. The
    // name ".." survives the reduction to a last component, and joined to the folder it would
    // point at the parent, so it is refused here.
    if (!video || name.empty() || name == "." || name == "..") {
        if (completion) completion(false, std::nullopt);
        return;
    }
    auto temporary = base::Paths::makePrivateTemporaryFolder();
    if (!temporary) {
        if (completion) completion(false, temporary.error());
        return;
    }
    auto target = (fs::path(*temporary) / name).string();
    std::error_code error;
    // symlink_status looks at a link itself, not at what it points to: a dangling link counts as
    // present, and the removal deletes the link and leaves its destination alone.
    if (fs::exists(fs::symlink_status(target, error))) {
        if (!fs::remove(target, error) || error) {
            if (completion)
                completion(false, base::Error{"NSPOSIXErrorDomain", error.value(), error.message()});
            return;
        }
    }
    photos::AssetResourceRequestOptions options;
    options.networkAccessAllowed = true;
    options.progressHandler = std::move(progressHandler);
    // The write may take long, and a weak pointer keeps it from holding the library alive; the
    // callback checks whether the library still exists.
    std::weak_ptr<photos::PhotoLibrary> weak = item->library();
    photos::ResourceManager::defaultManager().writeDataForAssetResource(
        *video, target, options, [weak, target, completion](std::optional<base::Error> failure) {
            auto library = weak.lock();
            // Must be taken before the movie check, which may set `failure` itself: a file that
            // was written but does not open has to count as written so that it is deleted below.
            bool written = !failure;  // a failed write leaves whatever is at the target alone
            // The paired video must open as a movie: a damaged resource is an error, not a new item.
            if (written)
                if (auto movie = media::Movie::open(target); !movie) failure = movie.error();
            // Three cases end here: a failed write passes its error on, an unreadable movie passes
            // the movie's error on and loses its file, and a vanished library loses the file and
            // reports failure without an error.
            if (failure || !library) {
                std::error_code ignored;
                if (written) fs::remove(target, ignored);
                if (completion) completion(false, failure);
                return;
            }
            library->performChanges(
                [target](photos::Changes& changes) {
                    changes.creationRequestForAssetFromVideoAtFileURL(target);
                },
                [target, completion](bool success, std::optional<base::Error> error) {
                    // The change reads the file at the target, so it can go only once the change
                    // has finished, whether that succeeded or not. A failure to delete it does not
                    // alter the reported result.
                    std::error_code ignored;
                    fs::remove(target, ignored);
                    if (completion) completion(success, error);
                });
        });
}
