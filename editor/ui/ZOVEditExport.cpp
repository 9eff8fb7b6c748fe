#include "editor/ui/ZOVEditExport.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "app/core/GAManager.h"
#include "app/core/ImageOutputSettings.h"
#include "app/core/StoreReviewPromptController.h"
#include "app/ui/ImageOutputSettingsViewController.h"
#include "app/ui/ZOVActivityViewController.h"
#include "app/ui/ZOVShareActivities.h"
#include "common/GeometryHelpers.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "editor/core/ZOVShareFiles.h"
#include "editor/ui/ZOVEditActivityItemProvider.h"
#include "editor/ui/ZOVEditViewController.h"
#include "library/core/ImageMetadata.h"
#include "library/core/PHPhotoLibraryExtensions.h"
#include "library/core/UIImageSave.h"
#include "platform/base/File.h"
#include "platform/base/Localized.h"
#include "platform/base/Log.h"
#include "platform/base/Queue.h"
#include "platform/gl/RenderWork.h"
#include "platform/imageio/ImagingBitmap.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "platform/imageio/UIImageBridge.h"
#include "platform/imaging/Context.h"
#include "platform/ui/DesktopInput.h"
#include "platform/ui/DocumentInteractionController.h"
#include "platform/ui/PresentationContainerView.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ProgressWork.h"
#include "platform/ui/Screen.h"

namespace {

// The rendered photo, its properties and its original file name, handed to the share sheet's worker.
struct ShareItemSource {
    std::mutex mutex;
    std::optional<imageio::Bitmap> bitmap;
    base::Value metadata;
    std::string originalFileName;
};

// Signals once, when the last holder lets go: whatever road a request takes (delivered, failed, cancelled,
// the editor gone), the thread waiting for it wakes exactly once.
class SignalWhenDone {
public:
    explicit SignalWhenDone(base::Semaphore semaphore) : semaphore_(std::move(semaphore)) {}
    ~SignalWhenDone() { semaphore_.signal(); }
    SignalWhenDone(const SignalWhenDone&) = delete;
    SignalWhenDone& operator=(const SignalWhenDone&) = delete;

private:
    base::Semaphore semaphore_;
};

// The activity that hands the shared file on by reference (a desktop handler that opens it later): its
// files must outlive the share. The clipboard keeps copies of its own.
bool handsFileOnByReference(const ui::ActivityType& type) {
    return type == ui::ActivityTypes::OpenWith;
}

}  // namespace

