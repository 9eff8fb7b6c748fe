#include "compose/ui/ZOVHDRFusionViewController.h"

#include <cmath>
#include <cstdio>

#include "app/core/GAManager.h"
#include "app/ui/ZOVUISkin.h"
#include "compose/ui/FusionLoadingAlert.h"
#include "compose/ui/FusionPreviewView.h"
#include "engine/core/CIImageFromGLTexture.h"
#include "engine/core/CIImageUtil.h"
#include "engine/core/GLTexture.h"
#include "engine/core/ZOVFusionFilter.h"
#include "platform/base/Localized.h"
#include "platform/base/Queue.h"
#include "platform/gl/Context.h"
#include "platform/gl/RenderWork.h"
#include "platform/imaging/Context.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "tools/ui/ZOVSlider.h"

namespace {

constexpr double kMargin = 16;
constexpr double kRowHeight = 44;
constexpr double kSliderRowHeight = 64;

// The filter's output for other exposures than its preview inputs, which it keeps. The preview fuses
// the exposures' values as stored (sRGB-encoded) in a context without colour management; so that any
// context renders the full-size fusion as the preview shows it, the graph fuses those encoded values
// too and hands its result on as sRGB (both matches pass through where nothing is colour managed).
imaging::Image fusedWithInputs(ZOVFusionFilter& filter, const std::vector<imaging::Image>& images) {
    const std::vector<imaging::Image> preview = filter.inputImages();
    std::vector<imaging::Image> encoded;
    for (const imaging::Image& image : images)
        encoded.push_back(image.colorMatchedFromWorkingSpace(imaging::ColorSpace::SRGB));
    filter.setInputImages(std::move(encoded));
    imaging::Image output = filter.outputImage();
    filter.setInputImages(preview);
    return output ? output.colorMatchedToWorkingSpace(imaging::ColorSpace::SRGB) : output;
}

}  // namespace

// Everything the background queue uses. Blocks hold it, so that the screen can go while one runs;
// the filter and the context are made and touched only on the queue, by the first block (making a
// context and building the filter's kernels takes the better part of a second on a busy machine).
struct ZOVHDRFusionViewController::Worker {
    explicit Worker(std::shared_ptr<gl::ShareGroup> group) : group(std::move(group)) {}
    void prepare() {
        if (filter) return;
        glContext = backgroundContextFactory ? backgroundContextFactory(group) : gl::Context::create(group);
        renderContext = FusionPreviewView::unmanagedContext(glContext);
        filter.emplace();
        filter->setEaglContext(glContext);
    }
    base::Queue queue{kBackgroundQueueLabel};
    std::shared_ptr<gl::ShareGroup> group;
    std::shared_ptr<gl::Context> glContext;
    std::shared_ptr<imaging::Context> renderContext;
    std::optional<ZOVFusionFilter> filter;
};

namespace {

// Runs `job` on the worker's queue as render work, which the application waits for before it exits. The
// job's hold on the worker goes inside the job: the last one ends the worker's context and filter there,
// before the exit stops waiting, never beside the GL driver's teardown.
template <class Worker, class Job>
void runOnWorker(const std::shared_ptr<Worker>& worker, Job job) {
    gl::renderWork().async(worker->queue, [hold = worker, job = std::move(job)]() mutable {
        job(*hold);
        hold.reset();
    });
}

}  // namespace

std::function<std::shared_ptr<gl::Context>(std::shared_ptr<gl::ShareGroup>)>
    ZOVHDRFusionViewController::backgroundContextFactory;

// What a preview job takes from the main thread.
struct ZOVHDRFusionViewController::PreviewParameters {
    std::vector<imaging::Image> images;  // full size; scaled once into the filter's preview inputs
    double scale = 1;
    float brightness = 1;
    float contrast = 0;
};

ZOVHDRFusionViewController::ZOVHDRFusionViewController() = default;

// Queued jobs hold the worker; the last of them releases it on its own queue.
ZOVHDRFusionViewController::~ZOVHDRFusionViewController() = default;

std::shared_ptr<ZOVHDRFusionViewController> ZOVHDRFusionViewController::selfPointer() {
    return std::static_pointer_cast<ZOVHDRFusionViewController>(shared_from_this());
}

void ZOVHDRFusionViewController::setImages(std::vector<imaging::Image> images) {
    images_ = std::move(images);
    if (saveButton_) saveButton_->setEnabled(images_.size() == 3);
    if (appeared_ && images_.size() == 3) startPreview();
}

void ZOVHDRFusionViewController::setEaglContext(std::shared_ptr<gl::Context> context) {
    eaglContext_ = std::move(context);
    if (!eaglContext_) return;
    foregroundContext_ = FusionPreviewView::unmanagedContext(eaglContext_);
    if (!worker_) {
        worker_ = std::make_shared<Worker>(eaglContext_->shareGroup());
        runOnWorker(worker_, [](Worker& worker) { worker.prepare(); });
    }
    if (glkView_) glkView_->setContext(eaglContext_);
}

