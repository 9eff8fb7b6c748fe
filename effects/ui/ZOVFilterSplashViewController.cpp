#include "effects/ui/ZOVFilterSplashViewController.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "app/core/GAManager.h"
#include "app/ui/ZOVUISkin.h"
#include "engine/core/CIImageFromGLTexture.h"
#include "engine/core/CIImageUtil.h"
#include "platform/base/Bundle.h"
#include "platform/base/Localized.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Queue.h"
#include "platform/gl/Context.h"
#include "platform/gl/GL.h"
#include "platform/gl/RenderWork.h"
#include "platform/services/ApplicationLifecycle.h"
#include "platform/ui/ImageViewTransitioning.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ProgressWork.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "tools/ui/ZOVSlider.h"

ZOVFilterSplashViewController::ZOVFilterSplashViewController(std::shared_ptr<gl::Context> eaglContext,
                                                             std::shared_ptr<imaging::Context> ciContext,
                                                             imaging::ColorSpace intermediateColorSpace)
    : eaglContext_(std::move(eaglContext)),
      ciContext_(std::move(ciContext)),
      intermediateColorSpace_(intermediateColorSpace) {}

std::shared_ptr<ZOVFilterSplashViewController> ZOVFilterSplashViewController::selfPtr() {
    return std::static_pointer_cast<ZOVFilterSplashViewController>(shared_from_this());
}

float ZOVFilterSplashViewController::effetctStrength() const {
    return slider_ ? slider_->value() : 1.0f;
}

bool ZOVFilterSplashViewController::maskPainted() const {
    return painted_ || (paintVC_ && paintVC_->maskChanged());
}

void ZOVFilterSplashViewController::loadView() {
    auto root = std::make_shared<ui::View>(base::Rect(0, 0, 375, 667));
    pickerContainerView_ = std::make_shared<ui::View>();
    root->addSubview(pickerContainerView_);
    slider_ = ZOVSlider::create();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    slider_->addTarget(
        [weak] {
            if (auto self = std::static_pointer_cast<ZOVFilterSplashViewController>(weak.lock()))
                self->sliderValueChanged();
        },
        ui::ControlEvent::ValueChanged);
    slider_->addTarget(
        [weak] {
            if (auto self = std::static_pointer_cast<ZOVFilterSplashViewController>(weak.lock()))
                self->sliderReset();
        },
        ui::ControlEvent::TouchDownRepeat);
    root->addSubview(slider_);
    setView(root);
}

void ZOVFilterSplashViewController::viewDidLayoutSubviews() {
    ui::ViewController::viewDidLayoutSubviews();
    const base::Rect bounds = view()->bounds();
    const base::EdgeInsets insets = view()->safeAreaInsets();
    const double bottom = bounds.size.height - insets.bottom;
    slider_->setFrame({16, bottom - kSliderHeight + 14, bounds.size.width - 32, 36});
    pickerContainerView_->setFrame(
        {0, insets.top, bounds.size.width, std::max(0.0, bottom - kSliderHeight - insets.top)});
    if (effectPickerVC_) effectPickerVC_->view()->setFrame(pickerContainerView_->bounds());
    providePickerInputImage();
}

// The previews are a centred square of the photo at a cell's pixel size: asked for once the picker has
// its size (before the first layout its cells have none, and a photo reduced to one pixel would fill them).
void ZOVFilterSplashViewController::providePickerInputImage() {
    auto source = dataSource_.lock();
    if (!source || !effectPickerVC_ || effectPickerVC_->inputImage() || pickerInputAsked_) return;
    const base::Size cell = effectPickerVC_->cellDimensions();
    if (!(cell.width >= kMinimumPreviewSide && cell.height >= kMinimumPreviewSide)) return;
    pickerInputAsked_ = true;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    source->whenPreviewAtSizeIsReady(pickerPreviewPixelSize(), true, *this, [weak](imaging::Image image) {
        auto self = std::static_pointer_cast<ZOVFilterSplashViewController>(weak.lock());
        if (!self) return;
        self->pickerInputAsked_ = false;
        if (self->effectPickerVC_ && !self->effectPickerVC_->inputImage()) self->effectPickerVC_->setInputImage(image);
    });
}

void ZOVFilterSplashViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // Escape is the bar's Cancel (on the paint screen, its Back).
    std::weak_ptr<ui::ViewController> weakSelf = weak_from_this();
    addKeyCommand({ui::KeyInput::Escape, ui::KeyModifier::None, base::localized("Cancel"), [weakSelf] {
                       if (auto self =
                               std::static_pointer_cast<ZOVFilterSplashViewController>(weakSelf.lock()))
                           self->cancelAction();
                   }});
    view()->setBackgroundColor(ZOVUISkin::sharedSkin().backgroundColor());
    view()->setTintColor(ZOVUISkin::sharedSkin().tintColor());
    effectManager_ = std::make_shared<ZOVFilterSplashEffectManager>(ciContext_, intermediateColorSpace_);
    effectPickerVC_ = std::make_shared<ZOVEffectPickerViewController>(ciContext_, effectManager_);
    effectPickerVC_->setPickerDelegate(selfPtr());
    addChildViewController(effectPickerVC_);
    effectPickerVC_->view()->setFrame(pickerContainerView_->bounds());
    effectPickerVC_->view()->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    pickerContainerView_->addSubview(effectPickerVC_->view());
    effectPickerVC_->didMoveToParentViewController(this);
    setTitle(base::localized("Choose Splash Effect"));
    if (auto navigation = navigationController()) navigation->setDelegate(selfPtr());
    slider_->setValue(1, kMinimumStrength, kMaximumStrength, 1, false);
}

base::Size ZOVFilterSplashViewController::pickerPreviewPixelSize() const {
    base::Size cell = effectPickerVC_ ? effectPickerVC_->cellDimensions() : base::Size{100, 100};
    // Before the picker is laid out its cells have no size: a pick then still gets a photo of a cell's
    // usual size (a photo of one pixel would fill a square document, whose mask fits no photo).
    if (!(cell.width >= kMinimumPreviewSide && cell.height >= kMinimumPreviewSide)) cell = {100, 100};
    const double scale = ui::Screen::main().scale();
    return {std::max(1.0, cell.width * scale), std::max(1.0, cell.height * scale)};
}

void ZOVFilterSplashViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    providePickerInputImage();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    navigationItem()->setLeftBarButtonItem(
        ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Cancel, [weak](ui::BarButtonItem&) {
            if (auto self = std::static_pointer_cast<ZOVFilterSplashViewController>(weak.lock()))
                self->cancelAction();
        }));
    if (auto navigation = navigationController()) navigation->setDelegate(selfPtr());
    // Back from painting: the previews show each effect through the painted mask.
    if (paintVC_ && document_ && maskPainted()) {
        effectManager_->setMaskImage(CIImageUtil::croppedToSquare(document_->maskCIImage()));
        effectPickerVC_->setNeedsDisplay();
    }
}

void ZOVFilterSplashViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    GAManager::trackScreen(GAManagerText::kScreenEditorFilterSplash);
}

void ZOVFilterSplashViewController::sliderValueChanged() {
    effectManager_->setStrength(slider_->value());
    effectPickerVC_->setNeedsDisplay();
}

void ZOVFilterSplashViewController::sliderReset() {
    slider_->resetToDefaultValueAnimated(true);
    sliderValueChanged();
}

// The pick's pictures (the photo fitted into one cell, and with the effect) are rendered by a worker; the
// paint screen is pushed when they come. A pick while one is on its way does nothing: one tap, one screen.
void ZOVFilterSplashViewController::effectPickerDidPickEffect(ZOVEffectPickerViewController&,
                                                              const std::string& effectId) {
    if (pickUnderWay_ || delivered_) return;
    pickUnderWay_ = true;
    // Shown over the picker only when the pictures take a while.
    std::weak_ptr<ui::ProgressHUD> hud;
    if (view()) {
        auto shown = ui::ProgressHUD::showHUDAddedTo(view(), true);
        shown->setGraceTime(kLoadingHUDGraceTime);
        hud = shown;
    }
    auto source = dataSource_.lock();
    if (!source) return pickEffectWithPreview(effectId, {}, hud);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    source->whenPreviewAtSizeIsReady(pickerPreviewPixelSize(), false, *this, [weak, effectId, hud](imaging::Image preview) {
        if (auto self = std::static_pointer_cast<ZOVFilterSplashViewController>(weak.lock()))
            self->pickEffectWithPreview(effectId, preview, hud);
        else if (auto shown = hud.lock())
            shown->hide(false);
    });
}

