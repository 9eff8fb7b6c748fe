// ZOVEditViewController: the hand-offs to the filter-splash tool and to the brushed application. The tool
// gets the photo as the editor shows it; its result becomes the new base image and the recorded
// adjustments gain the settings that made it. The brushed application builds a mask document over the
// photo without and with the tune adjustments (tune mode) or the focus blur (Focus panel), lets the user
// paint where they apply, and renders the result into the base image.
#include <algorithm>
#include <functional>
#include <utility>

#include "app/core/GAManager.h"
#include "app/ui/ZOVUISkin.h"
#include "editmodel/core/ParameterConfiguration.h"
#include "editmodel/core/ParameterImage.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "editmodel/ui/ZOVGLKFilteredImageView.h"
#include "editor/ui/ModePickerViewController.h"
#include "editor/ui/ZOVEditToolSteps.h"
#include "editor/ui/ZOVEditUndoHistory.h"
#include "editor/ui/ZOVEditViewController.h"
#include "effects/ui/ZOVEffectsViewController.h"
#include "engine/core/CIImageUtil.h"
#include "platform/base/Bundle.h"
#include "platform/base/Localized.h"
#include "platform/base/Log.h"
#include "platform/base/Queue.h"
#include "platform/gl/Context.h"
#include "platform/imaging/Parameter.h"
#include "platform/imaging/UIImageConversion.h"
#include "platform/ui/DesktopInput.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ProgressWork.h"
#include "platform/ui/Window.h"
#include "tools/ui/decorations/ZOVFrameViewController.h"
#include "tools/ui/overlays/FocusViewController.h"

namespace {

constexpr double kFilterSplashMaximumSide = 4096;

// A bitmap (RGBA, top row first) as a document image parameter.
ParameterValue filterSplashMaskParameter(const imaging::Bitmap& mask) {
    if (mask.width <= 0 || mask.height <= 0) return ParameterValue(ParameterImage::emptyImage());
    return ParameterValue(ParameterImagePtr(BitmapParameterImage::imageWithBitmap(mask)));
}

// A mask of one grey level everywhere (0 black, 255 white).
ParameterValue filterSplashConstantMaskParameter(std::uint8_t level) {
    return ParameterValue(ParameterImagePtr(std::make_shared<BitmapParameterImage>(
        1, 1, std::vector<std::uint8_t>{level, level, level, 255})));
}

double filterSplashCappedScale(base::Size output) {
    if (!(output.width > 0 && output.height > 0)) return 1;
    return double(std::min({float(kFilterSplashMaximumSide / output.width),
                            float(kFilterSplashMaximumSide / output.height), 1.0f}));
}

}  // namespace

// ---- The filter-splash tool ----

void ZOVEditViewController::enterFilterSplashMode() {
    if (filterSplashViewController_ || filterSplashStarting_) return;
    // The tool previews the whole photo: it opens once the photo is back at zoom 1.
    filterSplashStarting_ = true;
    ZOVEditToolSteps::afterZoomReset(*this, [](ZOVEditViewController& self) {
        self.filterSplashStarting_ = false;
        self.presentFilterSplash();
    });
}

void ZOVEditViewController::presentFilterSplash() {
    if (filterSplashViewController_) return;
    auto manager = filterManager();
    auto tool = std::make_shared<ZOVFilterSplashViewController>(manager->eaglContext(), manager->ciContext(),
                                                                manager->intermediateColorSpace());
    tool->setDelegate(selfPtr());
    tool->setDataSource(selfPtr());
    filterSplashViewController_ = tool;
    auto navigation = ui::NavigationController::withRoot(tool);
    navigation->view()->setTintColor(ZOVUISkin::sharedSkin().tintColor());
    presentViewController(navigation, true);
    if (!navigation->presentingViewController()) filterSplashViewController_.reset();
}

imaging::Image ZOVEditViewController::inputImageForPreviewAtSize(base::Size size, bool square,
                                                                 ZOVFilterSplashViewController&) {
    const base::Size output = filterManager()->outputImageSize();
    if (!(output.width > 0 && output.height > 0)) return {};
    const float sx = float(size.width / output.width), sy = float(size.height / output.height);
    const imaging::Image image = filteredPhotoAtScale(square ? std::max(sx, sy) : std::min(sx, sy));
    return square ? CIImageUtil::croppedToSquare(image) : image;
}

// A RAW's develop at the preview's scale is made on a worker first: the picture is then built of it.
void ZOVEditViewController::whenPreviewAtSizeIsReady(base::Size size, bool square, ZOVFilterSplashViewController& tool,
                                                     std::function<void(imaging::Image)> then) {
    std::weak_ptr<ZOVFilterSplashViewController> weakTool =
        std::static_pointer_cast<ZOVFilterSplashViewController>(tool.shared_from_this());
    filterManager()->afterRawDevelopsOf([this, size, square, &tool] { inputImageForPreviewAtSize(size, square, tool); },
                                        [weak = weakSelf(), weakTool, size, square, then = std::move(then)] {
                                            auto self = weak.lock();
                                            auto tool = weakTool.lock();
                                            then(self && tool ? self->inputImageForPreviewAtSize(size, square, *tool)
                                                              : imaging::Image());
                                        });
}

imaging::Image ZOVEditViewController::inputImageForFilterSplashVC(ZOVFilterSplashViewController&) {
    return filteredPhotoAtScale(1);
}

