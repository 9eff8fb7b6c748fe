/*
 * Takes three library items through loading, exposure ordering, preview and saving, while the
 * screen object does the fusing. Preparation builds the screen and asks each item for its image
 * and its metadata; the answers come back to the main queue and fill two maps keyed by identifier.
 * Once both maps are full, the images go to the screen in exposure order. The first failure ends
 * the load and is shown on the screen instead. A save later has the screen render at full size and
 * passes the result to the inherited save steps.
 */
#include "compose/ui/ZOVHDRFusionActivity.h"

#include <set>

#include "compose/core/FusionExposureOrder.h"
#include "compose/core/FusionLibraryWrite.h"
#include "compose/ui/FusionPreviewView.h"
#include "library/core/ImageMetadata.h"
#include "library/core/ZOVAsset.h"
#include "platform/base/Localized.h"
#include "platform/base/Queue.h"
#include "platform/gl/Context.h"

namespace {
// The screen tests for three images with its own literal, so a change here has to be made there
// too.
constexpr std::size_t kShotCount = 3;
}

std::shared_ptr<ZOVHDRFusionActivity> ZOVHDRFusionActivity::selfPointer() {
    return std::static_pointer_cast<ZOVHDRFusionActivity>(shared_from_this());
}

std::string ZOVHDRFusionActivity::activityTitle() const {
    return base::localized("HDR Fusion");
}

ui::Image ZOVHDRFusionActivity::activityImage() const {
    return ui::Image::named("HDRFusionActivityIcon");
}

bool ZOVHDRFusionActivity::canPerformWithActivityItems(const std::vector<ui::ActivityItem>& items) const {
    return imageItemCount(items) == kShotCount;
}

void ZOVHDRFusionActivity::makeEaglContext() {
    if (!eaglContext_) eaglContext_ = FusionPreviewView::applicationContext();
}

void ZOVHDRFusionActivity::prepareWithActivityItems(const std::vector<ui::ActivityItem>&) {
    // Got here when no one got it on a worker first.
    if (!eaglContext_) eaglContext_ = FusionPreviewView::applicationContext();
    screen_ = std::make_shared<ZOVHDRFusionViewController>();
    screen_->setDelegate(std::static_pointer_cast<ZOVHDRFusionViewControllerDelegate>(selfPointer()));
    screen_->setEaglContext(eaglContext_);
    // Comes last because loading can fail at once, and failLoading reports only to a screen that
    // already exists.
    loadAssets();
}

// Only the first failure of a load reaches the screen. The flag also makes `stored` ignore results
// that arrive afterwards.
void ZOVHDRFusionActivity::failLoading(ErrorCode code, const std::string& description) {
    if (loadingFailed_) return;
    loadingFailed_ = true;
    if (screen_) screen_->showLoadingError({kErrorDomain, code, description});
}