// ---- View ----

void ZOVHDRFusionViewController::loadView() {
    auto root = std::make_shared<ui::View>(base::Rect{{0, 0}, ui::Screen::main().bounds().size});
    root->setBackgroundColor(ui::Color::black());
    setView(root);
}

void ZOVHDRFusionViewController::viewDidLoad() {
    std::weak_ptr<ZOVHDRFusionViewController> weak = selfPointer();
    auto action = [weak](void (ZOVHDRFusionViewController::*method)()) {
        return [weak, method] {
            if (auto strong = weak.lock()) ((*strong).*method)();
        };
    };
    brightnessSlider_ = ZOVSlider::create();
    brightnessSlider_->setValue(1, 0, 2, 1, false);
    brightnessSlider_->setValueLabelFormatter([](double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%.0f", value * 50);
        return std::string(text);
    });
    brightnessSlider_->setLabelText(base::localized("Brightness"));
    contrastSlider_ = ZOVSlider::create();
    contrastSlider_->setValue(0, -1, 1, 0, false);
    contrastSlider_->setLabelText(base::localized("Contrast"));
    brightnessSlider_->addTarget(action(&ZOVHDRFusionViewController::brightnessValueChangedAction),
                                 ui::ControlEvent::ValueChanged);
    contrastSlider_->addTarget(action(&ZOVHDRFusionViewController::contrastValueChangedAction),
                               ui::ControlEvent::ValueChanged);
    for (const auto& slider : {brightnessSlider_, contrastSlider_}) {
        std::weak_ptr<ZOVSlider> weakSlider = slider;
        slider->addTarget(
            [weak, weakSlider] {
                auto strong = weak.lock();
                auto tapped = weakSlider.lock();
                if (strong && tapped) strong->sliderTouchDownRepeatAction(*tapped);
            },
            ui::ControlEvent::TouchDownRepeat);
    }
    cancelButton_ = ui::Button::create();
    cancelButton_->setTitle(base::localized("Cancel"));
    cancelButton_->addTarget(action(&ZOVHDRFusionViewController::cancelAction),
                             ui::ControlEvent::TouchUpInside);
    saveButton_ = ui::Button::create();
    saveButton_->setTitle(base::localized("Save"));
    saveButton_->addTarget(action(&ZOVHDRFusionViewController::saveAction), ui::ControlEvent::TouchUpInside);
    saveButton_->setEnabled(images_.size() == 3);

    // At a desk: Escape cancels, Return saves.
    addKeyCommand({ui::KeyInput::Escape, ui::KeyModifier::None, base::localized("Cancel"),
                   action(&ZOVHDRFusionViewController::cancelAction)});
    addKeyCommand({"\r", ui::KeyModifier::None, base::localized("Save"),
                   action(&ZOVHDRFusionViewController::saveAction)});
    view()->setTintColor(ZOVUISkin::sharedSkin().tintColor());
    glkView_ = std::make_shared<FusionPreviewView>();
    if (eaglContext_) glkView_->setContext(eaglContext_);
    view()->addSubview(glkView_);
    for (const std::shared_ptr<ui::View>& control : std::initializer_list<std::shared_ptr<ui::View>>{
             brightnessSlider_, contrastSlider_, cancelButton_, saveButton_})
        view()->addSubview(control);
    layoutControls();
}

void ZOVHDRFusionViewController::layoutControls() {
    const base::Rect bounds = view()->bounds();
    const double width = bounds.size.width;
    const double buttonsY = bounds.size.height - kRowHeight;
    cancelButton_->setFrame({kMargin, buttonsY, 100, kRowHeight});
    saveButton_->setFrame({width - kMargin - 100, buttonsY, 100, kRowHeight});
    // Each slider row leaves room for the caption under its track.
    contrastSlider_->setFrame({kMargin, buttonsY - kSliderRowHeight, width - 2 * kMargin, kSliderRowHeight});
    brightnessSlider_->setFrame(
        {kMargin, buttonsY - 2 * kSliderRowHeight, width - 2 * kMargin, kSliderRowHeight});
    glkView_->setFrame({0, 0, width, std::max(0.0, buttonsY - 2 * kSliderRowHeight - kMargin)});
}

void ZOVHDRFusionViewController::viewWillAppear(bool) {
    if (!loadingError_) ui::ProgressHUD::showHUDAddedTo(glkView_, false);
    if (images_.size() == 3) showPreviewImage(images_[1]);
}

void ZOVHDRFusionViewController::viewDidAppear(bool) {
    GAManager::trackScreen("HDR Fusion");
    appeared_ = true;
    if (loadingError_) {
        showLoadingError(*loadingError_);
        return;
    }
    if (images_.size() == 3) startPreview();
}