void ZOVEditViewController::whenInputImageIsReady(ZOVFilterSplashViewController&, std::function<void(bool ready)> then) {
    whenWorkingImageSettles([weak = weakSelf(), then = std::move(then)](bool loaded) {
        auto self = weak.lock();
        if (!self || !loaded || !self->filterManager()->isRawMode()) {
            then(loaded && self);
            return;
        }
        // The full-size develop takes seconds: made on a worker, in hand while `then` builds the photo.
        self->filterManager()->afterRawDevelopsOf(
            [weak] {
                if (auto editor = weak.lock()) editor->filteredPhotoAtScale(1);
            },
            [then] { then(true); });
    });
}

void ZOVEditViewController::filterSplashDidCancel(ZOVFilterSplashViewController& tool) {
    GAManager::trackEvent("UI", "Editor", "Filter Splash Cancel");
    auto presented = tool.navigationController() ? tool.navigationController()->shared_from_this() : nullptr;
    auto done = [weak = weakSelf()] {
        auto self = weak.lock();
        if (!self) return;
        self->currentPickerMode_ = ModePickerModes::None;
        self->modePickerViewController()->setCurrentMode(ModePickerModes::None, false);
        self->filterSplashViewController_.reset();
        base::Queue::main().after(0.01, [weak] {
            if (auto editor = weak.lock()) editor->glkFilteredImageView_->setNeedsDisplay();
        });
    };
    if (presented && presented->presentingViewController()) {
        std::static_pointer_cast<ui::ViewController>(presented)->dismissViewController(true, done);
    } else {
        done();
    }
}

void ZOVEditViewController::filterSplashDidComplete(ZOVFilterSplashViewController& tool,
                                                    const imaging::Image& output,
                                                    const imaging::Bitmap& mask) {
    GAManager::trackEvent("UI", "Editor", "Filter Splash Apply");
    auto presented = tool.navigationController() ? tool.navigationController()->shared_from_this() : nullptr;
    filterSplashViewController_.reset();
    currentPickerMode_ = ModePickerModes::None;
    modePickerViewController()->setCurrentMode(ModePickerModes::None, false);

    FilterConfigurationSet step;
    if (auto id = step.parameterConfigurationNamed("FilterSplashEffect.EffectId"))
        id->setValue(ParameterValue(base::Value(tool.pickedEffectId())));
    if (auto amount = step.parameterConfigurationNamed("FilterSplashEffect.Amount"))
        amount->setValue(ParameterValue(base::Value(tool.effetctStrength())));
    // The tool made the mask's document image, its PNG form included, on its worker.
    if (auto image = step.parameterConfigurationNamed("Mask.Image"))
        image->setValue(tool.appliedMaskImage() ? ParameterValue(tool.appliedMaskImage())
                                                : filterSplashMaskParameter(mask));

    const FilterSettings settings = config()->filterSettings();
    ZOVEditUndoHistory::forEditor(*this).addUndoStep(base::localized("Filter Splash"), settings, true);
    // The output carries the settings that were live when the tool opened: the replay applies them first.
    if (!config()->allPararametersAreDefaults())
        imageAdjustments_ = imageAdjustments_.adjustmentsAfterApplyingFilterSettings(settings);
    imageAdjustments_ = imageAdjustments_.adjustmentsAfterApplyingFilterSettings(step.filterSettings());
    config()->resetToDefaults();
    modePickerViewController()->updateActiveStates();

    // The tool stays over the editor, its picture under Apply's HUD, until the editor's view has drawn the
    // result: its closing never shows the photo from before under it.
    base::Queue::main().after(0.01, [weak = weakSelf(), presented, output] {
        auto self = weak.lock();
        if (!self) return;
        const bool replaced = self->replaceBaseImageWithImage(output);
        if (!replaced) self->showHUDMessage(base::localized("The filter splash could not be applied."));
        self->filterManager()->setConfig(self->config());
        self->glkFilteredImageView_->filterParametersDidChange();
        self->updateButtonStates();
        closeFilterSplashOnceDrawn(weak, presented, replaced ? kFilterSplashCloseLooks : 0);
    });
}

void ZOVEditViewController::closeFilterSplashOnceDrawn(std::weak_ptr<ZOVEditViewController> weak,
                                                       std::shared_ptr<ui::ViewController> presented, int looks) {
    auto self = weak.lock();
    if (!presented || !presented->presentingViewController()) return;
    if (self && looks > 0 && !ZOVEditToolSteps::documentDrawn(*self)) {
        base::Queue::main().after(kFilterSplashCloseLook, [weak = std::move(weak), presented = std::move(presented), looks] {
            closeFilterSplashOnceDrawn(weak, presented, looks - 1);
        });
        return;
    }
    if (presented->isViewLoaded()) ui::ProgressHUD::hideHUDForView(presented->view(), true);
    presented->dismissViewController(true);
}

// ---- The brushed application ----

void ZOVEditViewController::enterFilterSplashModeWithCurrentAdjustments() {
    if (brushApplicationOpen_ || brushStarting_) return;
    const auto& panel = currentModeViewController_;
    const bool fromPanel = std::dynamic_pointer_cast<FocusViewController>(panel) ||
                           std::dynamic_pointer_cast<ZOVEffectsViewController>(panel) ||
                           std::dynamic_pointer_cast<ZOVFrameViewController>(panel);
    if (currentPhoto_.extent().isEmpty() || (!inTuneMode_ && !fromPanel)) {
        handBrushTouchesOver(false);
        return;
    }
    GAManager::trackEvent("UI", "Editor", "Adjustments SA Brush");
    // The pictures are rendered once the photo is back at zoom 1, behind a progress HUD. What the hand
    // does from now on is kept until the paint screen is in place: played to it from its presentation on,
    // dropped before (it was made on the editor the display still showed).
    brushStarting_ = true;
    keepBrushTouches();
    ZOVEditToolSteps::afterZoomReset(*this, [](ZOVEditViewController& self) {
        auto start = [weak = self.weakSelf()] {
            auto editor = weak.lock();
            if (!editor) return;
            editor->brushStarting_ = false;
            editor->startBrushApplication();
            if (!editor->brushApplicationOpen_) editor->handBrushTouchesOver(false);
        };
        if (self.brushPreparationGate_)
            self.brushPreparationGate_(BrushPreparationStep::Presentation, start);
        else
            start();
    });
}

