// ZOVAsset's editing road: the stored settings (library adjustment data through the codec, the catalog
// copy as fallback), the editing input with its full-resolution loader, commit and revert. Every change
// goes through the photo library's change applier, which never rewrites an original.
#include <atomic>
#include <filesystem>

#include "library/core/AdjustmentDataCodec.h"
#include "library/core/AssetHelpers.h"
#include "library/core/AssetMO.h"
#include "library/core/AssetMap.h"
#include "library/core/ZOVAsset.h"
#include "library/core/ZOVAssetSource.h"
#include "platform/base/ExitWork.h"
#include "platform/base/File.h"
#include "platform/base/Localized.h"
#include "platform/base/Log.h"
#include "platform/base/Queue.h"
#include "platform/imageio/RawFilter.h"
#include "platform/photos/ImageManager.h"
#include "platform/photos/PhotoLibrary.h"

namespace fs = std::filesystem;

namespace {

// Calls the wrapped completion at most once, whichever road reaches it first.
template <typename... Args>
std::function<void(Args...)> once(std::function<void(Args...)> completion) {
    auto called = std::make_shared<std::atomic<bool>>(false);
    return [called, completion = std::move(completion)](Args... args) {
        if (called->exchange(true)) {
            base::log("ZOVAsset: a completion was reached a second time and is not called again");
            return;
        }
        if (completion) completion(std::forward<Args>(args)...);
    };
}

// The decoded settings of adjustment data, with `empty` set when they decode to no entries.
std::optional<base::Dictionary> decodeSettings(const photos::AdjustmentData& data) {
    AdjustmentData record{data.formatIdentifier, data.formatVersion, data.data};
    return PixquaAdjustments::pixquaAdjustmentsDictionary(record);
}

photos::AdjustmentData encodeSettings(const base::Dictionary& settings) {
    auto record = PixquaAdjustments::adjustmentDataFromPixquaAdjustmentsDictionary(settings);
    return {record.formatIdentifier, record.formatVersion, record.data};
}

std::optional<base::Dictionary> catalogCopy(const std::shared_ptr<AssetMO>& record) {
    return zovasset::onRecordContext(record, [&] { return record->adjustmentData(); });
}

// Sets the record's copy and saves its context; a failed save is logged and otherwise ignored.
void storeCatalogCopy(const std::shared_ptr<AssetMO>& record,
                      const std::optional<base::Dictionary>& settings) {
    if (!record) return;
    auto context = record->managedObjectContext();
    auto write = [&] {
        record->setAdjustmentData(settings);
        if (!context) return;
        if (auto saved = context->save(); !saved)
            base::logf("Updating assetMO failed %s", saved.error().localizedDescription.c_str());
    };
    if (context)
        context->performBlockAndWait(write);
    else
        write();
}

std::string pathFromFileURL(const std::string& url) {
    if (url.starts_with("file://")) return url.substr(7);
    return url;
}

}  // namespace

base::Error ZOVAsset::saveError() {
    return base::Error{"Pixqua", 0, base::localized("The photo could not be saved")};
}

std::optional<base::Dictionary> ZOVAsset::adjustmentData() {
    if (contentEditingInput_) {
        auto& data = contentEditingInput_->adjustmentData;
        return data ? decodeSettings(*data) : std::nullopt;
    }
    // The library's own settings are what the item shows; the catalog copy is written after them and
    // is only the fallback (a process stopped between the two leaves the library's answer right).
    if (auto& item = phAsset())
        if (auto library = item->library())
            if (auto stored = library->adjustmentDataForAsset(*item))
                if (auto settings = decodeSettings(*stored)) return settings;
    auto record = assetMO();
    if (!record) return std::nullopt;
    return catalogCopy(record);
}

void ZOVAsset::setAdjustmentData(const std::optional<base::Dictionary>& settings) {
    auto& item = phAsset();
    if (!item) return;
    auto record = AssetMap::shared().assetMOForAsset(*item, true);
    if (!record) return;
    zovasset::onRecordContext(record, [&] {
        record->setAdjustmentData(settings);
        return true;
    });
}