// The editor's roles towards the share sheet, its activities and item, the output settings dialog and
// the open-in menu. It holds the editor weakly: the item is asked for on the share sheet's worker thread,
// which must never be the one that lets the editor go.
class ZOVEditExport::Roles : public ZOVOpenInAppActivityDelegate,
                             public ZOVExportActivityDelegate,
                             public ZOVEditActivityItemProviderDelegate,
                             public ImageOutputSettingsDelegate,
                             public ui::DocumentInteractionControllerDelegate {
public:
    explicit Roles(std::weak_ptr<ZOVEditViewController> editor) : editor_(std::move(editor)) {}

    void performSendToAppForActivity(ZOVOpenInAppActivity& activity) override {
        if (auto editor = editor_.lock()) editor->export_->performSendToAppForActivity(activity);
    }
    void performExportForActivity(ZOVExportActivity& activity) override {
        if (auto editor = editor_.lock()) editor->export_->performExportForActivity(activity);
    }
    void imageOutputSettingsViewControllerDidEndWithSave(ImageOutputSettingsViewController& controller,
                                                         bool save) override {
        if (auto editor = editor_.lock())
            editor->export_->imageOutputSettingsViewControllerDidEndWithSave(controller, save);
    }
    // The open-in menu's notices need nothing here: a desktop window has no status bar to hide, and the
    // chosen application gets the file as it is.

    // On the share sheet's worker, which waits while the picture is rendered as an export is, on the
    // export's queue under a progress HUD over the editor; the JPEG is encoded and written here. A share
    // whose progress ended (the editor closed or left the window) gets nothing.
    ui::ActivityItem itemForActivityItemProvider(ZOVEditActivityItemProvider& provider) override {
        const ui::ActivityType& type = provider.activityType();
        // These two render on roads of their own.
        if (type == ZOVExportActivity::activityTypeString() ||
            type == ZOVOpenInAppActivity::activityTypeString())
            return provider.placeholderItem();

        auto source = std::make_shared<ShareItemSource>();
        base::Semaphore rendered;
        base::Queue::main().async([weak = editor_, source, done = std::make_shared<SignalWhenDone>(rendered)] {
            auto editor = weak.lock();
            if (!editor || !editor->isViewLoaded()) return;
            auto progress = ui::ProgressWork::begin(editor->view(), base::localized("Preparing image"));
            // Read on the main queue, where the editor's state lives; used on the worker.
            const bool keep = editor->export_->sendToAppKeepsMetadata() && editor->currentPhotoMetadata();
            base::Value metadata =
                keep ? base::Value(*editor->currentPhotoMetadata()) : base::Value(base::Dictionary());
            std::string name;
            if (const auto& asset = editor->currentAsset()) name = asset->originalFilename().value_or(std::string());
            editor->export_->renderEditUnderProgress(
                progress, {},
                [source, done, progress, metadata = std::move(metadata),
                 name = std::move(name)](std::optional<imageio::Bitmap> pixels) mutable -> std::function<void()> {
                    if (!pixels) return [progress] { progress->end(); };
                    base::Value properties = ImageMetadata::metadataWithModifiedImageOrientation(
                        metadata, ImageMetadata::ImageOrientationUp, static_cast<std::uint64_t>(pixels->width),
                        static_cast<std::uint64_t>(pixels->height), std::string(ImageMetadata::kSoftwareTag),
                        std::nullopt);
                    auto made = std::make_shared<imageio::Bitmap>(std::move(*pixels));
                    // Delivered only by the main part, which a cancelled share never runs.
                    return [source, done, progress, made, properties = std::move(properties),
                            name = std::move(name)]() mutable {
                        {
                            std::lock_guard lock(source->mutex);
                            source->bitmap = std::move(*made);
                            source->metadata = std::move(properties);
                            source->originalFileName = std::move(name);
                        }
                        progress->end();
                    };
                });
        });
        if (!rendered.wait(ZOVEditViewController::kShareItemRenderTimeout)) {
            base::log("Editor share: the picture was not rendered in time; nothing is shared");
            return {};
        }
        std::lock_guard lock(source->mutex);
        if (!source->bitmap) return {};
        auto data = UIImageSave::jpegImageWithQuality(
            *source->bitmap, ZOVEditViewController::kShareItemJPEGQuality, &source->metadata);
        if (!data) return {};
        const std::string path = provider.shareFiles().pathForOriginalFileName(source->originalFileName);
        if (path.empty()) {
            base::log("Editor share: no private folder for the shared file");
            return {};
        }
        auto written = base::File::writeAtomically(path, *data);
        if (!written.ok()) {
            base::log("Editor share: the shared file was not written: " +
                      written.error().localizedDescription);
            return {};
        }
        auto item = ui::ActivityItem::withFile(path);
        // The clipboard takes the picture itself.
        if (type == ui::ActivityTypes::CopyToPasteboard) item.image = imageio::uiImageFromBitmap(*source->bitmap);
        return item;
    }

private:
    std::weak_ptr<ZOVEditViewController> editor_;
};

ZOVEditExport::ZOVEditExport(ZOVEditViewController& editor) : editor_(editor) {}

ZOVEditExport::~ZOVEditExport() = default;

std::shared_ptr<ZOVEditExport::Roles> ZOVEditExport::roles() {
    if (!roles_) roles_ = std::make_shared<Roles>(editor_.weakSelf());
    return roles_;
}

void ZOVEditExport::finishSendToAppFiles() {
    if (sendToAppFiles_) sendToAppFiles_->finish();
}

// ---- The share sheet ----