void ZOVEditViewController::notePictureBeforeTool() {
    if (glkFilteredImageView_) pictureBeforeTool_ = glkFilteredImageView_->shownPicture();
}

void ZOVEditViewController::keepBrushTouches() {
    if (brushTouchKeeper_ && brushTouchKeeper_->keeping()) return;
    // Until the paint screen is on its way the display shows the editor: a stroke made there reaches nothing.
    if (auto root = view(); root && root->window())
        brushTouchKeeper_ = ui::TouchKeeper::keepTouchesOf(*root->window(), false);
}

// The paint screen is in place (the kept touches are played to it), or will not come (they are dropped).
void ZOVEditViewController::handBrushTouchesOver(bool placed) {
    auto keeper = std::exchange(brushTouchKeeper_, nullptr);
    if (!keeper) return;
    if (!placed) {
        keeper->discard();
        return;
    }
    if (auto root = view(); root && root->window()) root->window()->layoutIfNeeded();
    keeper->handOver(filterSplashPaintViewController_ ? filterSplashPaintViewController_->contentView() : nullptr);
}

// The photo with only the geometry applied, the whole of it at the given scale (not the view's region).
imaging::Image ZOVEditViewController::filteredPhotoWithOnlyGeometryAppliedAtAScale(double scale) {
    auto manager = filterManager();
    const double previousScale = manager->renderScale();
    const base::Rect previousROI = manager->renderROI();
    manager->setRenderScale(std::min(scale, 1.0));
    manager->setRenderROI({});
    imaging::Image output = manager->outputImageWithOnlyGeometryApplied();
    manager->setRenderScale(previousScale);
    manager->setRenderROI(previousROI);
    return output;
}

// The paint screen comes up at once, without a document: the strokes made on it while the pictures are
// made are kept by its painting view and painted when the document comes (those made while it came up
// were kept for it, see keepBrushTouches). It shows the photo as the editor showed it before the tool
// meanwhile.
void ZOVEditViewController::startBrushApplication() {
    if (brushApplicationOpen_ || currentPhoto_.extent().isEmpty()) return;
    std::string title;
    unsigned paintMode = ZOVFilterSplashPaintingView::kPaint;
    if (inTuneMode_) {
        title = base::localized("Adjustments Brush");
    } else if (std::dynamic_pointer_cast<ZOVEffectsViewController>(currentModeViewController_)) {
        title = base::localized("Effect Brush");
    } else if (std::dynamic_pointer_cast<FocusViewController>(currentModeViewController_)) {
        title = base::localized("Focus Brush");
    } else if (std::dynamic_pointer_cast<ZOVFrameViewController>(currentModeViewController_)) {
        paintMode = ZOVFilterSplashPaintingView::kErase;
        title = base::localized("Frame Brush");
    } else {
        return;
    }
    brushFromTuneMode_ = inTuneMode_;
    brushStartMode_ = currentPickerMode_;
    // The pictures' chains are built once the screen is up (a turn of the main queue of its own), unless
    // it was closed meanwhile; a worker renders them.
    presentBrushApplication(title, paintMode, [weak = weakSelf()](const std::shared_ptr<ZOVFilterSplashPaintViewController>& paint) {
        if (auto self = weak.lock(); self && self->filterSplashPaintViewController_ == paint)
            self->handBrushTouchesOver(self->brushApplicationOpen_);
        base::Queue::main().async([weak, paint] {
            auto self = weak.lock();
            if (!self || !self->brushAwaitsPictures(paint)) return;
            auto prepare = [weak, paint] {
                if (auto editor = weak.lock()) editor->prepareBrushPictures(paint);
            };
            if (self->brushPreparationGate_)
                self->brushPreparationGate_(BrushPreparationStep::Start, prepare);
            else
                prepare();
        });
    });
}

bool ZOVEditViewController::brushAwaitsPictures(const std::shared_ptr<ZOVFilterSplashPaintViewController>& paint) const {
    return filterSplashPaintViewController_ == paint && brushApplicationOpen_ && !brushDocument_;
}