void ZOVHDRFusionActivity::loadAssets() {
    // Progress and completion are judged by the sizes of these maps, so entries from an earlier
    // load must not be counted.
    loadedImages_.clear();
    loadedMetadatas_.clear();
    loadingFailed_ = false;
    if (imageAssetsToFuse_.size() != kShotCount) {
        failLoading(kErrorWrongCount, base::localized("HDR fusion needs three photos."));
        return;
    }
    std::weak_ptr<ZOVHDRFusionActivity> weak = selfPointer();
    const std::size_t expected = imageAssetsToFuse_.size();
    // After each result: the progress, and the images once every item has given both.
    auto stored = [weak, expected] {
        auto strong = weak.lock();
        if (!strong || strong->loadingFailed_) return;
        // Three items give six results: with two images and one set of metadata stored, progress
        // is 3 / 6 = 0.5.
        const std::size_t done = strong->loadedImages_.size() + strong->loadedMetadatas_.size();
        strong->screen_->setLoadingProgress(double(done) / double(2 * expected));
        if (strong->loadedImages_.size() == expected && strong->loadedMetadatas_.size() == expected)
            strong->provideImagesToViewController(strong->loadedImages_, strong->loadedMetadatas_);
    };
    std::set<std::string> identifiers;
    // Checks every item before requesting anything, so a bad one fails the load with no request
    // started. The loop below relies on this when it dereferences the identifier.
    for (const auto& asset : imageAssetsToFuse_) {
        const std::optional<std::string> identifier = asset ? asset->persistentIdentifier() : std::nullopt;
        // Results are kept by identifier: the same item twice could never complete.
        if (!identifier || !identifiers.insert(*identifier).second) {
            failLoading(kErrorImageMissing, base::localized("One of the photos could not be loaded."));
            return;
        }
    }
    for (const auto& asset : imageAssetsToFuse_) {
        const std::string identifier = *asset->persistentIdentifier();
        asset->getMetadata([weak, identifier, stored](std::optional<base::Dictionary> metadata) {
            // Both maps are changed only on the main queue, which is why they need no lock. Absent
            // metadata is stored as an empty optional and still counts as a result, so it does not
            // hold up the load.
            base::Queue::main().async([weak, identifier, stored, metadata] {
                if (auto strong = weak.lock()) strong->loadedMetadatas_[identifier] = metadata;
                stored();
            });
        });
        asset->getCIImageWithOptions(
            ZOVAsset::kUnadjusted, [weak, identifier, stored](const imaging::Image& image) {
                base::Queue::main().async([weak, identifier, stored, image] {
                    auto strong = weak.lock();
                    if (!strong) return;
                    // Unlike absent metadata, an empty image fails the whole load.
                    if (!image) {
                        strong->failLoading(kErrorImageMissing,
                                            base::localized("One of the photos could not be loaded."));
                        return;
                    }
                    strong->loadedImages_[identifier] = image;
                    stored();
                });
            });
    }
}

void ZOVHDRFusionActivity::provideImagesToViewController(
    const std::map<std::string, imaging::Image>& images,
    const std::map<std::string, std::optional<base::Dictionary>>& metadatas) {
    // Built in the order of the items, so that the positions returned by the ordering index
    // imageAssetsToFuse_ directly. An order of 2, 0, 1 would put the third item's image first.
    std::vector<std::optional<base::Dictionary>> ordered;
    for (const auto& asset : imageAssetsToFuse_) {
        auto found = metadatas.find(asset->persistentIdentifier().value_or(""));
        ordered.push_back(found != metadatas.end() ? found->second : std::nullopt);
    }
    std::vector<imaging::Image> shots;
    for (std::size_t position : FusionExposureOrder::order(ordered)) {
        auto found = images.find(imageAssetsToFuse_[position]->persistentIdentifier().value_or(""));
        if (found == images.end() || !found->second) {
            failLoading(kErrorImageMissing, base::localized("One of the photos could not be loaded."));
            return;
        }
        shots.push_back(found->second);
    }
    // Reached only with every image found. The screen starts its preview now if it has appeared,
    // otherwise when it does.
    screen_->setImages(std::move(shots));
}

// ---- Cancel and save ----

void ZOVHDRFusionActivity::hdrFusionCancelAction(ZOVHDRFusionViewController&) {
    cancelled();
}

void ZOVHDRFusionActivity::hdrFusionSaveAction(ZOVHDRFusionViewController& controller) {
    if (!beginSave(controller)) return;
    std::weak_ptr<ZOVHDRFusionActivity> weak = selfPointer();
    // A moment later, so that the HUD is drawn first.
    base::Queue::main().after(kSaveDelay, [weak] {
        auto strong = weak.lock();
        if (!strong) return;
        // The callback holds the activity weakly, so a long render does not keep it alive; if it
        // has gone by then, the result is dropped.
        strong->screen_->renderFullResolutionFusedImage(
            imaging::ColorSpace::SRGB, imaging::PixelFormat::RGBA8,
            [weak](std::optional<ui::Image> image) {
                auto strong = weak.lock();
                if (!strong) return;
                if (!image) {
                    strong->finishSave(base::Error{kErrorDomain, kErrorRender,
                                                   base::localized("The fused photo could not be made.")});
                    return;
                }
                // The metadata of the last item as the caller gave them.
                strong->saveRendered(*image, strong->imageAssetsToFuse_.back(), ImageMetadata::kSoftwareTag,
                                     FusionLibraryWrite::kBracketTypeHDR);
            });
    });
}