void ZOVFilterSplashViewController::pickEffectWithPreview(const std::string& effectId, const imaging::Image& preview,
                                                          std::weak_ptr<ui::ProgressHUD> hud) {
    auto manager = std::make_shared<ZOVFilterSplashEffectManager>(ciContext_, intermediateColorSpace_);
    manager->setStrength(slider_->value());
    const imaging::Image filtered = preview ? manager->imageWithEffect(preview, effectId) : imaging::Image();
    if (delivered_ || !preview || !filtered || !eaglContext_) {
        if (auto shown = hud.lock()) shown->hide(false);
        pickUnderWay_ = false;
        if (!delivered_) pushPaintScreen(effectId, nullptr, manager->isInverseEffect(effectId));
        return;
    }
    pictureWorker()->setGate(pictureGate_);
    const bool inverse = manager->isInverseEffect(effectId);
    // The picture the push flies is made there too, through the mask the paint screen will show.
    auto flown = std::make_shared<ui::Image>();
    FilterSplashDocumentPictures made{preview, filtered, {}, 0, {}};
    made.finish = [flown, inverse, painted = document_ && maskPainted() ? document_->maskTexture() : nullptr](
                      FilterSplashDocumentModel& document) {
        if (painted) document.setMaskTexture(painted);
        document.setInvertMaskWhenMerging(inverse);
        *flown = document.mergedOutputUIImage().value_or(ui::Image());
    };
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    pictureWorker_->render(
        std::move(made),
        [weak, effectId, inverse, hud, flown](std::shared_ptr<FilterSplashDocumentModel> pictures, const std::string& failure) {
            if (auto shown = hud.lock()) shown->hide(false);
            auto self = std::static_pointer_cast<ZOVFilterSplashViewController>(weak.lock());
            if (!self) return;
            self->pickUnderWay_ = false;
            if (self->delivered_) return;
            if (!pictures)
                base::logf("ZOVFilterSplashViewController: the pictures of \"%s\" could not be made: %s",
                           effectId.c_str(), failure.c_str());
            self->flownPicture_ = *flown;
            self->pushPaintScreen(effectId, pictures, inverse);
        });
}

void ZOVFilterSplashViewController::pushPaintScreen(const std::string& effectId,
                                                    const std::shared_ptr<FilterSplashDocumentModel>& pictures,
                                                    bool inverse) {
    pickedEffectId_ = effectId;
    GAManager::trackEvent("Use", GAManagerText::kActionFilterSplash, effectId);
    if (!document_) document_ = std::make_shared<FilterSplashDocumentModel>();
    // The painting of the previous paint screen carries over to this one.
    if (paintVC_ && paintVC_->maskChanged()) painted_ = true;
    if (pictures) {
        document_->setBaseImageCIImage(pictures->baseImageCIImage());
        document_->setFilteredImageCIImage(pictures->filteredImageCIImage());
        if (!maskPainted() || !document_->maskTexture()) document_->setMaskTexture(pictures->maskTexture());
    }
    document_->setInvertMaskWhenMerging(inverse);
    // A newer pick supersedes a load under way for the previous one.
    loadedGeneration_ = ++loadGeneration_;

    paintVC_ = std::make_shared<ZOVFilterSplashPaintViewController>(eaglContext_);
    paintVC_->setDocument(document_);
    paintVC_->setPaintMode(ZOVFilterSplashPaintingView::kPaint);
    paintVC_->setMaskMode(inverse ? ZOVFilterSplashPaintingView::kMergedInverted
                                  : ZOVFilterSplashPaintingView::kMerged);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    paintVC_->navigationItem()->setRightBarButtonItem(ui::BarButtonItem::withTitle(
        base::localized("Apply"), ui::BarButtonItemStyle::Done, [weak](ui::BarButtonItem&) {
            if (auto self = std::static_pointer_cast<ZOVFilterSplashViewController>(weak.lock()))
                self->applyAction();
        }));
    navigationItem()->setBackBarButtonItem(
        ui::BarButtonItem::withTitle(base::localized("Back"), ui::BarButtonItemStyle::Plain, nullptr));
    paintVC_->setTitle(effectManager_->displayNameForEffect(effectId).value_or(effectId));
    // Until its worker has drawn its first picture, the painting shows the picture the push flies.
    if (auto painting = paintVC_->view() ? paintVC_->contentView() : nullptr) {
        painting->setFrameGate(paintingFrameGate_);
        painting->setStill(flownPicture_);
    }
    auto navigation = navigationController();
    if (!navigation) return;
    // While the pictures were made the picker showed under its spinner: what the hand did there reached
    // the picker's screen. From the push on, what it does is meant for the painting, and is kept until the
    // paint screen is in place.
    if (auto root = navigation->view(); root && root->window()) {
        if (touchKeeper_) touchKeeper_->discard();
        touchKeeper_ = ui::TouchKeeper::keepTouchesOf(*root->window());
    }
    navigation->pushViewController(paintVC_, true);
}