namespace {

// The framed picture over opaque black: where the frame is erased around the photo nothing lies behind it,
// and a picture that shows, applies and saves the same there has to be opaque.
imaging::Image overOpaqueBlack(const imaging::Image& image) {
    if (!image) return image;
    return image.compositedOver(imaging::Image::constantColor(imaging::Color{0, 0, 0, 1})).cropped(image.extent());
}

// What the progress of the brush's Apply covers: the paint screen with its bar.
std::shared_ptr<ui::View> brushWorkView(ZOVFilterSplashPaintViewController& paint) {
    if (auto navigation = paint.navigationController(); navigation && navigation->view()) return navigation->view();
    return paint.view();
}

// A spinner over the paint screen that lets the strokes through to it.
std::weak_ptr<ui::ProgressHUD> showPassThroughSpinner(const std::shared_ptr<ZOVFilterSplashPaintViewController>& paint) {
    const auto root = paint->view();
    if (!root) return {};
    auto shown = ui::ProgressHUD::showHUDAddedTo(root, false);
    shown->setMode(ui::ProgressHUDMode::Indeterminate);
    shown->setPassesTouchesThrough(true);
    return shown;
}

// What a stage of the brushed Apply builds its picture of, taken on the main thread as the stage starts.
struct BrushStageInputs {
    FilterSettings settings;
    imaging::Image input;
    std::shared_ptr<imageio::RawFilter> raw;
    base::Dictionary metadata;
    bool wideColor = false;
    // Names the share group whose contexts the picture's render contexts are.
    std::shared_ptr<gl::Context> glContext;
    // Over opaque black, with the document's frame drawn (the Frames brush).
    bool framed = false;
};

// The stage's picture, built on a worker with a context of the share group current: a filter manager of
// its own takes the document (its mask decoded here), the input, the tone maps it needs and the stickers
// and frame drawn, so that nothing of the editor's manager is read or changed off the main thread.
imaging::Image brushStagePicture(const BrushStageInputs& taken) {
    auto manager = ZOVFilterManager::createWithEaglContext(taken.glContext);
    if (!manager) return {};
    auto document = std::make_shared<FilterConfigurationSet>();
    document->applySettings(taken.settings);
    manager->setConfig(document);
    manager->setInputImage(taken.input);
    manager->setInputRawFilter(taken.raw);
    manager->setMetadata(taken.metadata);
    manager->setWideColorEnabled(taken.wideColor);
    auto tune = document->tuneFilterConfiguration();
    auto lighting = tune ? tune->parameterConfigurationNamed("Lighting") : nullptr;
    if (lighting && !lighting->isDefault()) {
        manager->startLightingPreprocessingUsingSourceImage(manager->inputImage(), nullptr);
        manager->waitForLightingPreprocessingCompletion();
    }
    manager->updateOverlayImage();
    const imaging::Image picture = manager->outputImage();
    return taken.framed ? overOpaqueBlack(picture) : picture;
}

}  // namespace

// Main thread: the chains of the brush's pictures (a RAW photo's develops made on a worker first, behind a
// spinner that lets strokes through), then the worker's render of them.
void ZOVEditViewController::prepareBrushPictures(const std::shared_ptr<ZOVFilterSplashPaintViewController>& paint) {
    if (!brushAwaitsPictures(paint)) return;
    auto weak = weakSelf();
    if (loadingState_ != kWorkingImageLoaded) {
        // The photo still loads: the pictures are made of it once it is here, the strokes made meanwhile
        // kept by the paint screen.
        const std::weak_ptr<ui::ProgressHUD> hud = showPassThroughSpinner(paint);
        whenWorkingImageSettles([weak, paint, hud](bool loaded) {
            if (auto shown = hud.lock()) shown->hide(false);
            auto self = weak.lock();
            if (!self || !self->brushAwaitsPictures(paint)) return;
            if (!loaded) {
                self->brushCouldNotStart("the photo could not be opened");
                return;
            }
            self->prepareBrushPictures(paint);
        });
        return;
    }
    auto build = [weak, paint] {
        auto self = weak.lock();
        if (!self || !self->brushAwaitsPictures(paint)) return;
        auto pictures = self->brushPictures(false);
        if (!pictures) {
            self->brushCouldNotStart("the pictures' chains could not be built");
            return;
        }
        self->renderBrushPictures(paint, std::move(*pictures));
    };
    if (!inputRawFilter_) {
        build();
        return;
    }
    const std::weak_ptr<ui::ProgressHUD> hud = showPassThroughSpinner(paint);
    filterManager()->afterRawDevelopsOf(
        [weak] {
            if (auto editor = weak.lock()) editor->brushPictures(true);
        },
        [hud, build] {
            if (auto shown = hud.lock()) shown->hide(false);
            build();
        });
}

void ZOVEditViewController::renderBrushPictures(const std::shared_ptr<ZOVFilterSplashPaintViewController>& paint,
                                                FilterSplashDocumentPictures pictures) {
    auto manager = filterManager();
    const imaging::ContextOptions options = manager->contextOptions();
    const bool sameOptions = options.workingFormat == brushWorkerOptions_.workingFormat &&
                             options.workingColorSpace == brushWorkerOptions_.workingColorSpace &&
                             options.outputColorSpace == brushWorkerOptions_.outputColorSpace;
    if (!brushWorker_ || !sameOptions) {
        brushWorkerOptions_ = options;
        brushWorker_ = std::make_shared<FilterSplashDocumentWorker>(
            manager->eaglContext(), brushWorkerOptions_, base::Bundle::main().bundleIdentifier() + ".BrushPictures");
    }
    if (brushPreparationGate_) {
        brushWorker_->setGate([gate = brushPreparationGate_](FilterSplashDocumentWorker::Step step, std::function<void()> go) {
            gate(step == FilterSplashDocumentWorker::Step::Render ? BrushPreparationStep::Render
                                                                   : BrushPreparationStep::HandOver,
                 std::move(go));
        });
    } else {
        brushWorker_->setGate(nullptr);
    }
    brushWorker_->render(std::move(pictures), [weak = weakSelf(), paint](std::shared_ptr<FilterSplashDocumentModel> document,
                                                                         const std::string& failure) {
        auto self = weak.lock();
        // A brush cancelled or replaced meanwhile never receives it.
        if (!self || !self->brushAwaitsPictures(paint)) return;
        if (!document) {
            self->brushCouldNotStart(failure);
            return;
        }
        self->brushDocument_ = document;
        paint->setDocument(document);
        if (auto overlay = self->currentModeViewController_) overlay->deactivateOverlayViewAnimated(false);
        if (self->brushApplyPending_) self->filterSplashApplyAction();
    });
}