void ZOVEditExport::activityAction() {
    GAManager::trackEvent("UI", "Editor", "Activity");
    if (editor_.loadingState_ != ZOVEditViewController::kWorkingImageLoaded) return;
    // The sheet takes a moment to gather what it offers: progress shows from the tap until it is up.
    std::weak_ptr<ui::ProgressHUD> hud = ui::showProgressHUDNow(editor_.view());
    auto delegates = roles();
    // The sheet's stand-in picture is the photo's still: a RAW is not developed for it here.
    auto provider = std::make_shared<ZOVEditActivityItemProvider>(editor_.photoStillUIImageAtScale(
        ZOVEditViewController::kActivityPlaceholderScale, editor_.displayColorSpace()));
    provider->activityItemProviderDelegate = delegates;
    auto openInApp = std::make_shared<ZOVOpenInAppActivity>();
    openInApp->delegate = delegates;
    auto exportActivity = std::make_shared<ZOVExportActivity>();
    exportActivity->delegate = delegates;
    auto sheet = std::make_shared<ZOVActivityViewController>(
        std::vector<ui::ActivityItem>{ui::ActivityItem::withProvider(provider)},
        std::vector<std::shared_ptr<ui::Activity>>{openInApp, exportActivity});
    sheet->setViewControllerControllingStatusbar(editor_.selfPtr());
    // The desktop offers none of the activities the editor leaves out elsewhere (message, save to the
    // camera roll, assign to contact, print): nothing to exclude.
    sheet->completionWithItemsHandler = [weak = editor_.weakSelf(), provider](
                                            const ui::ActivityType& type, bool completed,
                                            const std::optional<base::Error>&) {
        // The share has ended: its files go, unless they were handed on by reference.
        auto files = provider->takeShareFiles();
        auto self = weak.lock();
        if (self && completed) self->trackExportAdjustedParameters();
        if (self && completed && handsFileOnByReference(type))
            self->export_->handedOnShareFiles_.push_back(std::move(files));
        else
            files->finish();
    };
    sheet->popoverPresentationController().setBarButtonItem(editor_.activityBarButtonItem_);
    editor_.presentViewController(sheet, true, [hud] {
        if (auto shown = hud.lock()) shown->hide(true);
    });
    if (!sheet->presentingViewController())  // refused: no completion comes
        if (auto shown = hud.lock()) shown->hide(false);
}

void ZOVEditExport::performSendToAppForActivity(ZOVOpenInAppActivity& activity) {
    activity.activityDidFinish(true);
    base::Queue::main().after(ZOVEditViewController::kDeferredStep, [weak = editor_.weakSelf()] {
        if (auto self = weak.lock()) self->export_->showSendToAppList();
    });
}

void ZOVEditExport::performExportForActivity(ZOVExportActivity& activity) {
    activity.activityDidFinish(true);
    presentImageOutputSettingsViewControllerForMode(kImageOutputModeExport);
}

void ZOVEditExport::activityButtonLongPress(ui::GestureRecognizer& recognizer) {
    if (recognizer.state() == ui::GestureRecognizerState::Began &&
        editor_.loadingState_ == ZOVEditViewController::kWorkingImageLoaded)
        showSendToAppList();
}

void ZOVEditExport::saveButtonLongPress(ui::GestureRecognizer& recognizer) {
    if (recognizer.state() == ui::GestureRecognizerState::Began &&
        editor_.loadingState_ == ZOVEditViewController::kWorkingImageLoaded)
        presentImageOutputSettingsViewControllerForMode(kImageOutputModeExport);
}

// ---- The output settings dialog ----

const std::shared_ptr<ImageOutputSettingsViewController>& ZOVEditExport::imageOutputSettingsViewController() {
    if (!imageOutputSettingsViewController_) {
        imageOutputSettingsViewController_ = std::make_shared<ImageOutputSettingsViewController>();
        imageOutputSettingsViewController_->delegate = roles();
    }
    return imageOutputSettingsViewController_;
}

void ZOVEditExport::presentImageOutputSettingsViewControllerForMode(int mode) {
    auto dialog = imageOutputSettingsViewController();
    if (dialog->presentingViewController()) return;  // already asking
    const base::Size imageSize = editor_.filterManager()->outputImageSize();
    const double factor = editor_.loadedImageResolution_.width > 0 && editor_.fullImageResolution_.width > 0
                              ? editor_.fullImageResolution_.width / editor_.loadedImageResolution_.width
                              : 1.0;
    dialog->setImageSize(imageSize);
    dialog->setMaxImageSize(scaleSize(imageSize, factor));
    dialog->setMode(mode);
    dialog->setFileName(PHPhotoLibraryExtensions::nextAssetFilename());
    dialog->reset();
    if (ui::Screen::main().idiom() != ui::UserInterfaceIdiom::Phone) {
        dialog->setModalPresentationStyle(ui::ModalPresentationStyle::Popover);
        auto& popover = dialog->popoverPresentationController();
        popover.setBarButtonItem(editor_.saveBarButtonItem_);
        popover.setBackgroundColor(dialog->view()->backgroundColor());
        dialog->view()->setAutoresizingMask(ui::Autoresizing::None);
    } else {
        dialog->view()->setBackgroundColor(ui::Color::black().withAlpha(0.7));
        // Over the screen it follows the window's size.
        dialog->view()->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
        dialog->setModalPresentationStyle(ui::ModalPresentationStyle::OverCurrentContext);
    }
    editor_.presentViewController(dialog, true);
    // The dialog asks before the export goes on: the editor behind the popover is dimmed, as behind a
    // sheet (on a phone the dialog's own backing covers it).
    auto container = std::dynamic_pointer_cast<ui::PresentationContainerView>(dialog->view()->superview());
    if (container && container->style() == ui::ModalPresentationStyle::Popover) container->setDims(true);
}

