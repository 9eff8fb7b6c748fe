// ZOVEditOpening: the editor's opening of an asset: preparing (saving or dropping the open photo's
// changes and resetting the per-photo state), the preview at once, the working image fetched in the
// background, and the saved settings re-applied. Each opening has a number; a load result carries its
// metadata and the number of the opening that asked for it, and is dropped whole when another opening
// has begun since. Owned by the editor; it runs on the main thread except where a step says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "library/core/ZOVAsset.h"
#include "platform/base/Geometry.h"
#include "platform/base/Value.h"
#include "platform/imaging/Image.h"

class ZOVEditViewController;
namespace gl {
class Context;
}
namespace imageio {
class RawFilter;
}
namespace ui {
class Image;
}

class ZOVEditOpening {
public:
    explicit ZOVEditOpening(ZOVEditViewController& editor) : editor_(editor) {}

    void openAsset(const std::shared_ptr<ZOVAsset>& asset, std::function<void()> previewCompletionBlock,
                   std::function<void()> completionBlock);
    void prepareToLoadNewImageWithCompletionHandler(std::function<void()> completion);
    bool openPreviewForAsset(const std::shared_ptr<ZOVAsset>& asset, std::function<void()> completion);
    // Starts the display-size decode of the first opening's picture on a worker (nothing for a RAW
    // file, whose preview is a develop, or once the editor has appeared, when a thumbnail is shown).
    void prefetchPreview(const std::shared_ptr<ZOVAsset>& asset);
    // The picture the screen that opens the editor shows of the asset: the first opening shows it until
    // its own preview has come (a RAW's is a develop, seconds for a large one).
    void setPictureOnScreen(const std::shared_ptr<ZOVAsset>& asset, const ui::Image& picture);
    std::optional<std::thread::id> previewDecodedOn() const { return previewDecodedOn_; }
    // The context the first pictures are uploaded in between two openings (current nowhere), and how
    // many such contexts the process has made (tests and diagnostics).
    static std::shared_ptr<gl::Context> spareUploadContext();
    static std::size_t uploadContextsMade();
    // A load result for the current opening.
    void handleLoadResult(const imaging::Image& image, bool wasDownsampled, base::Size fullResolutionSize,
                          std::shared_ptr<imageio::RawFilter> rawFilter,
                          std::optional<base::Dictionary> adjustmentInfo, std::function<void()> completion);
    // The number of the latest opening.
    std::uint64_t generation() const { return generation_; }
    // The error text of a photo that could not be opened, while its alert is up (empty otherwise).
    const std::string& failureMessage() const { return failureMessage_; }

private:
    // The first opening's picture, decoded on a worker; written on the main thread only.
    struct PreviewDecode {
        std::shared_ptr<ZOVAsset> asset;
        imaging::Image image;
        bool done = false;
        bool awaited = false;          // an opening shows it when it comes
        std::uint64_t generation = 0;  // that opening's number
        std::function<void()> then;    // run once it has come (shown or not)
    };
    // Keeps `then` to run once the current opening's awaited picture has come; false (`then` not kept)
    // when the opening awaits none.
    bool runAfterAwaitedPreview(std::function<void()> then);
    // The picture handed over for the asset (taken: once), as the stand-in of its first preview; empty
    // when none was handed over for it.
    imaging::Image takePictureOnScreen(const std::shared_ptr<ZOVAsset>& asset);
    void previewDecoded(const std::shared_ptr<PreviewDecode>& decode);

    void fetchStep(const std::shared_ptr<ZOVAsset>& asset, std::function<void()> completion);
    void contentEditingCallback(const std::shared_ptr<ZOVAsset>& asset, const ui::Image& displayImage,
                                std::optional<base::Dictionary> settings,
                                ZOVAsset::FullResolutionLoader loader, std::function<void()> completion);
    void setProgressOnLoadingHUD(double progress);
    void handleLoadResultForOpening(std::uint64_t generation, std::shared_ptr<ZOVAsset> asset,
                                    const imaging::Image& image, bool wasDownsampled,
                                    base::Size fullResolutionSize,
                                    std::shared_ptr<imageio::RawFilter> rawFilter,
                                    std::optional<base::Dictionary> adjustmentInfo,
                                    std::function<void()> completion, ui::Image displayImage = {});
    // `displayImage`: the picture the content-editing input came with, for a RAW its develop at the
    // defaults (the library's unadjusted picture), which Show Original then shows.
    void finishLoadResult(const imaging::Image& image, bool wasDownsampled, base::Size fullResolutionSize,
                          std::shared_ptr<imageio::RawFilter> rawFilter,
                          std::optional<base::Dictionary> adjustmentInfo,
                          std::optional<base::Dictionary> metadata, bool editingDerivedAsset,
                          std::shared_ptr<ZOVAsset> notedAsset, std::uint64_t openingGeneration,
                          std::function<void()> completion, const ui::Image& displayImage);
    void failOpening(const std::shared_ptr<ZOVAsset>& asset, std::uint64_t openingGeneration);

    ZOVEditViewController& editor_;
    // Each opening gets a number; a load result belongs to the opening that started it. Written on the
    // main thread only; the background steps carry the number they were started with.
    std::uint64_t generation_ = 0;
    std::string failureMessage_;
    std::shared_ptr<PreviewDecode> preview_;
    std::optional<std::thread::id> previewDecodedOn_;
    std::shared_ptr<ZOVAsset> pictureOnScreenAsset_;
    ui::Image pictureOnScreen_;
};