void ZOVEditViewController::brushCouldNotStart(const std::string& reason) {
    base::logf("ZOVEditViewController: the brush's pictures could not be made: %s", reason.c_str());
    filterSplashCancelAction();
    showHUDMessage(base::localized("The brush could not be started."));
}

// The chains of the brush's pictures, without and with what the brush paints, and its starting mask, built
// with the editor's filter manager (nothing is rendered here: a worker renders them).
std::optional<FilterSplashDocumentPictures> ZOVEditViewController::brushPictures(bool planOnly) {
    auto manager = filterManager();
    gl::ScopedCurrent current(manager->eaglContext().get());
    if (!current.ok()) return std::nullopt;
    auto focusPanel = std::dynamic_pointer_cast<FocusViewController>(currentModeViewController_);
    auto effectsPanel = std::dynamic_pointer_cast<ZOVEffectsViewController>(currentModeViewController_);
    auto framesPanel = std::dynamic_pointer_cast<ZOVFrameViewController>(currentModeViewController_);
    imaging::Image base, filtered, mask;
    float constant = 0;
    // The filter manager builds the editor's photo through `document` for `build`, then takes the panel's
    // picture and document again.
    auto throughDocument = [&](const std::function<void()>& build) {
        const imaging::Image panelInput = manager->inputImage();
        const auto panelDocument = manager->sharedConfig();
        manager->setInputImage(currentPhoto_);
        manager->setInputRawFilter(inputRawFilter_);
        manager->setMaskingCachingEnabled(false);
        build();
        manager->setInputRawFilter(nullptr);
        manager->setInputImage(panelInput);
        manager->setConfig(panelDocument);
        manager->updateOverlayImage();
    };
    if (inTuneMode_) {
        base = filteredPhotoWithOnlyGeometryAppliedAtAScale(1);
        auto adjustments = std::make_shared<FilterConfigurationSet>();
        for (const char* name : {"Geometry", "Tune", "Detail"})
            adjustments->copyFilterParameterValuesForFilterNamed(name, *config());
        manager->setConfig(adjustments);
        filtered = filteredPhotoAtScale(filterSplashCappedScale(manager->outputImageSize()));
        manager->setConfig(config());
        const base::Rect b = base.extent(), f = filtered.extent();
        if (b.size.width > f.size.width || b.size.height > f.size.height)
            base = CIImageUtil::imageByScalingToSize(base, f.size);
    } else if (effectsPanel) {
        // The base is the photo with the editor's document; the panel's effect goes over it with its gradient
        // switched off, the gradient becoming the starting mask.
        auto effect = std::shared_ptr<FilterConfigurationSet>(manager->config().copy());
        throughDocument([&] {
            manager->setConfig(config());
            base = filteredPhotoAtScale(filterSplashCappedScale(manager->outputImageSize()));
            if (!base) return;
            manager->setInputImage(base);
            manager->setInputRawFilter(nullptr);
            manager->setConfig(effect);
            auto type = effect->parameterConfigurationNamed("Mask.Gradient.Type");
            if (type && type->value().doubleValue() != 0) {
                auto amount = effect->parameterConfigurationNamed("Mask.Gradient.Amount");
                const ParameterValue setAside = amount ? amount->value() : ParameterValue();
                if (amount) amount->setValue(ParameterValue(base::Value(1.0)));
                mask = manager->gradientMaskImage();
                if (amount) amount->setValue(setAside);
                type->setValue(ParameterValue(base::Value(0.0)));
            }
            filtered = filteredPhotoAtScale(filterSplashCappedScale(manager->outputImageSize()));
        });
        manager->setMaskingCachingEnabled(true);
    } else if (focusPanel && !planOnly) {
        // A manager of its own renders the photo with the document less focus, stickers and frame, then
        // the panel's focus blur over it; the painted mask starts as the panel's mask, inverted.
        auto own = ZOVFilterManager::createWithEaglContext(manager->eaglContext());
        auto document = std::shared_ptr<FilterConfigurationSet>(config()->copy());
        for (const char* name : {"Focus", "Stickers", "Frame"})
            if (auto filter = document->filterConfigurationNamed(name)) filter->resetToDefaults();
        own->setConfig(document);
        own->setInputImage(currentPhoto_);
        own->setMetadata(currentPhotoMetadata_.value_or(base::Dictionary{}));
        own->setRenderScale(filterSplashCappedScale(own->outputImageSize()));
        base = own->outputImage();
        document->copyFilterParameterValuesForFilterNamed("Focus", manager->config());
        filtered = own->focusBlurredImage(base);
        mask = CIImageUtil::invertedImage(own->focusMaskImage());
    } else if (framesPanel) {
        // The photo framed as the panel shows it and as Apply renders it: the filtered picture with the panel's
        // frame, the base the same picture with the frame masked away everywhere (the photo where it sits in
        // the frame, black around it), which is what Apply keeps where the user erases. The mask starts
        // full, and the user erases the frame where it should not show.
        throughDocument([&] {
            const ZOVFrameConfiguration& frame = framesPanel->frameConfiguration();
            manager->setConfig(brushFrameDocument(frame, filterSplashConstantMaskParameter(0)));
            manager->updateOverlayImage();
            const double scale = filterSplashCappedScale(manager->outputImageSize());
            base = overOpaqueBlack(filteredPhotoAtScale(scale));
            manager->setConfig(brushFrameDocument(frame, ParameterValue(ParameterImage::emptyImage())));
            filtered = overOpaqueBlack(filteredPhotoAtScale(scale));
        });
        constant = 1;
    } else {
        return std::nullopt;
    }
    if (planOnly || !base || !filtered) return std::nullopt;
    return FilterSplashDocumentPictures{base, filtered, mask, constant, {}};
}