void ZOVEditExport::imageOutputSettingsViewControllerDidEndWithSave(
    ImageOutputSettingsViewController& controller, bool save) {
    controller.dismissViewController(true, [weak = editor_.weakSelf(), save] {
        auto self = weak.lock();
        if (!self || !save) return;
        auto dialog = self->export_->imageOutputSettingsViewController();
        switch (dialog->mode()) {
            case kImageOutputModeSave:
            case kImageOutputModeExport: {
                std::optional<base::Dictionary> metadata = base::Dictionary();
                if (dialog->saveMetadata() && self->currentPhotoMetadata_)
                    metadata = *self->currentPhotoMetadata_;
                std::optional<std::string> type;
                std::optional<double> quality;
                const auto& formats = ImageOutputSettings::formats();
                if (dialog->fileFormat() >= 0 && dialog->fileFormat() < static_cast<int>(formats.size())) {
                    const auto& format = formats[static_cast<std::size_t>(dialog->fileFormat())];
                    type = format.typeIdentifier;
                    quality = format.lossyCompressionQuality;
                }
                // The HUD is whole and painted before the export starts.
                self->hud_ = ui::ProgressHUD::showHUDAddedTo(self->view(), false);
                ui::ProgressWork::holdKeysUnder(self->hud_);
                if (self->hud_) {
                    self->hud_->setMode(ui::ProgressHUDMode::Indeterminate);
                    self->hud_->setLabelText(base::localized("Exporting Photo"));
                    self->hud_->setMinShowTime(0.5);
                    self->hud_->setBackgroundColor(ui::Color::black().withAlpha(0.2));
                    if (auto* window = self->view()->window()) ui::displayNow(*window);
                }
                self->export_->exportImageAtSize(dialog->saveSize(), metadata, type, quality,
                                                 dialog->saveAlbumName(), dialog->fileName());
                break;
            }
            case kImageOutputModeSendToApp:
                self->export_->showSendToAppListForOutputImageSize(dialog->saveSize(),
                                                                   dialog->saveMetadata());
                break;
            default:
                break;
        }
    });
}

// ---- Export ----

namespace {

// The output settings round each side of the photo to whole pixels on its own, so the render fitted into
// that size by one scale can fall a pixel short on one side: the file takes the size the settings showed
// (a stretch of under a pixel). Other sizes are left as they are.
imaging::Image imageOfRoundedSize(const imaging::Image& image, base::Size size) {
    const base::Rect e = image.extent();
    if (image.isNull() || e.isEmpty() || e.isInfinite() || !(size.width >= 1 && size.height >= 1)) return image;
    if (e.size == size || std::abs(e.width() - size.width) > 1 || std::abs(e.height() - size.height) > 1)
        return image;
    const base::AffineTransform toSize =
        base::AffineTransform::translation(-e.minX(), -e.minY())
            .concatenating(base::AffineTransform::scale(size.width / e.width(), size.height / e.height()));
    return image.clampedToExtent().transformed(toSize).cropped({{0, 0}, size});
}

}  // namespace