void ZOVFilterSplashViewController::willShowViewController(
    ui::NavigationController&, const std::shared_ptr<ui::ViewController>& controller, bool) {
    // The paint screen hides any HUD when it is about to be shown; this one is added after that, so that it
    // covers the load (the paint screen's own viewWillAppear runs before this notice).
    if (!paintVC_ || controller != paintVC_) return;
    base::Queue::main().async([weak = std::weak_ptr<ZOVFilterSplashPaintViewController>(paintVC_)] {
        auto paint = weak.lock();
        if (!paint || !paint->view()) return;
        auto hud = ui::ProgressHUD::showHUDAddedTo(paint->view(), true);
        hud->setGraceTime(kLoadingHUDGraceTime);
        // The photo can be painted while its full size loads.
        hud->setPassesTouchesThrough(true);
    });
}

std::shared_ptr<ui::ViewControllerAnimatedTransitioning> ZOVFilterSplashViewController::animationControllerForOperation(
    ui::NavigationController&, ui::NavigationOperation operation, const std::shared_ptr<ui::ViewController>& from,
    const std::shared_ptr<ui::ViewController>& to) {
    const bool push = operation == ui::NavigationOperation::Push && from.get() == this && to && to == paintVC_;
    const bool pop = operation == ui::NavigationOperation::Pop && to.get() == this && from && from == paintVC_;
    if ((!push && !pop) || !document_ || !effectPickerVC_) return nullptr;
    // The picked effect's preview, the part of it that shows the picture.
    std::weak_ptr<ZOVEffectPickerViewController> picker = effectPickerVC_;
    const std::string effectId = pickedEffectId_;
    ui::PictureFlight::ViewBlock preview = [picker, effectId](base::Rect* rect) -> std::shared_ptr<ui::View> {
        auto strong = picker.lock();
        if (!strong) return nullptr;
        if (rect) *rect = strong->previewImageSubRect();
        return strong->subviewForEffect(effectId);
    };
    std::weak_ptr<ZOVFilterSplashPaintViewController> paint = paintVC_;
    ui::PictureFlight::ViewBlock picture = [paint](base::Rect*) -> std::shared_ptr<ui::View> {
        auto strong = paint.lock();
        return strong ? strong->contentView() : nullptr;
    };
    ui::PictureFlight flight;
    gl::ScopedCurrent current(eaglContext_.get());
    if (!current.ok()) return nullptr;
    if (push) {
        flight.picture = !flownPicture_.isNull() ? std::exchange(flownPicture_, ui::Image())
                                                 : document_->mergedOutputUIImage().value_or(ui::Image());
        flight.fromView = preview;
        flight.fromViewIsCropped = true;
        flight.toView = picture;
        flight.toViewFadeIn = !document_->undoManager().canUndo() && !document_->invertMaskWhenMerging();
    } else {
        // The picture at the preview's size, so that the flight ends sharp where the preview is.
        const imaging::Image merged = document_->mergedOutputCIImage();
        auto view = preview(nullptr);
        const base::Rect extent = document_->baseImageCIImage().extent();
        if (merged && view && ciContext_ && extent.width() > 0 && extent.height() > 0) {
            const base::Size bounds = view->bounds().size;
            const float f =
                std::max(float(bounds.width / extent.width()), float(bounds.height / extent.height()));
            flight.picture = CIImageUtil::createUIImageWithContext(
                                 CIImageUtil::imageByApplyingScale(merged, {f, f}, false), *ciContext_,
                                 intermediateColorSpace_, imaging::PixelFormat::RGBA8)
                                 .value_or(ui::Image());
        }
        flight.fromView = picture;
        flight.toView = preview;
        flight.toViewIsCropped = true;
    }
    if (flight.picture.isNull()) return nullptr;
    return ui::TransitionAnimators::pictureFlight(flight);
}

void ZOVFilterSplashViewController::didShowViewController(
    ui::NavigationController&, const std::shared_ptr<ui::ViewController>& controller, bool) {
    if (!paintVC_ || controller != paintVC_) return;
    if (auto keeper = std::exchange(touchKeeper_, nullptr)) {
        if (auto shown = paintVC_->view(); shown && shown->window()) shown->window()->layoutIfNeeded();
        // Played to the painting: a press that lands on the screen's bar (Back, Apply) was never meant
        // for what arrived there.
        keeper->handOver(paintVC_->contentView());
    }
    setFullResolutionImageIntoPaintView();
}

// The photo at full scale, asked of the source once it said it is ready (a RAW's develop is then in hand):
// the photo does not change while the tool is open.
void ZOVFilterSplashViewController::takeInputImage() {
    if (auto source = dataSource_.lock(); source && !inputImage_)
        inputImage_ = source->inputImageForFilterSplashVC(*this);
}