// The editor's document with the panel's frame, framed as the panel shows it, shown where `mask` is white.
std::shared_ptr<FilterConfigurationSet> ZOVEditViewController::brushFrameDocument(const ZOVFrameConfiguration& frame,
                                                                                  const ParameterValue& mask) {
    auto document = std::shared_ptr<FilterConfigurationSet>(config()->copy());
    if (auto definition = document->parameterConfigurationNamed("Frame.FrameDefinition"))
        definition->setValue(ParameterValue(base::Value(frame.propertyList())));
    if (auto image = document->parameterConfigurationNamed("Frame.MaskImage")) image->setValue(mask);
    return document;
}

// What the paint screen shows until the pictures come, in their geometry, so that a stroke made meanwhile
// lands where it was aimed: the photo as it was before the tool, not the tool's live look; but the frame
// brush paints over the framed picture the frame tool shows (its pictures start with the whole frame).
imaging::Image ZOVEditViewController::brushPlaceholderPicture() const {
    if (!brushFromTuneMode_)
        if (auto frames = std::dynamic_pointer_cast<ZOVFrameViewController>(currentModeViewController_))
            if (const auto& view = frames->frameView())
                if (const ui::Image framed = view->framedPicture(); !framed.isNull())
                    return imaging::imageFromUIImage(framed);
    return pictureBeforeTool_ ? pictureBeforeTool_ : glkFilteredImageView_->shownPicture();
}

void ZOVEditViewController::presentBrushApplication(
    const std::string& title, unsigned paintMode,
    std::function<void(const std::shared_ptr<ZOVFilterSplashPaintViewController>&)> shown) {
    auto paint = std::make_shared<ZOVFilterSplashPaintViewController>(filterManager()->eaglContext());
    paint->setPlaceholderPicture(brushPlaceholderPicture());
    filterSplashPaintViewController_ = paint;
    brushDocument_.reset();
    brushApplyPending_ = false;
    paint->setTitle(title);
    auto weak = weakSelf();
    paint->navigationItem()->setRightBarButtonItem(ui::BarButtonItem::withTitle(
        base::localized("Apply"), ui::BarButtonItemStyle::Done, [weak](ui::BarButtonItem&) {
            if (auto self = weak.lock()) self->filterSplashApplyAction();
        }));
    paint->navigationItem()->setLeftBarButtonItem(ui::BarButtonItem::withTitle(
        base::localized("Cancel"), ui::BarButtonItemStyle::Plain, [weak](ui::BarButtonItem&) {
            if (auto self = weak.lock()) self->filterSplashCancelAction();
        }));
    // Command-[ is the bar's Cancel, and so is Escape (the screen has no Back to take it).
    paint->addKeyCommand({"[", ui::KeyModifier::Command, base::localized("Cancel"), [weak] {
                              if (auto self = weak.lock()) self->filterSplashCancelAction();
                          }});
    auto navigation = ui::NavigationController::withRoot(paint);
    navigation->view()->setTintColor(ZOVUISkin::sharedSkin().tintColor());
    // From the presentation on, what the hand does is meant for the paint screen.
    if (brushTouchKeeper_) brushTouchKeeper_->arriving();
    presentViewController(navigation, true, [paint, shown] { shown(paint); });
    if (!navigation->presentingViewController()) {
        filterSplashPaintViewController_.reset();
        return;
    }
    brushApplicationOpen_ = true;
    paint->setPaintMode(paintMode);
    paint->setMaskMode(ZOVFilterSplashPaintingView::kMerged);
}

void ZOVEditViewController::filterSplashCancelAction() {
    handBrushTouchesOver(false);
    auto paint = filterSplashPaintViewController_;
    brushApplyPending_ = false;
    brushDocument_.reset();
    brushApplicationOpen_ = false;
    if (!paint) return;
    if (auto navigation = paint->navigationController()) navigation->dismissViewController(true);
    if (paint->document()) paint->setDocument(nullptr);
    base::Queue::main().after(0.01, [weak = weakSelf()] {
        auto self = weak.lock();
        if (!self) return;
        self->glkFilteredImageView_->setNeedsDisplay();
        if (auto panel = self->currentModeViewController_) panel->activateOverlayViewAnimated(true);
    });
}

void ZOVEditViewController::filterSplashApplyAction() {
    auto paint = filterSplashPaintViewController_;
    auto document = brushDocument_;
    if (!paint || !brushApplicationOpen_) return;
    const auto painting = paint->contentView();
    const bool strokesStamped = painting && painting->keptStrokesUnderWay();
    if (!document || strokesStamped) {
        // Tapped while the pictures are being made, or while the strokes kept meanwhile are stamped on the
        // painting's worker: applied once they come, with what was painted meanwhile.
        if (!brushApplyPending_) {
            brushApplyPending_ = true;
            // Over the paint screen and its bar: its Cancel would close the screen the Apply waits on.
            if (auto root = brushWorkView(*paint)) {
                auto hud = ui::ProgressHUD::showHUDAddedTo(root, true);
                hud->setLabelText(base::localized("Applying brushed adjustments"));
                ui::ProgressWork::holdKeysUnder(hud);
            }
        }
        if (strokesStamped && document)
            painting->whenKeptStrokesPainted([weak = weakSelf(), paint] {
                auto self = weak.lock();
                if (self && self->filterSplashPaintViewController_ == paint && self->brushApplyPending_)
                    self->filterSplashApplyAction();
            });
        return;
    }
    if (std::exchange(brushApplyPending_, false))
        if (auto root = brushWorkView(*paint)) ui::ProgressHUD::hideHUDForView(root, false);
    brushApplicationOpen_ = false;
    if (brushFromTuneMode_) {
        registerSettingsUndo(filterSettingsBeforeTune_, base::localized("Adjustments"));
        undoManager_.endUndoGrouping();
        undoManager_.beginUndoGrouping();
    }
    // The mask's read-back and the full-size renders take seconds on a large photo: they run on workers
    // under the progress HUD over the paint screen and its bar, which takes the presses meant for them
    // meanwhile (its Cancel would close the screen under the work); the screen goes once the result is in
    // the photo.
    readBrushMask(document, paint->maskMode() == ZOVFilterSplashPaintingView::kMergedInverted,
                  ui::ProgressWork::begin(brushWorkView(*paint), base::localized("Applying brushed adjustments")));
}