void ZOVHDRFusionViewController::viewDidDisappear(bool) {
    appeared_ = false;
}

void ZOVHDRFusionViewController::viewDidLayoutSubviews() {
    layoutControls();
    if (previewImage_ && glkView_->bounds() != lastGLViewBounds_) {
        lastGLViewBounds_ = glkView_->bounds();
        glkView_->setNeedsDisplay();
    }
}

void ZOVHDRFusionViewController::showPreviewImage(const imaging::Image& image) {
    previewImage_ = image;
    glkView_->setPreview(image, foregroundContext_);
}

// ---- Loading ----

void ZOVHDRFusionViewController::setLoadingProgress(double fraction) {
    if (!glkView_) return;
    auto hud = ui::ProgressHUD::HUDForView(glkView_);
    if (!hud) return;
    hud->setMode(ui::ProgressHUDMode::AnnularDeterminate);
    hud->setProgress(std::clamp(fraction, 0.0, 1.0));
}

void ZOVHDRFusionViewController::showLoadingError(const base::Error& error) {
    loadingError_ = error;
    if (saveButton_) saveButton_->setEnabled(false);
    if (!appeared_) return;  // shown once the screen is up
    if (loadingErrorShown_) return;
    loadingErrorShown_ = true;
    ui::ProgressHUD::hideHUDForView(glkView_, false);
    std::weak_ptr<ZOVHDRFusionViewController> weak = selfPointer();
    FusionLoadingAlert::present(*this, base::localized("HDR Fusion"), error, [weak] {
        if (auto strong = weak.lock()) strong->cancelAction();
    });
}

// ---- Preview ----

void ZOVHDRFusionViewController::startPreview() {
    if (!previewImage_) {
        showPreviewImage(images_[1]);
    }
    std::weak_ptr<ZOVHDRFusionViewController> weak = selfPointer();
    doBackgroundProcessingWithCompletion([weak] {
        auto strong = weak.lock();
        if (!strong) return;
        strong->updateImageViewAnimated(true);
        ui::ProgressHUD::hideHUDForView(strong->glkView_, true);
        // A slider moved while the first fusion ran is not lost.
        if (strong->refilterRequested_) {
            strong->refilterRequested_ = false;
            strong->refilterImageAnimated(false);
        }
    });
}

ZOVHDRFusionViewController::PreviewParameters ZOVHDRFusionViewController::setupFuseFilter() {
    PreviewParameters parameters;
    parameters.images = images_;
    const base::Size viewSize = glkView_->bounds().size;
    const base::Size imageSize = images_.empty() ? base::Size{} : images_[0].extent().size;
    // Fused at the pixels the view draws (the window's scale once it is shown).
    const double n = glkView_->window() ? glkView_->contentScaleFactor() : ui::Screen::main().nativeScale();
    double s = 0;
    if (imageSize.width > 0 && imageSize.height > 0)
        s = std::min(n * viewSize.width / imageSize.width, n * viewSize.height / imageSize.height);
    parameters.scale = s > 0 ? s : 1;
    parameters.brightness = brightnessSlider_->value();
    parameters.contrast = contrastSlider_->value();
    return parameters;
}

void ZOVHDRFusionViewController::doBackgroundProcessingWithCompletion(std::function<void()> completion) {
    if (!worker_ || images_.size() != 3) return;
    inFlight_ = true;
    ++previewJobCount_;
    const PreviewParameters parameters = setupFuseFilter();
    std::weak_ptr<ZOVHDRFusionViewController> weak = selfPointer();
    runOnWorker(worker_, [parameters, weak, completion = std::move(completion)](Worker& worker) {
        imaging::Image preview;
        {
            gl::ScopedCurrent current(worker.glContext.get());
            if (gl::Context::current() == worker.glContext.get() && worker.renderContext) {
                ZOVFusionFilter& filter = *worker.filter;
                if (filter.inputImages().size() != 3) {
                    // Fused at the view's pixel size, from textures made once.
                    std::vector<imaging::Image> inputs;
                    for (const imaging::Image& image : parameters.images)
                        inputs.push_back(CIImageFromGLTexture::initTextureBackedFromImage(
                            CIImageUtil::imageTransformedToOrigin(image).transformed(
                                base::AffineTransform::scale(parameters.scale, parameters.scale)),
                            *worker.renderContext, imaging::ColorSpace::None));
                    filter.setInputImages(std::move(inputs));
                }
                filter.setValue("inputBrightness", parameters.brightness);
                filter.setValue("inputContrast", parameters.contrast);
                if (const imaging::Image output = filter.outputImage())
                    preview = CIImageFromGLTexture::initTextureBackedFromImage(output, *worker.renderContext,
                                                                               imaging::ColorSpace::None);
                // The preview's texture carries the fence of its drawing, which the main thread's
                // context waits for on the GPU when it draws it.
            }
        }
        base::Queue::main().async([weak, preview, completion] {
            auto strong = weak.lock();
            if (!strong) return;
            strong->inFlight_ = false;
            if (preview) strong->previewImage_ = preview;  // a failed fusion keeps the preview as it was
            if (completion) completion();
        });
    });
}