void ZOVFilterSplashViewController::setFullResolutionImageIntoPaintView() {
    auto source = dataSource_.lock();
    if (source && !inputImageReady_) {
        // The photo is still on its way to the source: the full-size pictures are made once it is here,
        // the strokes made meanwhile painted on the pick's pictures.
        const int generation = loadGeneration_;
        source->whenInputImageIsReady(*this, [weak = weak_from_this(), generation](bool ready) {
            auto self = std::static_pointer_cast<ZOVFilterSplashViewController>(weak.lock());
            if (!self || self->loadGeneration_ != generation) return;
            self->inputImageReady_ = true;
            if (!ready) {
                if (auto paint = self->paintVC_; paint && paint->view())
                    ui::ProgressHUD::hideHUDForView(paint->view(), true);
                return;
            }
            self->takeInputImage();
            self->setFullResolutionImageIntoPaintView();
        });
        return;
    }
    auto hideHUD = [weak = std::weak_ptr<ZOVFilterSplashPaintViewController>(paintVC_)] {
        if (auto paint = weak.lock(); paint && paint->view())
            ui::ProgressHUD::hideHUDForView(paint->view(), true);
    };
    if (!inputImage_ || !eaglContext_) {
        hideHUD();
        return;
    }
    const int generation = ++loadGeneration_;
    const imaging::Image input = inputImage_;
    const std::string effectId = pickedEffectId_;
    const float strength = slider_->value();
    const imaging::ColorSpace space = intermediateColorSpace_;
    struct Made {
        imaging::Image base, filtered;
        std::shared_ptr<GLTexture> clearMask;  // a mask of the pictures' size, nothing painted on it
    };
    auto made = std::make_shared<Made>();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The pictures at full size, and an empty mask to go with them, are made on the pictures' worker (its
    // context made there too); the main thread only puts them in the document.
    pictureWorker()->perform(
        [made, input, effectId, strength, space](const std::shared_ptr<imaging::Context>& context) -> std::string {
            ZOVFilterSplashEffectManager manager(context, space);
            manager.setStrength(strength);
            const base::Size box{FilterSplashDocumentModel::kMaximumImageSide,
                                 FilterSplashDocumentModel::kMaximumImageSide};
            auto fitted = [&](const imaging::Image& image) -> imaging::Image {
                if (!image) return {};
                return CIImageFromGLTexture::textureBackedImageFromImage(
                    CIImageUtil::imageByScalingToFitSize(image, box), *context, imaging::ColorSpace::SRGB);
            };
            made->base = fitted(input);
            const imaging::Image effect = manager.imageWithEffect(input, effectId);
            made->filtered = fitted(effect);
            if (!made->base) return "the photo could not be scaled into a texture";
            if (!effect) return "the effect \"" + effectId + "\" gave no picture";
            if (!made->filtered) return "the effect's picture could not be scaled into a texture";
            FilterSplashDocumentModel sized;
            sized.setBaseImageCIImage(made->base);
            sized.createMaskWithConstantValue(0);
            made->clearMask = sized.maskTexture();
            return "";
        },
        [weak, generation, made](const std::string& failure) {
            auto handOver = [weak, generation, made, failure] {
                auto self = std::static_pointer_cast<ZOVFilterSplashViewController>(weak.lock());
                if (!self || generation != self->loadGeneration_) return;
                self->loadedGeneration_ = generation;
                auto paint = self->paintVC_;
                if (self->document_ && failure.empty()) {
                    self->document_->setBaseImageCIImage(made->base);
                    self->document_->setFilteredImageCIImage(made->filtered);
                    // What was painted meanwhile, a stroke under way included, is kept at the new size.
                    const auto view = paint ? paint->contentView() : nullptr;
                    const bool stroking = view && (view->painting() || view->touching());
                    if (self->maskPainted() || stroking || !made->clearMask) {
                        gl::ScopedCurrent current(self->eaglContext_.get());
                        if (current.ok()) {
                            if (self->maskPainted() || stroking)
                                self->document_->fitMaskToBaseImage();
                            else
                                self->document_->createMaskWithConstantValue(0);
                        }
                    } else {
                        self->document_->setMaskTexture(made->clearMask);
                    }
                } else {
                    base::logf("ZOVFilterSplashViewController: the full-resolution pictures could not be made: %s",
                               failure.empty() ? "the tool has no document" : failure.c_str());
                }
                if (paint && paint->contentView()) paint->contentView()->setNeedsDisplay();
                if (paint && paint->view()) ui::ProgressHUD::hideHUDForView(paint->view(), true);
            };
            // Kept strokes the painting's worker still stamps are in the mask before it is fitted.
            auto self = std::static_pointer_cast<ZOVFilterSplashViewController>(weak.lock());
            const auto painting = self && self->paintVC_ ? self->paintVC_->contentView() : nullptr;
            if (painting)
                painting->whenKeptStrokesPainted(handOver);
            else
                handOver();
        },
        fullSizeGate_);
}