void ZOVEditViewController::readBrushMask(const std::shared_ptr<FilterSplashDocumentModel>& document, bool inverted,
                                          const std::shared_ptr<ui::ProgressWork>& progress) {
    brushDocument_.reset();
    // The focus brush paints its blur where the mask is not painted.
    const bool focus = !brushFromTuneMode_ &&
                       !std::dynamic_pointer_cast<ZOVEffectsViewController>(currentModeViewController_) &&
                       !std::dynamic_pointer_cast<ZOVFrameViewController>(currentModeViewController_);
    auto texture = document->maskTexture();
    if (!texture || !brushWorker_) {
        finishBrushApplication(nullptr, progress);
        return;
    }
    auto mask = std::make_shared<ParameterImagePtr>();
    FilterSplashDocumentWorker::Gate gate;
    if (brushPreparationGate_)
        gate = [held = brushPreparationGate_](FilterSplashDocumentWorker::Step step, std::function<void()> go) {
            if (step == FilterSplashDocumentWorker::Step::HandOver)
                held(BrushPreparationStep::MaskHandOver, std::move(go));
            else
                go();
        };
    brushWorker_->perform(
        [texture, mask, invert = inverted != focus](const std::shared_ptr<imaging::Context>&) -> std::string {
            const imaging::Bitmap bitmap = ZOVFilterSplashViewController::maskBitmap(*texture, invert);
            if (bitmap.width <= 0 || bitmap.height <= 0) return "the painted mask could not be read";
            auto image = BitmapParameterImage::imageWithBitmap(bitmap);
            image->preparePNGRepresentation();
            *mask = std::move(image);
            return "";
        },
        [weak = weakSelf(), mask, progress](const std::string& failure) {
            auto self = weak.lock();
            if (!self || progress->ended()) return;
            if (!failure.empty()) base::logf("ZOVEditViewController: %s", failure.c_str());
            self->finishBrushApplication(*mask, progress);
        },
        std::move(gate));
}