void ZOVEditExport::exportImageAtSize(base::Size size, const std::optional<base::Dictionary>& metadata,
                                      const std::optional<std::string>& fileFormatUTI,
                                      std::optional<double> lossyCompressionAmount,
                                      const std::optional<std::string>& albumName,
                                      const std::optional<std::string>& filename) {
    // A RAW photo keeps its depth in the formats that can hold it.
    imaging::PixelFormat pixelFormat = imaging::PixelFormat::RGBA8;
    if (editor_.currentPhotoIsRaw_ && fileFormatUTI &&
        (*fileFormatUTI == imageio::types::PNG || *fileFormatUTI == imageio::types::TIFF ||
         *fileFormatUTI == imageio::types::HEIC))
        pixelFormat = imaging::PixelFormat::RGBAh;
    editor_.produceFilteredImageAtFullResolution(
        true, size,
        [weak = editor_.weakSelf(), size, metadata, fileFormatUTI, lossyCompressionAmount, albumName, filename,
         pixelFormat](imaging::Image fitted) {
            auto self = weak.lock();
            if (!self) return;
            auto context = self->saveRenderingContext();
            const imaging::Image image = imageOfRoundedSize(fitted, size);
            const base::Rect extent = image.extent();
            if (!context || extent.isEmpty() || extent.isInfinite()) {
                self->didFinishSavingProcessedImageWithError(base::Error{
                    "Get Saved Image", -1,
                    base::localized("A failure occurred while attempting to obtain the processed image")});
                return;
            }
            base::Dictionary properties;
            if (metadata) {
                ImageMetadata::ImageGeometry geometry{ImageMetadata::ImageOrientationUp, extent.width(),
                                                      extent.height()};
                base::Value rewritten = ImageMetadata::metadataWithModifiedOrientationAndSizeForImage(
                    base::Value(*metadata), geometry, std::string(ImageMetadata::kSoftwareTag), std::nullopt);
                if (const base::Dictionary* dictionary = rewritten.dictionaryValue())
                    properties = *dictionary;
            }
            // Rendered, encoded and written on the loading queue, in the export's own rendering context: the
            // screen goes on drawing under the HUD. Part of the process's render work, which the exit waits for.
            auto write = [image, properties = std::move(properties), context, pixelFormat,
                          space = self->outputColorSpace_, fileFormatUTI, lossyCompressionAmount, filename,
                          albumName, weak] {
                PHPhotoLibraryExtensions::createNewAssetWithImage(
                    PHPhotoLibraryExtensions::FilterImage{image, properties}, *context, pixelFormat, space,
                    fileFormatUTI, lossyCompressionAmount, filename, albumName,
                    [weak](std::optional<base::Error> error, photos::AssetPtr) {
                        base::Queue::main().async([weak, error] {
                            if (auto self = weak.lock()) self->export_->finishExportWithError(error);
                        });
                    });
            };
            if (base::Queue* queue = self->imageLoadingDispatchQueue())
                gl::renderWork().async(*queue, std::move(write));
            else
                write();
        });
}

void ZOVEditExport::finishExportWithError(const std::optional<base::Error>& error) {
    editor_.didFinishSavingProcessedImageWithError(error);
    if (error) return;
    if (auto hud = ui::ProgressHUD::showHUDAddedTo(editor_.view(), true)) {
        hud->setMode(ui::ProgressHUDMode::Text);
        hud->setLabelText(base::localized("Image Exported"));
        hud->setDetailsLabelText(base::localized("Saved to your library"));
        hud->hide(true, ZOVEditViewController::kExportedMessageDuration);
    }
    auto& review = StoreReviewPromptController::shared();
    review.eventOcurred();
    review.promptIfEventCountExceeded();
}

// ---- Send to another app ----

std::string ZOVEditExport::sendToAppFileURL() const {
    if (!sendToAppFiles_) sendToAppFiles_ = std::make_shared<ZOVShareFiles>();
    return sendToAppFiles_->pathForFileName("Image.jpg");
}

bool ZOVEditExport::sendToAppKeepsMetadata() {
    // A dialog of its own answers, so that the editor's dialog keeps its state.
    auto settings = std::make_shared<ImageOutputSettingsViewController>();
    const base::Size size = editor_.filterManager()->outputImageSize();
    settings->setImageSize(size);
    settings->setMaxImageSize(size);
    settings->setMode(kImageOutputModeSendToApp);
    settings->reset();
    return settings->saveMetadata();
}

void ZOVEditExport::showSendToAppList() {
    auto dialog = imageOutputSettingsViewController();
    if (dialog->presentingViewController()) return;  // the dialog is asking already
    const base::Size size = editor_.filterManager()->outputImageSize();
    dialog->setImageSize(size);
    dialog->setMaxImageSize(size);
    dialog->setMode(kImageOutputModeSendToApp);
    dialog->reset();
    if (ImageOutputSettings::shouldPresentOnSendToApp())
        presentImageOutputSettingsViewControllerForMode(kImageOutputModeSendToApp);
    else
        showSendToAppListForOutputImageSize(dialog->saveSize(), dialog->saveMetadata());
}