void ZOVHDRFusionViewController::refilterImageAnimated(bool animated) {
    if (inFlight_) {
        refilterRequested_ = true;
        return;
    }
    std::weak_ptr<ZOVHDRFusionViewController> weak = selfPointer();
    doBackgroundProcessingWithCompletion([weak, animated] {
        auto strong = weak.lock();
        if (!strong) return;
        strong->updateImageViewAnimated(animated);
        if (strong->refilterRequested_) {
            strong->refilterRequested_ = false;
            strong->refilterImageAnimated(animated);
        }
    });
}

void ZOVHDRFusionViewController::updateImageViewAnimated(bool animated) {
    if (!animated) {
        glkView_->setPreview(previewImage_, foregroundContext_);
        return;
    }
    // A cross-fade from the picture shown to the new preview.
    auto snapshot = std::make_shared<ui::ImageView>(glkView_->snapshot());
    snapshot->setFrame(glkView_->frame());
    view()->insertSubviewAbove(snapshot, glkView_);
    std::weak_ptr<ZOVHDRFusionViewController> weak = selfPointer();
    base::Queue::main().after(kCrossFadeDelay, [weak, snapshot] {
        auto strong = weak.lock();
        if (!strong) return;
        strong->glkView_->setPreview(strong->previewImage_, strong->foregroundContext_);
        ui::View::animate(
            kCrossFadeDuration, [snapshot] { snapshot->setAlpha(0); },
            [snapshot](bool) { snapshot->removeFromSuperview(); });
    });
}

// ---- Saving ----

void ZOVHDRFusionViewController::fullResolutionFusedImage(std::function<void(imaging::Image)> completion) {
    if (!worker_ || images_.size() != 3) {
        base::Queue::main().async([completion] { completion({}); });
        return;
    }
    runOnWorker(worker_, [full = images_, completion](Worker& worker) {
        imaging::Image output;
        {
            // The masks of a first use are rendered in the worker's context.
            gl::ScopedCurrent current(worker.glContext.get());
            output = fusedWithInputs(*worker.filter, full);
        }
        base::Queue::main().async([completion, output] { completion(output); });
    });
}

void ZOVHDRFusionViewController::renderFullResolutionFusedImage(
    imaging::ColorSpace colorSpace, imaging::PixelFormat format,
    std::function<void(std::optional<ui::Image>)> completion) {
    auto deliver = [completion](std::optional<ui::Image> image) {
        base::Queue::main().async([completion, image = std::move(image)] { completion(image); });
    };
    if (!worker_ || images_.size() != 3) {
        deliver(std::nullopt);
        return;
    }
    // Queued behind the preview job in flight: the masks it computes are reused, never computed twice.
    runOnWorker(worker_, [colorSpace, format, full = images_, deliver](Worker& worker) {
        std::optional<ui::Image> rendered;
        {
            gl::ScopedCurrent current(worker.glContext.get());
            if (gl::Context::current() == worker.glContext.get() && worker.renderContext) {
                const imaging::Image output = fusedWithInputs(*worker.filter, full);
                if (output)
                    rendered =
                        CIImageUtil::createUIImageWithContext(output, *worker.renderContext, colorSpace, format);
            }
        }
        deliver(std::move(rendered));
    });
}

// ---- Actions ----

void ZOVHDRFusionViewController::cancelAction() {
    if (auto delegate = delegate_.lock()) delegate->hdrFusionCancelAction(*this);
}

void ZOVHDRFusionViewController::saveAction() {
    if (images_.size() != 3 || loadingError_) return;
    if (auto delegate = delegate_.lock()) delegate->hdrFusionSaveAction(*this);
}

void ZOVHDRFusionViewController::brightnessValueChangedAction() {
    refilterImageAnimated(false);
}
void ZOVHDRFusionViewController::contrastValueChangedAction() {
    refilterImageAnimated(false);
}

void ZOVHDRFusionViewController::methodValueChangedAction() {
    std::weak_ptr<ZOVHDRFusionViewController> weak = selfPointer();
    base::Queue::main().after(kMethodRefilterDelay, [weak] {
        if (auto strong = weak.lock()) strong->refilterImageAnimated(true);
    });
}

void ZOVHDRFusionViewController::sliderTouchDownRepeatAction(ZOVSlider& slider) {
    slider.resetToDefaultValueAnimated(true);
    refilterImageAnimated(true);
}