void ZOVEditViewController::finishBrushApplication(const ParameterImagePtr& mask,
                                                   const std::shared_ptr<ui::ProgressWork>& progress) {
    auto paint = filterSplashPaintViewController_;
    auto manager = filterManager();
    const std::string title = paint ? paint->title() : std::string();
    // The painting stays on the screen under the HUD until the screen goes.
    auto dismissPaint = [paint] {
        if (!paint) return;
        paint->setDocument(nullptr);
        if (auto navigation = paint->navigationController()) navigation->dismissViewController(true);
    };
    if (!mask) {
        base::log("ZOVEditViewController: the painted mask could not be read");
        dismissPaint();
        progress->end();
        return;
    }
    const ParameterValue maskParameter{mask};
    auto weak = weakSelf();
    // A stage renders the picture `document` makes of the base image (`inputs`: the manager's input as it
    // is, or the photo, with or without a RAW's develop); the recorded adjustments gain its settings once
    // it replaced the base image. The picture is built on the stage's worker by a filter manager of its
    // own, from the document's settings and the inputs taken as the stage starts.
    enum class Inputs { AsTheyAre, Photo, PhotoNotRaw };
    auto through = [weak](std::shared_ptr<FilterConfigurationSet> document, Inputs inputs,
                          bool framed = false) {
        return BaseImageStage{
            [weak, document, inputs, framed]() -> WorkerPicture {
                auto self = weak.lock();
                if (!self) return nullptr;
                auto manager = self->filterManager();
                BrushStageInputs taken;
                taken.settings = document->filterSettings();
                taken.input = inputs == Inputs::AsTheyAre ? manager->inputImage() : self->currentPhoto_;
                if (inputs != Inputs::PhotoNotRaw) taken.raw = manager->inputRawFilter();
                taken.metadata = manager->metadata();
                taken.wideColor = manager->wideColorEnabled();
                taken.glContext = manager->eaglContext();
                taken.framed = framed;
                return [taken = std::move(taken)](imaging::Context&) { return brushStagePicture(taken); };
            },
            [weak, settings = document->filterSettings()] {
                if (auto self = weak.lock())
                    self->imageAdjustments_ =
                        self->imageAdjustments_.adjustmentsAfterApplyingFilterSettings(settings);
            }};
    };
    // What follows the stages on the main queue, with whether they all rendered.
    std::function<void(bool)> done;
    std::vector<BaseImageStage> stages;
    // The frame tool takes the frame out of the editor's document while it is open: its step holds the
    // document from before.
    const bool fromFrames = !brushFromTuneMode_ && std::dynamic_pointer_cast<ZOVFrameViewController>(
                                                       currentModeViewController_) != nullptr;
    ZOVEditUndoHistory::forEditor(*this).addUndoStep(
        title, fromFrames ? savedFilterSettings_ : config()->filterSettings(), true);
    if (brushFromTuneMode_) {
        // The tune document paints through the mask; focus, vignette, stickers and frame stay live.
        const std::vector<std::string> kept = {"Focus", "Vignette", "Stickers", "Frame"};
        const FilterSettings keptSettings = config()->filterSettingsForFilters(kept);
        if (auto image = config()->parameterConfigurationNamed("Mask.Image"))
            image->setValue(maskParameter);
        for (const std::string& name : kept)
            if (auto filter = config()->filterConfigurationNamed(name)) filter->resetToDefaults();
        manager->setMaskingCachingEnabled(false);
        stages.push_back(through(config(), Inputs::Photo));
        done = [weak, keptSettings, dismissPaint](bool applied) {
            auto self = weak.lock();
            if (!self) return;
            auto config = self->config();
            config->resetToDefaults();
            config->applySettings(keptSettings);
            self->filterSettingsBeforeTune_ = config->filterSettings();
            self->filterManager()->setConfig(config);
            if (!applied) self->showHUDMessage(base::localized("The adjustments could not be applied."));
            dismissPaint();
            self->exitTuneModeAndApplySettings(false);
        };
    } else if (auto effects =
                   std::dynamic_pointer_cast<ZOVEffectsViewController>(currentModeViewController_)) {
        // Effects: the editor's edits so far go into the base image, then the panel's effect through the
        // painted mask (its gradient became the starting mask).
        auto effect = std::shared_ptr<FilterConfigurationSet>(manager->config().copy());
        if (auto type = effect->parameterConfigurationNamed("Mask.Gradient.Type"))
            type->setValue(ParameterValue(base::Value(0.0)));
        if (auto image = effect->parameterConfigurationNamed("Mask.Image"))
            image->setValue(maskParameter);
        restoreEditorPipeline(true);
        manager->setMaskingCachingEnabled(false);
        if (!config()->allPararametersAreDefaults()) stages.push_back(through(config(), Inputs::AsTheyAre));
        stages.push_back(through(effect, Inputs::PhotoNotRaw));
        done = [weak, effects, dismissPaint](bool applied) {
            auto self = weak.lock();
            if (!self) return;
            self->config()->resetToDefaults();
            effects->popPackNavigationItem();
            self->shouldDismissModeViewController(*effects, false);
            self->endBrushedPanel();
            if (!applied) self->showHUDMessage(base::localized("The effect could not be applied."));
            dismissPaint();
        };
    } else if (auto frames = std::dynamic_pointer_cast<ZOVFrameViewController>(currentModeViewController_)) {
        // Frames: the panel's frame where the mask is white, rendered into the base image with the editor's
        // document, over black where the frame is erased around the photo (as the paint screen showed it).
        auto document = brushFrameDocument(frames->frameConfiguration(), maskParameter);
        restoreEditorPipeline(true);
        manager->setMaskingCachingEnabled(false);
        stages.push_back(through(document, Inputs::AsTheyAre, true));
        done = [weak, frames, dismissPaint](bool applied) {
            auto self = weak.lock();
            if (!self) return;
            frames->popPackNavigationItem(false);
            self->shouldDismissModeViewController(*frames, false);
            self->config()->resetToDefaults();
            self->filterManager()->setConfig(self->config());
            self->filterManager()->updateOverlayImage();
            self->endBrushedPanel();
            if (!applied) self->showHUDMessage(base::localized("The frame could not be applied."));
            dismissPaint();
        };
    } else {
        // Focus: the live adjustments go into the base image first (a step of their own), then the panel's
        // focus is painted over that photo through the inverted mask (stickers, frame and text, which the
        // panel's document carries, are part of that second step).
        auto focus = std::shared_ptr<FilterConfigurationSet>(manager->config().copy());
        if (auto mode = focus->parameterConfigurationNamed("Focus.Mode"))
            mode->setValue(ParameterValue(base::Value(4.0)));
        // Read back inverted.
        if (auto image = focus->parameterConfigurationNamed("Focus.MaskImage")) image->setValue(maskParameter);
        auto panel = currentModeViewController_;
        if (panel) shouldDismissModeViewController(*panel, false);
        restoreEditorPipeline(true);
        manager->setMaskingCachingEnabled(false);
        auto live = std::shared_ptr<FilterConfigurationSet>(config()->copy());
        for (const char* name : {"Focus", "Stickers", "Frame", "Text"})
            if (auto filter = live->filterConfigurationNamed(name)) filter->resetToDefaults();
        if (!live->allPararametersAreDefaults()) stages.push_back(through(live, Inputs::Photo));
        stages.push_back(through(focus, Inputs::Photo));
        done = [weak, dismissPaint](bool applied) {
            auto self = weak.lock();
            if (!self) return;
            self->config()->resetToDefaults();
            self->filterManager()->setConfig(self->config());
            self->endBrushedPanel();
            if (!applied) self->showHUDMessage(base::localized("The focus could not be applied."));
            dismissPaint();
        };
    }
    replaceBaseImageInStages(progress, std::move(stages), [weak, progress, done = std::move(done)](bool applied) {
        if (auto self = weak.lock()) {
            done(applied);
            self->glkFilteredImageView_->filterParametersDidChange();
            self->updateButtonStates();
        }
        progress->end();
    });
}

// After a panel's brushed Apply: the editor is back at the top, no mode picked.
void ZOVEditViewController::endBrushedPanel() {
    currentPickerMode_ = ModePickerModes::None;
    modePickerViewController()->setCurrentMode(ModePickerModes::None, false);
    modePickerViewController()->updateActiveStates();
}
