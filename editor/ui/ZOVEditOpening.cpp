#include "editor/ui/ZOVEditOpening.h"

#include <cmath>
#include <mutex>

#include "app/ui/PassThroughProgressHUD.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "editmodel/ui/ZOVGLKFilteredImageView.h"
#include "editor/core/EditSettingsCheck.h"
#include "editor/ui/ZOVEditSwipe.h"
#include "editor/ui/ZOVEditViewController.h"
#include "engine/core/CIImageFromGLTexture.h"
#include "engine/core/CIImageOrientation.h"
#include "engine/core/CIImageUtil.h"
#include "platform/base/Localized.h"
#include "platform/base/Log.h"
#include "platform/gl/Context.h"
#include "platform/gl/RenderWork.h"
#include "platform/imageio/RawFilter.h"
#include "platform/imageio/RawFilterImage.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Compositor.h"
#include "tools/ui/ZOVSlider.h"

namespace {

// The context the opening's uploads run in, kept between them so that a later opening makes none. An
// upload takes it, has it current on its worker for the upload only and gives it back current nowhere;
// an upload while another runs (a quick second opening) makes one of its own, dropped after it.
std::mutex& uploadContextMutex() {
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<gl::Context>& spareUploadContext() {
    static std::shared_ptr<gl::Context> context;  // guarded by uploadContextMutex()
    return context;
}
std::size_t uploadContextCount = 0;  // guarded by uploadContextMutex()

std::shared_ptr<gl::Context> takeUploadContext(const std::shared_ptr<gl::ShareGroup>& group) {
    {
        std::lock_guard lock(uploadContextMutex());
        auto& spare = spareUploadContext();
        if (spare && spare->shareGroup() == group) return std::move(spare);
        ++uploadContextCount;
    }
    return gl::Context::create(group);
}

void giveBackUploadContext(std::shared_ptr<gl::Context> context) {
    std::lock_guard lock(uploadContextMutex());
    auto& spare = spareUploadContext();
    if (!spare) spare = std::move(context);
}

// The image as a texture of the group, uploaded on the calling thread in the opening's upload context, so
// that the main thread only draws it: the texture carries the fence of its upload, which the drawing context
// waits for on the GPU. The passes the editor's first draw of it renders are rendered here too, their
// textures left in the group's pool, finished, for that draw (it would otherwise allocate them on the main
// thread).
// Null when no context can be had.
imaging::Image uploadedHere(const imaging::Image& image, const std::shared_ptr<gl::ShareGroup>& group) {
    if (!image) return {};
    auto context = takeUploadContext(group);
    if (!context) return {};
    imaging::Image uploaded;
    {
        gl::ScopedCurrent current(context.get());
        auto render = current.ok()
                          ? imaging::Context::create(ZOVFilterManager::standardContextOptions(), context)
                          : nullptr;
        if (render) {
            uploaded = CIImageFromGLTexture::initTextureBackedFromImage(image, *render, image.colorSpace());
            if (uploaded) render->prepareToDraw(uploaded, uploaded.extent());
            // Finished here, on the worker: the main thread takes the passes' textures from the pool
            // only once their fences have passed, and never waits for them.
            glFinish();
        }
    }
    giveBackUploadContext(std::move(context));
    return uploaded;
}

}  // namespace

std::shared_ptr<gl::Context> ZOVEditOpening::spareUploadContext() {
    std::lock_guard lock(uploadContextMutex());
    return ::spareUploadContext();
}

std::size_t ZOVEditOpening::uploadContextsMade() {
    std::lock_guard lock(uploadContextMutex());
    return uploadContextCount;
}

void ZOVEditOpening::openAsset(const std::shared_ptr<ZOVAsset>& asset,
                               std::function<void()> previewCompletionBlock,
                               std::function<void()> completionBlock) {
    prepareToLoadNewImageWithCompletionHandler(
        [weak = editor_.weakSelf(), asset, previewCompletionBlock, completionBlock] {
            auto self = weak.lock();
            if (!self) return;
            const std::uint64_t generation = ++self->opening_->generation_;
            self->setCurrentAsset(asset);
            if (auto presenter = self->delegate();
                presenter && presenter->implementsEditViewControllerDidOpenAsset())
                presenter->editViewControllerDidOpenAsset(*self, asset);
            base::Queue::main().after(ZOVEditViewController::kLoadingHUDDelay, [weak, generation] {
                auto self = weak.lock();
                if (!self || self->opening_->generation_ != generation ||
                    self->loadingState_ == ZOVEditViewController::kWorkingImageLoaded)
                    return;
                auto hud = self->loadingProgressHUD_.lock();
                if (!hud) {
                    auto host = self->view()->superview() ? self->view()->superview() : self->view();
                    hud = PassThroughProgressHUD::showHUDAddedTo(host, true);
                    hud->setLabelText(base::localized("Loading..."));
                    self->loadingProgressHUD_ = hud;
                }
                hud->setMode(ui::ProgressHUDMode::Indeterminate);
                self->placeLoadingProgressHUD();
            });
            self->opening_->openPreviewForAsset(asset, [weak, previewCompletionBlock] {
                if (previewCompletionBlock) previewCompletionBlock();
                if (auto self = weak.lock()) self->updateSwipeImages();
            });
            // The check that the asset is still the one being opened runs on the main queue; the work it
            // starts runs in the background. It follows the preview: on a first opening whose picture is
            // still being decoded, from when that has come (the working image's decode would otherwise
            // share the cores with it while the user waits for the first picture).
            auto scheduleFetch = [weak, asset, generation, completionBlock] {
                base::Queue::main().after(
                    ZOVEditViewController::kFetchDelay, [weak, asset, generation, completionBlock] {
                        auto self = weak.lock();
                        if (!self || !asset || self->opening_->generation_ != generation) return;
                        self->opening_->fetchStep(asset, completionBlock);
                    });
            };
            if (!self->opening_->runAfterAwaitedPreview(scheduleFetch)) scheduleFetch();
        });
}

void ZOVEditOpening::prepareToLoadNewImageWithCompletionHandler(std::function<void()> completion) {
    editor_.saveChangesToCurrentImageWithCompletionHandler([weak = editor_.weakSelf(), completion] {
        auto self = weak.lock();
        if (!self) return;
        self->config()->resetToDefaults();
        self->filterSettingsBeforeTune_ = self->config()->filterSettings();
        self->imageAdjustments_ = ZOVImageAdjustments();
        self->baseImageChanged_ = false;
        self->savedAdjustmentData_.reset();
        self->savedAsNewItem_.reset();
        self->loadingState_ = ZOVEditViewController::kNothingLoaded;
        self->undoManager_.removeAllActions();
        self->cleanUndoImagesDirectory();
        self->currentPhoto_ = {};
        self->forgetOriginalPicture();
        self->filterManager()->setInputImage({});
        self->setInputRawFilter(nullptr);
        self->currentPhotoIsRaw_ = false;
        self->setCurrentPhotoMetadata(std::nullopt);
        self->getFullResolutionCIImageBlock_ = nullptr;
        if (self->glkFilteredImageView_) {
            self->glkFilteredImageView_->stopFadeAnimation();
            self->glkFilteredImageView_->inputImageDidChange();
        }
        self->filterManager()->stopLightingPreprocessing();
        self->filterManager()->clearLightingPreprocessingCaches();
        self->updateButtonStates();
        if (completion) completion();
    });
}

bool ZOVEditOpening::openPreviewForAsset(const std::shared_ptr<ZOVAsset>& asset,
                                         std::function<void()> completion) {
    if (!asset) {
        if (completion) completion();
        return false;
    }
    const ui::Image atHand = editor_.viewDidAppear_ ? editor_.swipe_->thumbnailAtHand(asset) : ui::Image();
    if (!atHand.isNull()) {
        // The picture its page showed (a swipe's neighbour): the same 320-pixel thumbnail, already read.
        editor_.currentPhoto_ = CIImageOrientation::imageWithUIImage(atHand);
        editor_.setCurrentAsset(asset);
        editor_.loadingState_ = ZOVEditViewController::kPreviewShown;
    } else if (asset->isRawPhoto() || editor_.viewDidAppear_) {
        // The preview is read on a worker (a RAW's is a develop of the file, seconds for a large one) and
        // shown when it comes, unless the working image came first.
        const bool appeared = editor_.viewDidAppear_;
        const std::uint64_t generation = generation_;
        editor_.currentPhoto_ = takePictureOnScreen(asset);
        editor_.setCurrentAsset(asset);
        editor_.loadingState_ = ZOVEditViewController::kPreviewShown;
        auto group = ui::Compositor::applicationShareGroup();
        // A render in the group's GL: part of the process's render work, which the exit waits for.
        gl::renderWork().async(base::Queue::global(), [weak = editor_.weakSelf(), asset, appeared, generation,
                                                       group] {
            const double side = ZOVEditViewController::kPreviewThumbnailSide;
            imageio::RawFilter::Reader reader([weak] { return weak.expired(); });
            const ui::Image picture =
                appeared ? asset->thumbnailAtSize({side, side}, false) : asset->displaySizeUIImage();
            if (picture.isNull()) return;
            imaging::Image preview = CIImageOrientation::imageWithUIImage(picture);
            if (imaging::Image uploaded = uploadedHere(preview, group)) preview = std::move(uploaded);
            base::Queue::main().async([weak, preview, generation] {
                auto self = weak.lock();
                if (!self || self->opening_->generation_ != generation ||
                    self->loadingState_ != ZOVEditViewController::kPreviewShown)
                    return;
                self->currentPhoto_ = preview;
                self->updateColorManagementForCurrentPhoto();
                self->loadingStateDidChange();
            });
        });
    } else {
        // The first opening shows the display-size picture, decoded on a worker from when the editor
        // was given the asset (while its views were built): at once when it is there, else when it comes.
        prefetchPreview(asset);
        editor_.setCurrentAsset(asset);
        editor_.loadingState_ = ZOVEditViewController::kPreviewShown;
        if (preview_ && preview_->done) {
            editor_.currentPhoto_ = preview_->image;
            preview_.reset();
        } else {
            editor_.currentPhoto_ = takePictureOnScreen(asset);
            if (preview_) preview_->awaited = true, preview_->generation = generation_;
        }
        editor_.updateColorManagementForCurrentPhoto();
    }
    editor_.loadingStateDidChange();
    if (completion) completion();
    return true;
}

void ZOVEditOpening::prefetchPreview(const std::shared_ptr<ZOVAsset>& asset) {
    if (!asset || editor_.viewDidAppear_ || asset->isRawPhoto()) return;
    if (preview_ && preview_->asset == asset) return;
    auto decode = std::make_shared<PreviewDecode>();
    decode->asset = asset;
    preview_ = decode;
    // The editor's contexts are of the application's share group: the texture made here is drawn by them.
    auto group = ui::Compositor::applicationShareGroup();
    // An upload in the group's GL: part of the process's render work, which the exit waits for.
    gl::renderWork().async(base::Queue::global(base::Queue::Priority::High), [weak = editor_.weakSelf(), decode, group] {
        const ui::Image display = decode->asset->displaySizeUIImage();
        imaging::Image image =
            display.isNull() ? imaging::Image() : CIImageOrientation::imageWithUIImage(display);
        if (imaging::Image uploaded = uploadedHere(image, group)) image = std::move(uploaded);
        base::Queue::main().async(
            [weak, decode, image = std::move(image), thread = std::this_thread::get_id()] {
                decode->image = image;
                decode->done = true;
                auto self = weak.lock();
                if (!self) return;
                self->opening_->previewDecodedOn_ = thread;
                self->opening_->previewDecoded(decode);
            });
    });
}

void ZOVEditOpening::setPictureOnScreen(const std::shared_ptr<ZOVAsset>& asset, const ui::Image& picture) {
    pictureOnScreenAsset_ = asset;
    pictureOnScreen_ = picture;
}

imaging::Image ZOVEditOpening::takePictureOnScreen(const std::shared_ptr<ZOVAsset>& asset) {
    auto handed = std::exchange(pictureOnScreenAsset_, nullptr);
    const ui::Image picture = std::exchange(pictureOnScreen_, ui::Image());
    if (!handed || !asset || picture.isNull() || !(*handed == *asset)) return {};
    return CIImageOrientation::imageWithUIImage(picture);
}

bool ZOVEditOpening::runAfterAwaitedPreview(std::function<void()> then) {
    if (!preview_ || !preview_->awaited || preview_->generation != generation_) return false;
    preview_->then = std::move(then);
    return true;
}

void ZOVEditOpening::previewDecoded(const std::shared_ptr<PreviewDecode>& decode) {
    if (decode != preview_ || !decode->awaited) return;
    preview_.reset();
    if (decode->generation == generation_ && editor_.currentAsset_ == decode->asset &&
        editor_.loadingState_ == ZOVEditViewController::kPreviewShown) {
        editor_.currentPhoto_ = decode->image;
        editor_.updateColorManagementForCurrentPhoto();
        editor_.loadingStateDidChange();
    }
    if (decode->then) decode->then();
}

void ZOVEditOpening::fetchStep(const std::shared_ptr<ZOVAsset>& asset, std::function<void()> completion) {
    const std::uint64_t generation = generation_;
    auto weak = editor_.weakSelf();
    if (asset->isEditable()) {
        asset->requestContentEditingInputWithCompletionHandler(
            [weak, asset, completion, generation](
                const ui::Image& displayImage, std::optional<base::Dictionary> settings,
                ZOVAsset::FullResolutionLoader loader, bool cancelled, std::optional<base::Error>) {
                // A cancelled input (the exit stopped its develop) is no photo that cannot be opened.
                if (cancelled) return;
                auto self = base::lockReleasingOnMain(weak);
                if (!self || self->opening_->generation_ != generation) return;
                self->opening_->contentEditingCallback(asset, displayImage, std::move(settings),
                                                       std::move(loader), completion);
            },
            [weak](double fraction, bool&) {
                base::Queue::main().async([weak, fraction] {
                    if (auto self = weak.lock()) self->opening_->setProgressOnLoadingHUD(fraction);
                });
            });
        return;
    }
    base::Queue::global().async([weak, asset, completion, generation] {
        imageio::RawFilter::Reader reader([weak] { return weak.expired(); });
        std::shared_ptr<imageio::RawFilter> rawFilter = asset->rawFilter();
        imaging::Image image;
        if (rawFilter) {
            std::lock_guard<std::recursive_mutex> lock(rawFilter->lock());
            image = imageio::rawFilterWorkingImage(*rawFilter);
        }
        if (image.extent().isEmpty()) {
            rawFilter.reset();
            // A develop the exit stopped is neither read again another way nor a failure to open.
            if (imageio::RawFilter::developsStopped()) return;
            asset->getCIImageWithOptions(ZOVAsset::kUnadjusted | ZOVAsset::kSynchronous,
                                         [&image](const imaging::Image& delivered) { image = delivered; });
        }
        if (image.extent().isEmpty() && imageio::RawFilter::developsStopped()) return;
        auto self = base::lockReleasingOnMain(weak);
        if (!self) return;
        const base::Size size = image.extent().size;
        self->opening_->handleLoadResultForOpening(generation, asset, image, false, size, rawFilter,
                                                   std::nullopt, completion);
    });
}

void ZOVEditOpening::contentEditingCallback(const std::shared_ptr<ZOVAsset>& asset,
                                            const ui::Image& displayImage,
                                            std::optional<base::Dictionary> settings,
                                            ZOVAsset::FullResolutionLoader loader,
                                            std::function<void()> completion) {
    base::crashLog("Received image with size = " + displayImage.size().description());
    const std::uint64_t generation = generation_;
    auto weak = editor_.weakSelf();
    if (!displayImage.isNull()) {
        imaging::Image display = CIImageOrientation::imageWithUIImage(displayImage);
        const base::Size extent = display.extent().size;
        if (extent.width > 0 && extent.height > 0) {
            const double scale = std::min(ZOVEditViewController::kEarlyPreprocessingSide / extent.width,
                                          ZOVEditViewController::kEarlyPreprocessingSide / extent.height);
            // Started from the main queue, as every other run is: a run started here, on the delivering
            // thread, could race the working image's run and leave its small tone maps in place.
            base::Queue::main().async(
                [weak, generation, early = display.transformed(base::AffineTransform::scale(scale, scale))] {
                    auto self = weak.lock();
                    if (!self || self->opening_->generation_ != generation ||
                        self->loadingState_ == ZOVEditViewController::kWorkingImageLoaded)
                        return;
                    self->filterManager()->startLightingPreprocessingUsingSourceImage(early, nullptr);
                });
        }
    }
    if (!loader) {
        // An item that gives no full-resolution fetcher is edited at its display size.
        imaging::Image display =
            displayImage.isNull() ? imaging::Image() : CIImageOrientation::imageWithUIImage(displayImage);
        const base::Size size = display.extent().size;
        editor_.imageLoadingDispatchQueue_->async(
            [weak, generation, asset, display, size, settings, completion] {
                if (auto self = base::lockReleasingOnMain(weak))
                    self->opening_->handleLoadResultForOpening(generation, asset, display, false, size,
                                                               nullptr, settings, completion);
            });
        return;
    }
    editor_.getFullResolutionCIImageBlock_ = loader;
    const double delay = editor_.viewDidAppear_ ? ZOVEditViewController::kFullResolutionDelayAfterAppearance
                                                : ZOVEditViewController::kFullResolutionDelayBeforeAppearance;
    auto queue = editor_.imageLoadingDispatchQueue_;
    queue->after(delay, [weak, generation, asset, loader, settings, completion, displayImage] {
        if (weak.expired()) return;  // the editor went before the fetch began: nothing is read
        imageio::RawFilter::Reader reader([weak] { return weak.expired(); });
        loader(
            [weak, generation, asset, settings, completion, displayImage](
                const imaging::Image& image, bool wasDownsampled,
                std::shared_ptr<imageio::RawFilter> rawFilter, base::Size fullResolution) {
                // A develop the exit stopped is no photo that cannot be opened: nothing is delivered.
                if (image.extent().isEmpty() && imageio::RawFilter::developsStopped()) return;
                if (auto self = base::lockReleasingOnMain(weak))
                    self->opening_->handleLoadResultForOpening(generation, asset, image, wasDownsampled,
                                                               fullResolution, std::move(rawFilter), settings,
                                                               completion, displayImage);
            },
            true);
    });
}

void ZOVEditOpening::setProgressOnLoadingHUD(double progress) {
    auto hud = editor_.loadingProgressHUD_.lock();
    if (!hud) return;
    if (progress != 1.0) hud->setMode(ui::ProgressHUDMode::AnnularDeterminate);
    hud->setProgress(progress);
}

void ZOVEditOpening::handleLoadResult(const imaging::Image& image, bool wasDownsampled,
                                      base::Size fullResolutionSize,
                                      std::shared_ptr<imageio::RawFilter> rawFilter,
                                      std::optional<base::Dictionary> adjustmentInfo,
                                      std::function<void()> completion) {
    handleLoadResultForOpening(generation_, editor_.currentAsset_, image, wasDownsampled, fullResolutionSize,
                               std::move(rawFilter), std::move(adjustmentInfo), std::move(completion));
}

// First half, on the queue that delivered the image: what the result needs besides the image is read
// here and travels with it to the main queue (nothing of the editor is written on this queue).
void ZOVEditOpening::handleLoadResultForOpening(std::uint64_t generation, std::shared_ptr<ZOVAsset> asset,
                                                const imaging::Image& image, bool wasDownsampled,
                                                base::Size fullResolutionSize,
                                                std::shared_ptr<imageio::RawFilter> rawFilter,
                                                std::optional<base::Dictionary> adjustmentInfo,
                                                std::function<void()> completion, ui::Image displayImage) {
    bool editingDerived = false;
    if (asset && asset->isEditedVersion()) {
        auto stored = asset->adjustmentData();
        editingDerived = !stored || stored->empty();
    }
    base::crashLog("Opening image with extent = " + image.extent().description());
    const base::Rect extent = image.extent();
    const auto loadingContext =
        extent.isEmpty() || extent.isInfinite() ? nullptr : editor_.eaglContextForImageLoading();
    if (loadingContext) {
        gl::ScopedCurrent current(loadingContext.get());
        auto context = imaging::Context::create(
            editor_.filterManager_ ? editor_.filterManager_->contextOptions() : imaging::ContextOptions{},
            loadingContext);
        // The loading context may be busy on its queue: the warm-up is then left out.
        if (context && current.ok()) {
            imaging::Image small = CIImageUtil::imageByScalingToFitSize(
                image,
                {ZOVEditViewController::kTextureWarmUpSide, ZOVEditViewController::kTextureWarmUpSide});
            CIImageFromGLTexture::textureBackedImageFromImage(small, *context, image.colorSpace());
        }
    }
    auto weak = editor_.weakSelf();
    auto gate = editor_.workingImageGate_;
    auto deliver = [weak, generation, asset, image, wasDownsampled, fullResolutionSize, rawFilter,
                    adjustmentInfo, editingDerived, completion, gate,
                    displayImage](std::optional<base::Dictionary> metadata) {
        auto finish = [=] {
            base::Queue::main().async([=] {
                if (auto self = weak.lock())
                    self->opening_->finishLoadResult(image, wasDownsampled, fullResolutionSize, rawFilter,
                                                     adjustmentInfo, metadata, editingDerived, asset,
                                                     generation, completion, displayImage);
            });
        };
        if (gate)
            gate(finish);
        else
            finish();
    };
    if (asset && !extent.isEmpty()) {
        asset->getMetadata(deliver);
    } else {
        deliver(std::nullopt);
    }
}

// Second half, on the main queue.
void ZOVEditOpening::finishLoadResult(const imaging::Image& image, bool wasDownsampled,
                                      base::Size fullResolutionSize,
                                      std::shared_ptr<imageio::RawFilter> rawFilter,
                                      std::optional<base::Dictionary> adjustmentInfo,
                                      std::optional<base::Dictionary> metadata, bool editingDerived,
                                      std::shared_ptr<ZOVAsset> notedAsset, std::uint64_t openingGeneration,
                                      std::function<void()> completion, const ui::Image& displayImage) {
    if (auto hud = editor_.loadingProgressHUD_.lock()) hud->hide(true);
    editor_.loadingProgressHUD_.reset();
    if (openingGeneration != generation_ || notedAsset != editor_.currentAsset_) return;
    if (image.extent().isEmpty() || image.extent().isInfinite()) {
        failOpening(notedAsset, openingGeneration);
        return;
    }
    if (metadata) editor_.setCurrentPhotoMetadata(std::move(metadata));
    editor_.editingDerivedAsset_ = editingDerived;

    editor_.loadingState_ = ZOVEditViewController::kWorkingImageLoaded;
    editor_.currentPhoto_ = image;
    editor_.setInputRawFilter(rawFilter);
    editor_.currentPhotoIsRaw_ = rawFilter != nullptr;
    editor_.updateColorManagementForCurrentPhoto();
    editor_.applyAsShotSettingsToFilterConfigurationSet(*editor_.config());
    if (editor_.inTuneMode_) {
        // Tune mode opened while the photo loaded: what it goes back to on Cancel, and compares with for
        // Apply, is the photo as loaded, with its own as-shot white balance.
        FilterConfigurationSet before;
        before.applySettings(editor_.filterSettingsBeforeTune_);
        editor_.applyAsShotSettingsToFilterConfigurationSet(before);
        editor_.filterSettingsBeforeTune_ = before.filterSettings();
    }
    // A tool opened on the preview keeps the document it renders through (its own, with what the user
    // chose in it); the editor's goes back to the filter manager when the tool closes.
    if (!editor_.currentModeViewController_ || editor_.filterManager()->sharedConfig() == editor_.config())
        editor_.filterManager()->setConfig(editor_.config());
    editor_.loadedImageResolution_ = image.extent().size;
    editor_.fullImageResolution_ = fullResolutionSize;
    editor_.loadedImageWasDownsampled_ = wasDownsampled;

    if (adjustmentInfo && !adjustmentInfo->empty()) {
        if (auto problem = EditSettingsCheck::problemWithSettings(*adjustmentInfo)) {
            base::logf("ZOVEditViewController: the saved adjustments of %s are not applied (%s)",
                       notedAsset ? notedAsset->description().c_str() : "the photo", problem->c_str());
        } else {
            editor_.config()->applySettings(FilterSettings(*adjustmentInfo));
            editor_.filterSettingsBeforeTune_ = editor_.config()->filterSettings();
            editor_.filterManager()->imageGeometryChanged();
            editor_.updateButtonStates();
            editor_.filterManager()->updateOverlayImage();
        }
    } else if (adjustmentInfo) {
        editor_.editingDerivedAsset_ = true;
    }
    editor_.loadingStateDidChange();
    // A RAW's original is its develop at the defaults: the library's unadjusted picture, which came with
    // the input (decoded from the RAW itself), is in hand for Show Original, not developed again.
    if (rawFilter && !displayImage.isNull())
        editor_.currentPhotoOriginal_ = CIImageOrientation::imageWithUIImage(displayImage);
    if (!editor_.scrollView_->isDragging()) editor_.updateScrollViewContent();
    editor_.runAfterWorkingImage(true);
    editor_.workingImageDidSettle(true);
    if (completion) completion();
}

// A photo the readers cannot open: its error text, and the editor does not stay open on it.
void ZOVEditOpening::failOpening(const std::shared_ptr<ZOVAsset>& asset, std::uint64_t) {
    base::logf("ZOVEditViewController: %s could not be opened",
               asset ? asset->description().c_str() : "the photo");
    failureMessage_ = base::localized("The photo could not be opened");
    auto alert = ui::AlertController::create(failureMessage_, "", ui::AlertControllerStyle::Alert);
    alert->addAction(ui::AlertAction::create(base::localized("OK"), ui::AlertActionStyle::Default,
                                             [weak = editor_.weakSelf()](ui::AlertAction&) {
                                                 auto self = weak.lock();
                                                 if (!self) return;
                                                 self->opening_->failureMessage_.clear();
                                                 if (auto presenter = self->delegate())
                                                     presenter->editViewControllerShouldExit(*self);
                                             }));
    editor_.currentPhoto_ = {};
    editor_.filterManager()->setInputImage({});
    editor_.loadingState_ = ZOVEditViewController::kNothingLoaded;
    if (editor_.glkFilteredImageView_) {
        editor_.glkFilteredImageView_->inputImageDidChange();
        editor_.glkFilteredImageView_->setNeedsDisplay();
    }
    editor_.slider_->setEnabled(false);
    editor_.runAfterWorkingImage(false);
    editor_.workingImageDidSettle(false);
    if (editor_.view()->window()) {
        editor_.presentViewController(alert, true);
    } else if (auto presenter = editor_.delegate()) {
        failureMessage_.clear();
        presenter->editViewControllerShouldExit(editor_);
    }
}