namespace {

// The full-resolution loader over an editing input: the decoded file, with the RAW half of a RAW+JPEG
// pair developed through a RAW filter when the item has one.
ZOVAsset::FullResolutionLoader loaderOverInput(photos::ContentEditingInputPtr input, photos::AssetPtr item) {
    return [input, item](ZOVAsset::LoaderResult result, bool downsampleForGPU) {
        bool wasDownsampled = false;
        base::Size fullResolution{0, 0};
        std::shared_ptr<imageio::RawFilter> rawFilter;
        auto image = ZOVAsset::imageForEditingWithImageData(std::nullopt, input->fullSizeImageURL,
                                                            input->fullSizeImageOrientation, downsampleForGPU,
                                                            &wasDownsampled, &fullResolution, &rawFilter);
        std::optional<photos::AssetResource> raw;
        if (item)
            for (auto& resource : photos::AssetResource::assetResourcesForAsset(*item))
                if (resource.type() == photos::ResourceType::AlternatePhoto &&
                    PHAssetResourcePixquaPro::isRawImage(resource)) {
                    raw = resource;
                    break;
                }
        auto folder = raw ? ZOVAsset::rawAssetResourceDataDirectoryPath() : std::string();
        auto name = raw ? fs::path(raw->originalFilename()).filename().string() : std::string();
        if (!raw || folder.empty() || name.empty() || name == "..") {
            if (result) result(image, wasDownsampled, rawFilter, fullResolution);
            return;
        }
        auto target = (fs::path(folder) / name).string();
        std::error_code ignored;
        fs::remove(target, ignored);
        photos::AssetResourceRequestOptions options;
        options.networkAccessAllowed = true;
        photos::ResourceManager::defaultManager().writeDataForAssetResource(
            *raw, target, options, [=](std::optional<base::Error> error) {
                auto filter = rawFilter;
                if (!error)
                    if (auto made = imageio::RawFilter::createWithURL(target)) filter = *made;
                if (result) result(image, wasDownsampled, filter, fullResolution);
            });
    };
}

// The loader of the unadjusted original of an item that cannot be edited in place.
ZOVAsset::FullResolutionLoader unadjustedLoader(photos::AssetPtr item) {
    return [item](ZOVAsset::LoaderResult result, bool downsampleForGPU) {
        auto library = item->library();
        auto file =
            library ? library->fileForVersion(*item, photos::ImageRequestVersion::Unadjusted) : std::nullopt;
        bool wasDownsampled = false;
        base::Size fullResolution{0, 0};
        std::shared_ptr<imageio::RawFilter> rawFilter;
        imaging::Image image;
        if (file)
            image = ZOVAsset::imageForEditingWithImageData(std::nullopt, *file, 0, downsampleForGPU,
                                                           &wasDownsampled, &fullResolution, &rawFilter);
        if (result) result(image, wasDownsampled, rawFilter, fullResolution);
    };
}

}  // namespace

void ZOVAsset::requestContentEditingInputWithCompletionHandler(EditingInputCompletion completion,
                                                               EditingProgress progressHandler) {
    contentEditingRequestId_ = 0;
    auto item = phAsset();
    auto library = item ? item->library() : nullptr;
    if (!library) {
        if (completion) completion({}, std::nullopt, nullptr, false, std::nullopt);
        return;
    }
    auto stored = adjustmentData();
    auto self = shared_from_this();
    if (!item->canPerformEditOperation(photos::AssetEditOperation::Content)) {
        getUIImageWithOptions(kDisplaySize | kUnadjusted, [completion, stored, item](const ui::Image& image) {
            base::Queue::main().async([=] {
                if (completion) completion(image, stored, unadjustedLoader(item), false, std::nullopt);
            });
        });
        return;
    }
    // The test runs on a library thread; the mark belongs to this one request.
    auto emptySettings = std::make_shared<std::atomic<bool>>(false);
    photos::ContentEditingInputRequestOptions options;
    options.networkAccessAllowed = true;
    options.progressHandler = std::move(progressHandler);
    options.canHandleAdjustmentData = [emptySettings](const photos::AdjustmentData& data) {
        auto settings = decodeSettings(data);
        if (settings && settings->empty()) emptySettings->store(true);
        return settings && !settings->empty();
    };
    auto record = assetMO();
    contentEditingRequestId_ = std::uint64_t(library->requestContentEditingInput(
        *item, std::move(options),
        [self, item, record, emptySettings, completion](photos::ContentEditingInputPtr input,
                                                        const base::Dictionary& info) {
            bool cancelled = false;
            std::optional<base::Error> error;
            if (auto found = info.find(photos::kResultCancelledKey); found != info.end())
                cancelled = found->second.toBool();
            if (auto found = info.find(photos::kResultErrorKey); found != info.end())
                error = base::Error{photos::kErrorDomain, photos::kErrorNotFound, found->second.toString()};
            if (!input) {
                if (completion) completion({}, std::nullopt, nullptr, cancelled, error);
                return;
            }
            self->contentEditingInput_ = input;
            std::optional<base::Dictionary> settings;
            if (input->adjustmentData) settings = decodeSettings(*input->adjustmentData);
            if (!settings) settings = catalogCopy(record);
            if (emptySettings->load()) settings = base::Dictionary();
            if (completion)
                completion(input->displaySizeImage, settings, loaderOverInput(input, item), cancelled, error);
        }));
}