std::shared_ptr<FilterSplashDocumentWorker> ZOVFilterSplashViewController::pictureWorker() {
    if (!pictureWorker_) {
        imaging::ContextOptions options = ciContext_ ? ciContext_->options() : imaging::ContextOptions{};
        pictureWorker_ = std::make_shared<FilterSplashDocumentWorker>(
            eaglContext_, options, base::Bundle::main().bundleIdentifier() + ".FilterSplashPictures");
    }
    return pictureWorker_;
}

// Apply and cancel.

namespace {

constexpr const char* kQuittingFailure = "the application quits";
// Rows of the output rendered at a time: the work asks between them whether it is still wanted.
constexpr int kOutputBandRows = 256;

// `rect` of `image` rendered band after band of rows, top first; none when a render fails or `goOn`
// answers false before a band.
std::optional<imaging::Bitmap> renderInBands(const imaging::Context& context, const imaging::Image& image,
                                             const base::Rect& rect, imaging::PixelFormat format,
                                             imaging::ColorSpace space, const std::function<bool()>& goOn) {
    const int width = int(rect.size.width), height = int(rect.size.height);
    if (width <= 0 || height <= 0) return std::nullopt;
    auto bitmap = imaging::Bitmap::allocateUninitialized(width, height, format, space);
    for (int top = 0; top < height; top += kOutputBandRows) {
        if (!goOn()) return std::nullopt;
        const int rows = std::min(kOutputBandRows, height - top);
        // Bitmap rows run top down; the image's y runs up.
        const base::Rect band(rect.origin.x, rect.origin.y + height - top - rows, width, rows);
        if (!context.render(image, bitmap.row(top), bitmap.rowBytes, band, format, space))
            return std::nullopt;
    }
    return bitmap;
}

}  // namespace

bool ZOVFilterSplashViewController::deliverOnce() {
    if (delivered_) return false;
    delivered_ = true;
    return true;
}

void ZOVFilterSplashViewController::closeWithApply(bool apply) {
    if (apply)
        applyAction();
    else
        cancelAction();
}

void ZOVFilterSplashViewController::cancelAction() {
    // Apply under way is not taken back half made: it ends with its result, and the tool closes then.
    if (applyUnderWay_) return;
    if (!deliverOnce()) return;
    if (auto keeper = std::exchange(touchKeeper_, nullptr)) keeper->discard();
    // A load under way never delivers into a closed tool.
    ++loadGeneration_;
    if (auto delegate = delegate_.lock()) delegate->filterSplashDidCancel(*this);
}

imaging::Image ZOVFilterSplashViewController::fullResolutionOutput(
    const FilterSplashDocumentModel& document, const imaging::Image& input, const std::string& effectId,
    float strength, std::shared_ptr<imaging::Context> context, imaging::ColorSpace space) {
    const imaging::Image mask = document.maskCIImage();
    if (!input || !mask) return document.mergedOutputCIImage();
    const base::Rect inputExtent = input.extent();
    const base::Rect baseExtent = document.baseImageCIImage().extent();
    // The document's pictures are fitted into 4096 pixels, up or down: its merged output is the result only
    // when it has the photo's own size (a small photo must not come back enlarged).
    if (baseExtent.size == inputExtent.size) return document.mergedOutputCIImage();
    ZOVFilterSplashEffectManager manager(std::move(context), space);
    manager.setStrength(strength);
    const imaging::Image effect = manager.imageWithEffect(input, effectId);
    if (!effect) return {};
    const imaging::Image scaledMask =
        CIImageUtil::imageByScalingToSize(mask, inputExtent.size)
            .transformed(base::AffineTransform::translation(inputExtent.origin.x, inputExtent.origin.y));
    const bool inverse = document.invertMaskWhenMerging();
    const imaging::Image& shown = inverse ? input : effect;
    const imaging::Image& background = inverse ? effect : input;
    return shown.applyingFilter("CIBlendWithMask",
                                {{"inputBackgroundImage", background}, {"inputMaskImage", scaledMask}});
}