void ZOVEditExport::showSendToAppListForOutputImageSize(base::Size size, bool preserveMetadata) {
    auto progress = ui::ProgressWork::begin(editor_.view(), base::localized("Preparing image"));
    const std::uint64_t send = ++sendToAppCount_;
    // A failed render or write takes the HUD away and says why.
    auto fail = [weak = editor_.weakSelf(), progress](const std::string& reason) {
        progress->end();
        base::log("Editor send to app: " + reason);
        if (auto self = weak.lock())
            self->showHUDMessage(base::localized("The image could not be prepared.") + " " + reason);
    };
    const std::string path = sendToAppFileURL();
    if (path.empty()) return fail(base::localized("There is no private folder to write it to."));
    std::optional<base::Value> metadata;
    if (preserveMetadata)
        metadata = editor_.currentPhotoMetadata_ ? base::Value(*editor_.currentPhotoMetadata_)
                                                 : base::Value(base::Dictionary());
    renderEditUnderProgress(
        progress, size,
        [weak = editor_.weakSelf(), send, progress, fail, path,
         metadata](std::optional<imageio::Bitmap> pixels) -> std::function<void()> {
            const auto failing = [fail](std::string reason) { return [fail, reason] { fail(reason); }; };
            if (!pixels) return failing(base::localized("The image could not be rendered."));
            std::optional<base::Value> properties;
            if (metadata) {
                ImageMetadata::ImageGeometry geometry{ImageMetadata::ImageOrientationUp, double(pixels->width),
                                                      double(pixels->height)};
                properties = ImageMetadata::metadataWithModifiedOrientationAndSizeForImage(
                    *metadata, geometry, std::string(ImageMetadata::kSoftwareTag), std::nullopt);
            }
            auto data = UIImageSave::jpegImageWithQuality(*pixels, ZOVEditViewController::kSendToAppJPEGQuality,
                                                          properties ? &*properties : nullptr);
            if (!data) return failing(base::localized("The image could not be encoded."));
            auto written = base::File::writeAtomically(path, *data);
            if (!written.ok()) return failing(written.error().localizedDescription);
            return [weak, send, progress] {
                if (auto self = weak.lock()) self->export_->presentSendToAppMenuStep(send, progress);
            };
        });
}

void ZOVEditExport::renderEditUnderProgress(const std::shared_ptr<ui::ProgressWork>& progress, base::Size size,
                                            RenderedWork work) {
    editor_.produceFilteredImageAtFullResolution(
        false, size, [weak = editor_.weakSelf(), progress, work = std::move(work)](imaging::Image image) {
            auto self = weak.lock();
            if (!self || progress->ended()) return;
            auto context = self->saveRenderingContext();
            const base::Rect extent = image.extent();
            if (!context || extent.isEmpty() || extent.isInfinite()) {
                if (auto main = work(std::nullopt)) main();
                return;
            }
            progress->run(
                [work, context, image, extent, space = self->outputColorSpace_]() -> std::function<void()> {
                    return work(imageio::renderBitmap(*context, image, extent, imaging::PixelFormat::RGBA8, space));
                },
                self->imageLoadingDispatchQueue());
        });
}

bool ZOVEditExport::presentsAnotherScreen() {
    for (std::shared_ptr<ui::ViewController> controller = editor_.selfPtr(); controller;
         controller = controller->parentViewController())
        if (controller->presentedViewController()) return true;
    return false;
}

// Waits until the dialog or the share sheet has gone; a newer send replaces a waiting step.
void ZOVEditExport::presentSendToAppMenuStep(std::uint64_t send, std::shared_ptr<ui::ProgressWork> progress) {
    if (send != sendToAppCount_) {
        progress->end();
        return;
    }
    if (presentsAnotherScreen()) {
        base::Queue::main().after(0.1, [weak = editor_.weakSelf(), send, progress] {
            if (auto self = weak.lock()) self->export_->presentSendToAppMenuStep(send, progress);
        });
        return;
    }
    progress->end();
    documentInteractionController_ =
        ui::DocumentInteractionController::interactionControllerWithURL(sendToAppFileURL());
    documentInteractionController_->delegate = roles();
    documentInteractionController_->presentOpenInMenuFromBarButtonItem(editor_.activityBarButtonItem_,
                                                                       editor_, true);
}
