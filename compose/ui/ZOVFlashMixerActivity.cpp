#include "compose/ui/ZOVFlashMixerActivity.h"

#include "compose/core/FusionLibraryWrite.h"
#include "compose/ui/FusionPreviewView.h"
#include "engine/core/CIImageUtil.h"
#include "engine/core/ZOVLightingMixFilter.h"
#include "library/core/ZOVAsset.h"
#include "platform/base/Localized.h"
#include "platform/base/Queue.h"

namespace {
constexpr std::size_t kMaximumImages = 9;
}

std::shared_ptr<ZOVFlashMixerActivity> ZOVFlashMixerActivity::selfPointer() {
    return std::static_pointer_cast<ZOVFlashMixerActivity>(shared_from_this());
}

std::string ZOVFlashMixerActivity::activityTitle() const {
    return base::localized("Flash Fusion");
}

ui::Image ZOVFlashMixerActivity::activityImage() const {
    return ui::Image::named("FlashMixerActivityIcon");
}

bool ZOVFlashMixerActivity::canPerformWithActivityItems(const std::vector<ui::ActivityItem>& items) const {
    const std::size_t images = imageItemCount(items);
    return images >= 1 && images <= kMaximumImages;
}

void ZOVFlashMixerActivity::makeEaglContext() {
    if (!eaglContext_) eaglContext_ = FusionPreviewView::applicationContext();
    // The mixer's kernel is read and checked once a process, in a GL context of its own: here, not on
    // the main thread as the screen makes its filter.
    ZOVLightingMixFilter();
}

void ZOVFlashMixerActivity::prepareWithActivityItems(const std::vector<ui::ActivityItem>&) {
    // Got here when no one got it on a worker first.
    if (!eaglContext_) eaglContext_ = FusionPreviewView::applicationContext();
    screen_ = std::make_shared<ZOVFlashMixerViewController>(eaglContext_);
    screen_->setDelegate(std::static_pointer_cast<ZOVFlashMixerViewControllerDelegate>(selfPointer()));
    loadShot(noFlashImage_, false);
    loadShot(flashImage_, true);
}

void ZOVFlashMixerActivity::loadShot(const std::shared_ptr<ZOVAsset>& asset, bool lit) {
    std::weak_ptr<ZOVFlashMixerActivity> weak = selfPointer();
    auto deliver = [weak, lit](const imaging::Image& image) {
        base::Queue::main().async([weak, lit, image] {
            auto strong = weak.lock();
            if (!strong) return;
            if (!image) {
                strong->screen_->showLoadingError(
                    {kErrorDomain, kErrorImageMissing,
                     base::localized("One of the photos could not be loaded.")});
            } else if (lit) {
                strong->screen_->setFlashImage(image);
            } else {
                strong->screen_->setNoFlashImage(image);
            }
        });
    };
    if (!asset) {
        deliver({});
        return;
    }
    asset->getCIImageWithOptions(ZOVAsset::kUnadjusted, deliver);
}

void ZOVFlashMixerActivity::flashMixerCancelAction(ZOVFlashMixerViewController&) {
    cancelled();
}

void ZOVFlashMixerActivity::flashMixerSaveAction(ZOVFlashMixerViewController& controller) {
    if (!beginSave(controller)) return;
    std::weak_ptr<ZOVFlashMixerActivity> weak = selfPointer();
    // A moment later, so that the HUD is drawn first; mixed and rendered on the screen's worker (whose
    // GL context is made there too).
    base::Queue::main().after(kSaveDelay, [weak] {
        auto strong = weak.lock();
        if (!strong) return;
        strong->screen_->renderFullResolutionFusedImage(
            imaging::ColorSpace::SRGB, ZOVFlashMixerViewController::outputCIFormat(),
            [weak](std::optional<ui::Image> rendered) {
                auto strong = weak.lock();
                // A cancel has already finished the activity: the save ends with it.
                if (!strong || strong->screen_->isCancelled()) return;
                if (!rendered) {
                    strong->finishSave(base::Error{kErrorDomain, kErrorRender,
                                                   base::localized("The fused photo could not be made.")});
                    return;
                }
                // The no-flash shot's metadata, made upright as the rendered pixels already are.
                strong->saveRendered(*rendered, strong->noFlashImage_, std::nullopt,
                                     FusionLibraryWrite::kBracketTypeFlash);
            });
    });
}