void ZOVAsset::cancelContentEditingInputRequest() {
    if (contentEditingRequestId_ == 0) return;
    if (auto& item = phAsset())
        if (auto library = item->library())
            library->cancelContentEditingInputRequest(photos::ImageRequestID(contentEditingRequestId_));
    contentEditingInput_.reset();
}

void ZOVAsset::setEditedImageWithURL(const std::string& url, const base::Dictionary& settings,
                                     CommitCompletion completion) {
    auto item = phAsset();
    auto library = item ? item->library() : nullptr;
    if (!library) {
        if (completion) completion(std::nullopt, std::nullopt);
        return;
    }
    // A quitting application runs on until the edit is stored and its settings with it (the token
    // goes with the last copy of `finish`, once the completion has run on the main queue).
    auto finish = once(std::function<void(std::optional<std::string>, std::optional<base::Error>)>(
        [completion, stay = base::ExitWork()](std::optional<std::string> identifier,
                                              std::optional<base::Error> error) {
            base::Queue::main().async([=] {
                if (completion) completion(identifier, error);
            });
        }));
    auto input = contentEditingInput_;
    auto self = shared_from_this();
    std::string path = pathFromFileURL(url);
    base::Queue::global().async([self, item, library, input, path, settings, finish] {
        if (!input || !item->canPerformEditOperation(photos::AssetEditOperation::Content)) {
            createNewPhotoLibraryAssetWithImageAtURL(path, finish);
            return;
        }
        library->performChanges(
            [item, input, path, settings](photos::Changes& changes) {
                auto& request = changes.changeRequestForAsset(*item);
                auto output = std::make_shared<photos::ContentEditingOutput>(*input);
                output->setAdjustmentData(encodeSettings(settings));
                if (auto copied = base::File::copy(path, output->renderedContentURL()); !copied) {
                    base::log("Failed to write output image data");
                    // The change is refused with this error: the item stays as it was.
                    changes.recordingError = copied.error();
                    return;
                }
                changes.temporaryFiles.push_back(output->renderedContentURL());
                request.setContentEditingOutput(output);
            },
            [self, settings, finish](bool success, std::optional<base::Error> error) {
                if (!success) {
                    finish(std::nullopt, error ? error : saveError());
                    return;
                }
                base::Queue::main().async([self, settings, finish] {
                    if (auto record = self->assetMO()) storeCatalogCopy(record, settings);
                    finish(self->persistentIdentifier(), std::nullopt);
                });
            });
    });
}

bool ZOVAsset::revertToOriginal() {
    auto item = phAsset();
    auto library = item ? item->library() : nullptr;
    if (!library) return false;
    // The catalog copy is cleared first: a process stopped before the library change leaves an edited
    // item whose own settings still answer; a failed change puts the copy back.
    auto record = assetMO();
    std::optional<base::Dictionary> previous = record ? catalogCopy(record) : std::nullopt;
    if (previous) storeCatalogCopy(record, std::nullopt);
    auto reverted = library->performChangesAndWait([&](photos::Changes& changes) {
        changes.changeRequestForAsset(*item).revertAssetContentToOriginal();
    });
    if (!reverted) {
        if (previous) storeCatalogCopy(record, previous);
        return false;
    }
    return true;
}