imaging::Bitmap ZOVFilterSplashViewController::maskBitmap(const FilterSplashDocumentModel& document,
                                                          bool invert) {
    return document.maskTexture() ? maskBitmap(*document.maskTexture(), invert) : imaging::Bitmap();
}

imaging::Bitmap ZOVFilterSplashViewController::maskBitmap(const GLTexture& texture, bool invert) {
    auto info = FilterSplashDocumentModel::maskInfoForTexture(texture);
    if (!info) return {};
    const auto bytes = info->pixelData();
    if (!bytes) return {};
    const int width = int(info->width()), height = int(info->height());
    const std::size_t stride = MaskInfo::rowBytesForWidth(info->width());
    auto bitmap = imaging::Bitmap::allocate(width, height, imaging::PixelFormat::RGBA8);
    // Snapshot rows run bottom up, bitmap rows top down.
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* source = bytes->data() + stride * std::size_t(height - 1 - y);
        std::uint8_t* row = bitmap.row(y);
        for (int x = 0; x < width; ++x) {
            const std::uint8_t m = invert ? std::uint8_t(255 - source[x]) : source[x];
            row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = m;
            row[4 * x + 3] = 255;
        }
    }
    return bitmap;
}

void ZOVFilterSplashViewController::applyAction() {
    if (delivered_ || applyUnderWay_) return;
    // Nothing picked: nothing to apply, and the editor still gets its one answer.
    if (pickedEffectId_.empty() || !document_) {
        cancelAction();
        return;
    }
    applyUnderWay_ = true;
    // Over the whole tool, its bar included: what is pressed while the result is made goes nowhere.
    std::shared_ptr<ui::View> hudView = navigationController() && navigationController()->view()
                                            ? navigationController()->view()
                                            : (paintVC_ && paintVC_->view() ? paintVC_->view() : view());
    if (hudView) {
        auto hud = ui::ProgressHUD::showHUDAddedTo(hudView, true);
        hud->setLabelText(base::localized("Applying Filter Splash"));
        applyHUD_ = hud;
        // A key made while it shows goes nowhere, also one read once the tool has closed.
        ui::ProgressWork::holdKeysUnder(hud);
        if (paintVC_) paintVC_->setKeyGuard(hud);
    }
    coverPaintingDuringApply();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    base::Queue::main().after(0.01, [weak] {
        if (auto self = std::static_pointer_cast<ZOVFilterSplashViewController>(weak.lock()))
            self->applyToThePhoto();
    });
}

// Apply renders the photo at full scale: while it is still on its way to the source (the editor shows a
// preview of it meanwhile), it waits for it, with what is painted until then. The mask is read back and
// the output rendered on the pictures' worker; the main thread only hands the result over.
void ZOVFilterSplashViewController::applyToThePhoto() {
    if (delivered_) return;
    auto source = dataSource_.lock();
    if (source && !inputImageReady_) {
        source->whenInputImageIsReady(*this, [weak = weak_from_this()](bool ready) {
            auto self = std::static_pointer_cast<ZOVFilterSplashViewController>(weak.lock());
            if (!self || self->delivered_) return;
            self->inputImageReady_ = true;
            if (!ready) {
                base::log("ZOVFilterSplashViewController: the photo could not be had: nothing is applied");
                self->endApply({}, {});
                return;
            }
            self->takeInputImage();
            self->applyToThePhoto();
        });
        return;
    }
    // Strokes kept and stamped on the painting's worker are in the mask before Apply takes it.
    if (auto painting = paintVC_ ? paintVC_->contentView() : nullptr;
        painting && painting->keptStrokesUnderWay()) {
        painting->whenKeptStrokesPainted([weak = weak_from_this()] {
            if (auto self = std::static_pointer_cast<ZOVFilterSplashViewController>(weak.lock()))
                self->applyToThePhoto();
        });
        return;
    }
    // A load under way no longer changes the document: Apply takes it as it is now.
    ++loadGeneration_;
    // The worker reads the document through one of its own that shares its pictures and its mask: the
    // HUD keeps the hand from the mask meanwhile.
    auto taken = std::make_shared<FilterSplashDocumentModel>();
    taken->setBaseImageCIImage(document_->baseImageCIImage());
    taken->setFilteredImageCIImage(document_->filteredImageCIImage());
    taken->setMaskTexture(document_->maskTexture());
    taken->setInvertMaskWhenMerging(document_->invertMaskWhenMerging());
    struct Result {
        imaging::Image output;
        imaging::Bitmap mask;
        ParameterImagePtr maskImage;
    };
    auto result = std::make_shared<Result>();
    // The application quitting meanwhile ends the work at its next band: the photo stays as it was, and
    // the application does not wait for a result nobody will see.
    auto quitting = std::make_shared<std::atomic<bool>>(false);
    auto& center = base::NotificationCenter::defaultCenter();
    applyQuitObserver_ = base::ScopedObserver(
        center, center.addObserver(services::kApplicationWillTerminateNotification, nullptr,
                                   [quitting](const base::Notification&) { quitting->store(true); }));
    pictureWorker()->perform(
        [taken, result, quitting, input = inputImage_, effectId = pickedEffectId_,
         strength = slider_->value(),
         space = intermediateColorSpace_](const std::shared_ptr<imaging::Context>& context) -> std::string {
            if (quitting->load()) return kQuittingFailure;
            if (!taken->maskTexture()) return "the document has no mask";
            // White marks where the effect shows.
            result->mask = maskBitmap(*taken->maskTexture(), taken->invertMaskWhenMerging());
            if (result->mask.isNull()) return "the mask could not be read back";
            // The mask as the editor's document keeps it, with its PNG form (seconds on a large mask).
            auto maskImage = BitmapParameterImage::imageWithBitmap(result->mask);
            if (quitting->load()) return kQuittingFailure;
            maskImage->preparePNGRepresentation();
            result->maskImage = std::move(maskImage);
            const imaging::Image output =
                fullResolutionOutput(*taken, input, effectId, strength, context, space);
            const base::Rect extent = output ? output.extent() : base::Rect();
            if (extent.isEmpty() || extent.isInfinite()) return "nothing to apply";
            // Rendered here in the form the editor keeps its photo in, so that it renders nothing again.
            auto bitmap = renderInBands(
                *context, output, extent,
                imaging::isWideGamut(space) ? imaging::PixelFormat::RGBAh : imaging::PixelFormat::RGBA8,
                space, [quitting] { return !quitting->load(); });
            if (!bitmap) return quitting->load() ? kQuittingFailure : "the output could not be rendered";
            result->output = imaging::Image::fromBitmap(std::move(*bitmap));
            if (extent.origin.x != 0 || extent.origin.y != 0)
                result->output = result->output.transformed(
                    base::AffineTransform::translation(extent.origin.x, extent.origin.y));
            return "";
        },
        [weak = weak_from_this(), result](const std::string& failure) {
            auto self = std::static_pointer_cast<ZOVFilterSplashViewController>(weak.lock());
            if (!self) return;
            self->applyQuitObserver_ = {};
            if (!failure.empty()) {
                base::logf("ZOVFilterSplashViewController: nothing applied: %s", failure.c_str());
                self->endApply({}, {});
                return;
            }
            self->appliedMaskImage_ = result->maskImage;
            self->endApply(result->output, result->mask);
        },
        applyGate_);
}

// Under the HUD the painting shows the picture it showed when Apply was pressed, as it was drawn: a
// resize meanwhile draws nothing of the document again on the main thread, beside the worker's render.
// The tool closes with Apply's answer; a tool still open after it paints again.
void ZOVFilterSplashViewController::coverPaintingDuringApply() {
    auto painting = paintVC_ ? paintVC_->contentView() : nullptr;
    auto holder = painting ? painting->superview() : nullptr;
    if (!holder || painting->isHidden()) return;
    auto cover = painting->snapshotViewTakingTexture();
    cover->setUserInteractionEnabled(false);
    holder->insertSubviewAbove(cover, painting);
    painting->setHidden(true);
    applyCover_ = cover;
}

void ZOVFilterSplashViewController::uncoverPainting() {
    auto cover = std::exchange(applyCover_, nullptr);
    if (!cover) return;
    cover->removeFromSuperview();
    if (auto painting = paintVC_ ? paintVC_->contentView() : nullptr) {
        painting->setHidden(false);
        painting->setNeedsDisplay();
    }
}

// Apply's one answer: the result, or a cancel without one. A result delivered leaves the HUD over the
// tool: the tool stays with its picture under it until the editor has drawn the result and closes it.
void ZOVFilterSplashViewController::endApply(const imaging::Image& output, const imaging::Bitmap& mask) {
    applyUnderWay_ = false;
    if (paintVC_) paintVC_->setKeyGuard(nullptr);
    auto hud = std::exchange(applyHUD_, {}).lock();
    if (!output) {
        cancelAction();
    } else if (deliverOnce()) {
        if (auto delegate = delegate_.lock()) delegate->filterSplashDidComplete(*this, output, mask);
    }
    if (hud && !delivered_) hud->hide(true);
    if (!delivered_) uncoverPainting();
}
