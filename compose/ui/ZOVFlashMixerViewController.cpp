/*
 * Turns two full-size shots into an adjustable preview and a full-size mix while keeping heavy
 * rendering off the main thread. Each shot is scaled on a worker queue and comes back as a texture
 * for the lighting filter and a bitmap to show during the wait. Once the view is laid out and both
 * copies are in, the filter makes its masks; their completion reveals the preview and slider and
 * enables Save. From then on the slider only changes the mix amount and redraws. Full-size
 * requests take the current shots and amount to the same worker and answer on the main queue, with
 * an empty result after a cancel.
 */
#include "compose/ui/ZOVFlashMixerViewController.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "app/core/GAManager.h"
#include "app/ui/ZOVUISkin.h"
#include "compose/ui/FusionLoadingAlert.h"
#include "compose/ui/FusionPreviewView.h"
#include "engine/core/CIImageFromGLTexture.h"
#include "engine/core/CIImageUtil.h"
#include "engine/core/ZOVLightingMixFilter.h"
#include "platform/gl/RenderWork.h"
#include "platform/base/Localized.h"
#include "platform/base/Queue.h"
#include "platform/gl/Context.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "tools/ui/ZOVSlider.h"

namespace {
constexpr double kMargin = 16;
constexpr double kRowHeight = 44;
constexpr double kSliderRowHeight = 64;
}  // namespace

// The queue the display-size copies of the shots are rendered on and the full-size mixes made and
// rendered on, never the main thread. Jobs hold it, so that the screen can go while one runs.
struct ZOVFlashMixerViewController::Worker {
    base::Queue queue{"com.pixqua.flash_mixer_full_resolution"};
    mutable std::mutex mutex;  // guards lastThread and lastDisplayThread
    // Written by jobs on the queue and read by the two accessors at the end of the file; a default
    // id means no such job has got that far. A display job that is skipped as outdated leaves
    // lastDisplayThread as it was.
    std::thread::id lastThread, lastDisplayThread;
    // The newest request of each side (base, lit): an older one still queued is skipped.
    std::atomic<unsigned> latestRequest[2] = {0, 0};
    // The queue's GL context (of the screen's share group), made by its first job, and the display
    // copies' render context: touched only on the queue.
    std::shared_ptr<gl::Context> glContext;
    // Built by the first display copy, with the options that job carried, and reused by later
    // copies. Full-size renders don't use it: they build one of their own for each request.
    std::shared_ptr<imaging::Context> renderContext;

    // Call it on the queue only, as nothing here is locked. The group matters only while there is
    // no context yet; later calls get the existing one whatever they pass. An empty result is not
    // remembered, so the next job tries again.
    const std::shared_ptr<gl::Context>& context(const std::shared_ptr<gl::ShareGroup>& group) {
        if (!glContext) glContext = gl::Context::create(group);
        return glContext;
    }
};

// A shot's display-size copy as the worker hands it to the main thread: the texture-backed copy
// (whose texture carries the fence of its drawing, waited for on the GPU by whoever draws it) and
// its bitmap.
struct ZOVFlashMixerViewController::DisplayCopy {
    // Empty when the job was skipped as outdated or when the GL context, render context or texture
    // could not be had. The receiver takes an empty texture as a failed request, whereas a missing
    // picture alone is tolerated.
    imaging::Image texture;
    std::optional<ui::Image> picture;
};

// What a full-size job takes from the main thread: the shots, the filter (for its masks, read under
// its lock) and the mix amount.
struct ZOVFlashMixerViewController::FullResolutionJob {
    imaging::Image base, lit;
    std::shared_ptr<ZOVLightingMixFilter> filter;
    // Read when the job is queued, so moving the slider afterwards does not change a save in
    // progress. The masks are different: they are read from the live filter when the job runs.
    double amount = 0;
    std::shared_ptr<gl::ShareGroup> group;  // the screen's
    // A plain pointer is enough because the queued lambda carries the shared_ptr next to this
    // data.
    Worker* worker = nullptr;               // the queue the job runs on, held while it runs
    imaging::ContextOptions options;        // those of the render context the preview is drawn with

    // The masks' job is waited for here, on the worker (bounded), never on the main thread.
    imaging::Image fused() const {
        // With a shot missing there is nothing to mix, so this leaves before the wait for the
        // masks.
        if (!base || !lit) return {};
        filter->waitForBackgroundPreprocessingCompletion();
        // The amount is passed in from the job instead of being read from the filter, whose own
        // amount may have moved on by now.
        return ZOVLightingMixFilter::mixed(base, filter->cachedMask(false), lit, filter->cachedMask(true),
                                           amount);
    }
};

// The filter exists from the start, so the colour space and shots can be set before the view
// loads. The views don't: they are made in viewDidLoad, which is why giveShot and showLoadingError
// test glkView_ first.
ZOVFlashMixerViewController::ZOVFlashMixerViewController(std::shared_ptr<gl::Context> eaglContext)
    : eaglContext_(std::move(eaglContext)), lightingMixFilter_(std::make_shared<ZOVLightingMixFilter>()) {}

ZOVFlashMixerViewController::~ZOVFlashMixerViewController() = default;

// Works only once a shared_ptr owns the screen, so it can't be used from the constructor.
std::shared_ptr<ZOVFlashMixerViewController> ZOVFlashMixerViewController::selfPointer() {
    return std::static_pointer_cast<ZOVFlashMixerViewController>(shared_from_this());
}

// Made on the first call unless setCiContext supplied one. The worker's jobs take only its options
// and build their own render contexts from them.
std::shared_ptr<imaging::Context> ZOVFlashMixerViewController::ciContext() {
    if (!ciContext_) ciContext_ = imaging::Context::create({}, eaglContext_);
    return ciContext_;
}

// Reaches the filter at once and applies to display copies asked for later; copies already
// rendered keep the space they were made in.
void ZOVFlashMixerViewController::setColorSpace(std::optional<imaging::ColorSpace> space) {
    colorSpace_ = space;
    lightingMixFilter_->setColorSpace(space);
}

// ---- View ----

void ZOVFlashMixerViewController::loadView() {
    auto root = std::make_shared<ui::View>(base::Rect{{0, 0}, ui::Screen::main().bounds().size});
    root->setBackgroundColor(ui::Color::black());
    setView(root);
}

void ZOVFlashMixerViewController::viewDidLoad() {
    std::weak_ptr<ZOVFlashMixerViewController> weak = selfPointer();
    // Binds a method to a weak pointer. The screen owns its controls, so a strong pointer in their
    // actions would form a cycle and keep the screen alive.
    auto action = [weak](void (ZOVFlashMixerViewController::*method)()) {
        return [weak, method] {
            if (auto strong = weak.lock()) ((*strong).*method)();
        };
    };
    mixSlider_ = ZOVSlider::create();
    mixSlider_->setValue(0, -1, 1, 0, false);
    mixSlider_->setMinimumValueImage(ui::Image::named("FlashOffButton"));
    mixSlider_->setMaximumValueImage(ui::Image::named("FlashOnButton"));
    mixSlider_->setAlpha(0);  // until the masks are made
    mixSlider_->addTarget(action(&ZOVFlashMixerViewController::mixSliderValueChanged),
                          ui::ControlEvent::ValueChanged);
    // A second touch in quick succession puts the slider back to its default.
    mixSlider_->addTarget(action(&ZOVFlashMixerViewController::mixSliderValueReset),
                          ui::ControlEvent::TouchDownRepeat);

    glkView_ = std::make_shared<FusionPreviewView>();
    glkView_->setContext(eaglContext_);

    cancelButton_ = ui::Button::create();
    cancelButton_->setTitle(base::localized("Cancel"));
    cancelButton_->addTarget(action(&ZOVFlashMixerViewController::cancelAction),
                             ui::ControlEvent::TouchUpInside);
    saveButton_ = ui::Button::create();
    saveButton_->setTitle(base::localized("Save"));
    saveButton_->addTarget(action(&ZOVFlashMixerViewController::saveAction), ui::ControlEvent::TouchUpInside);
    saveButton_->setEnabled(false);

    lightingMixFilter_->setCiContext(ciContext());
    lightingMixFilter_->setColorSpace(colorSpace_);
    // At a desk: Escape cancels, Return saves.
    addKeyCommand({ui::KeyInput::Escape, ui::KeyModifier::None, base::localized("Cancel"),
                   action(&ZOVFlashMixerViewController::cancelAction)});
    addKeyCommand({"\r", ui::KeyModifier::None, base::localized("Save"),
                   action(&ZOVFlashMixerViewController::saveAction)});
    view()->setTintColor(ZOVUISkin::sharedSkin().tintColor());
    // The list type is spelled out because the four pointers have different types and a bare brace
    // list could not be deduced. The preview is added first, so the controls lie above it.
    for (const std::shared_ptr<ui::View>& subview :
         std::initializer_list<std::shared_ptr<ui::View>>{glkView_, mixSlider_, cancelButton_, saveButton_})
        view()->addSubview(subview);
    layoutControls();
}

// Stacks the rows upwards from the bottom edge and leaves the rest to the preview. At 375 wide,
// Save starts at x = 259 and the slider is 343 wide.
void ZOVFlashMixerViewController::layoutControls() {
    const base::Rect bounds = view()->bounds();
    const double width = bounds.size.width;
    const double buttonsY = bounds.size.height - kRowHeight;
    cancelButton_->setFrame({kMargin, buttonsY, 100, kRowHeight});
    saveButton_->setFrame({width - kMargin - 100, buttonsY, 100, kRowHeight});
    mixSlider_->setFrame({kMargin, buttonsY - kSliderRowHeight, width - 2 * kMargin, kSliderRowHeight});
    // At 800 high the buttons start at 756, the slider at 692, and the preview gets 676. Below 124
    // (44 + 64 + 16) the difference would turn negative, so it is held at 0.
    glkView_->setFrame({0, 0, width, std::max(0.0, buttonsY - kSliderRowHeight - kMargin)});
}

void ZOVFlashMixerViewController::viewWillAppear(bool) {
    // Given again here so that a context set through setCiContext after the view loaded reaches
    // the filter too.
    lightingMixFilter_->setCiContext(ciContext());
    glkView_->setAlpha(0);
    // Shots given before the view could size them get their display-size copies now.
    giveShot(false);
    giveShot(true);
}

void ZOVFlashMixerViewController::viewDidAppear(bool) {
    GAManager::trackScreen("Flash Fusion");
    // An error that came before the view was in a window was only stored; this is where it gets
    // its alert. On later appearances loadingErrorShown_ stops a second one.
    if (loadingError_) showLoadingError(*loadingError_);
}

void ZOVFlashMixerViewController::viewDidLayoutSubviews() {
    layoutControls();
    // Frames follow each layout pass, but what comes after this runs for the first pass only.
    if (viewDidLayoutSubviews_) return;
    // Also opens the gate in startPreprocessingIfReady, which divides the preview's frame and so
    // needs it laid out.
    viewDidLayoutSubviews_ = true;
    std::weak_ptr<ZOVFlashMixerViewController> weak = selfPointer();
    base::Queue::main().async([weak] {
        auto strong = weak.lock();
        if (!strong) return;
        // A side already asked for returns at once, so repeating the request after viewWillAppear
        // costs nothing.
        strong->giveShot(false);
        strong->giveShot(true);
        strong->startPreprocessingIfReady();
    });
}

// ---- Shots ----

void ZOVFlashMixerViewController::setNoFlashImage(const imaging::Image& image) {
    noFlashImage_ = image;
    // Drops the old copy, lets giveShot ask again and counts the request up. If request 1 is still
    // rendering when this makes it 2, the copy that comes back with 1 no longer matches and is
    // ignored.
    base_ = Side{{}, {}, base_.request + 1, false};
    giveShot(false);
    if (!preprocessingCompleted_) startPreprocessingIfReady();
}

void ZOVFlashMixerViewController::setFlashImage(const imaging::Image& image) {
    flashImage_ = image;
    // Requests are counted per side, so a new flash shot leaves the no-flash copy and its number
    // untouched.
    lit_ = Side{{}, {}, lit_.request + 1, false};
    giveShot(true);
    if (!preprocessingCompleted_) startPreprocessingIfReady();
}

std::shared_ptr<ZOVFlashMixerViewController::Worker> ZOVFlashMixerViewController::worker() {
    // Made on first need and without a lock, so call this from the main thread only.
    if (!worker_) worker_ = std::make_shared<Worker>();
    return worker_;
}

// All the checks come before the side is marked as requested, so a false for want of a window,
// size or context leaves it free to be asked for again.
bool ZOVFlashMixerViewController::giveShot(bool lit) {
    Side& side = lit ? lit_ : base_;
    const imaging::Image& image = lit ? flashImage_ : noFlashImage_;
    if (cancelled_ || side.requested || !image || !glkView_ || !glkView_->window() || !eaglContext_)
        return false;
    const base::Size size = image.extent().size;
    // Written as a negated comparison so that a NaN size is refused along with zero and negative
    // ones.
    if (!(size.width > 0) || !(size.height > 0)) return false;
    // The smaller ratio fits the whole shot into the preview. A 4000 x 3000 shot in a 1500 x 2000
    // drawable gives min(0.375, 0.667) = 0.375, a copy of 1500 x 1125. A shot smaller than the
    // drawable is scaled up by the same rule.
    const double s = std::min(double(glkView_->drawableWidth()) / size.width,
                              double(glkView_->drawableHeight()) / size.height);
    if (!(s > 0)) return false;
    auto context = ciContext();
    if (!context) return false;
    side.requested = true;
    // Rendered once, on the worker (a decode and a full-size read that would hold the main thread):
    // moving the slider only mixes these small textures.
    const unsigned request = side.request;
    const int index = lit ? 1 : 0;
    auto worker = this->worker();
    // Stored before the new job is queued, so an older job of this side that has not started yet
    // finds itself outdated and skips its rendering.
    worker->latestRequest[index] = request;
    // Moved to the origin first, since scaling an extent that starts elsewhere would scale its
    // offset as well.
    const imaging::Image scaled =
        CIImageUtil::imageTransformedToOrigin(image).transformed(base::AffineTransform::scale(s, s));
    // The texture needs a definite space, so an unset one falls back to the preview context's
    // output space. The bitmap call below takes the optional as it is.
    const imaging::ColorSpace copySpace = colorSpace_.value_or(context->outputColorSpace());
    const std::optional<imaging::ColorSpace> pictureSpace = colorSpace_;
    const imaging::ContextOptions options = context->options();
    // The worker's context joins this share group, which is what lets the preview's context draw a
    // texture made on the worker.
    const std::shared_ptr<gl::ShareGroup> group = eaglContext_->shareGroup();
    std::weak_ptr<ZOVFlashMixerViewController> weak = selfPointer();
    gl::renderWork().async(
        worker->queue, [worker, index, request, scaled, copySpace, pictureSpace, options, group, weak, lit] {
            // Delivered even when it stays empty: on a failure that answer is what clears the
            // side's requested flag.
            DisplayCopy copy;
            if (worker->latestRequest[index] == request) {  // else a newer shot of this side is on its way
                {
                    std::lock_guard lock(worker->mutex);
                    worker->lastDisplayThread = std::this_thread::get_id();
                }
                const auto& context = worker->context(group);
                gl::ScopedCurrent current(context.get());
                // Making a context current can fail, so this checks that it really is before any
                // GL work is done.
                if (context && gl::Context::current() == context.get()) {
                    if (!worker->renderContext)
                        worker->renderContext = imaging::Context::create(options, context);
                    if (worker->renderContext) {
                        copy.texture = CIImageFromGLTexture::initTextureBackedFromImage(
                            scaled, *worker->renderContext, copySpace);
                        // The bitmap shown while the masks are made.
                        if (copy.texture)
                            copy.picture = CIImageUtil::createUIImageWithContext(
                                copy.texture, *worker->renderContext, pictureSpace, outputCIFormat());
                    }
                }
            }
            base::Queue::main().async(
                [weak, lit, request, copy] {
                    if (auto strong = weak.lock()) strong->displayCopyDelivered(lit, request, copy);
                },
                "flash fusion: a shot's display copy");
        });
    return true;
}

void ZOVFlashMixerViewController::displayCopyDelivered(bool lit, unsigned request, const DisplayCopy& copy) {
    Side& side = lit ? lit_ : base_;
    // A newer shot replaced this one, or the screen was cancelled: it never receives the copy.
    if (cancelled_ || request != side.request || !side.requested) return;
    if (!copy.texture) {
        side.requested = false;  // asked again when the screen next appears or is laid out
        return;
    }
    side.display = copy.texture;
    // Without a bitmap the wait just shows an empty picture; the filter needs only the texture, so
    // this is not treated as a failure.
    side.picture = copy.picture.value_or(ui::Image());
    if (lit)
        lightingMixFilter_->setInputLitImage(copy.texture);
    else
        lightingMixFilter_->setInputBaseImage(copy.texture);
    if (preprocessingCompleted_)
        redraw();
    else
        startPreprocessingIfReady();
}

void ZOVFlashMixerViewController::showLoadingError(const base::Error& error) {
    // Kept even when it can't be shown yet, for viewDidAppear to pick up. If both shots fail, the
    // second error replaces the stored one but brings no second alert.
    loadingError_ = error;
    if (!glkView_ || !glkView_->window()) return;  // shown once the screen is up
    if (loadingErrorShown_) return;
    loadingErrorShown_ = true;
    ui::ProgressHUD::hideHUDForView(view(), false);
    std::weak_ptr<ZOVFlashMixerViewController> weak = selfPointer();
    FusionLoadingAlert::present(*this, base::localized("Flash Fusion"), error, [weak] {
        if (auto strong = weak.lock()) strong->cancelAction();
    });
}

// ---- Preprocessing ----

void ZOVFlashMixerViewController::startPreprocessingIfReady() {
    // Reached from the first layout, the shot setters and each delivered copy, in whatever order
    // they happen; the call that finds all the conditions met starts the work, and the flag keeps
    // it to one start.
    if (preprocessingStarted_ || !viewDidLayoutSubviews_ || !base_.display || !lit_.display) return;
    preprocessingStarted_ = true;
    // The two shots side by side (landscape phone) or one above the other while the masks are made.
    const base::Rect frame = glkView_->frame();
    const bool compactHeight = traitCollection().verticalSizeClass == ui::UserInterfaceSizeClass::Compact;
    base::Rect first = frame, second = frame;
    if (compactHeight) {
        first.size.width = second.size.width = frame.size.width / 2;
        second.origin.x += frame.size.width / 2;
    } else {
        // A 390 x 600 frame becomes two of 390 x 300, the second 300 lower.
        first.size.height = second.size.height = frame.size.height / 2;
        second.origin.y += frame.size.height / 2;
    }
    auto shotView = [&](const ui::Image& picture, const base::Rect& rect) {
        auto imageView = std::make_shared<ui::ImageView>(picture);
        imageView->setContentMode(ui::ContentMode::ScaleAspectFit);
        imageView->setFrame(rect);
        // Placed under the preview, which is still transparent, so that the preview covers both
        // pictures when it fades in.
        view()->insertSubviewBelow(imageView, glkView_);
        return imageView;
    };
    baseImageView_ = shotView(base_.picture, first);
    litImageView_ = shotView(lit_.picture, second);
    ui::ProgressHUD::showHUDAddedTo(view(), true);
    std::weak_ptr<ZOVFlashMixerViewController> weak = selfPointer();
    // The masks are made from the full-size shots, not from the display copies, so the same masks
    // serve both the preview and the full-size mix.
    lightingMixFilter_->startBackgroundPreprocessingWithBaseImage(noFlashImage_, flashImage_, eaglContext_,
                                                                  [weak](bool completed) {
                                                                      auto strong = weak.lock();
                                                                      // A run that did not complete changes nothing here:
                                                                      // the preview stays hidden and Save stays disabled.
                                                                      if (strong && completed)
                                                                          strong->preprocessingDidComplete();
                                                                  });
}

void ZOVFlashMixerViewController::preprocessingDidComplete() {
    ui::ProgressHUD::hideHUDForView(view(), true);
    // Must come before the redraw, which does nothing while this is false.
    preprocessingCompleted_ = true;
    redraw();
    std::weak_ptr<ZOVFlashMixerViewController> weak = selfPointer();
    const base::Rect frame = glkView_->frame();
    // The animation blocks hold the picture views themselves, so they can still be moved and
    // removed whatever becomes of the members.
    auto base = baseImageView_, lit = litImageView_;
    // Both pictures first grow from their halves to the whole preview frame. A second animation
    // then fades in the preview and slider above them, and only when it ends are the pictures
    // removed, so no gap shows between the two.
    ui::View::animate(
        kRevealDuration,
        [base, lit, frame] {
            base->setFrame(frame);
            lit->setFrame(frame);
            base->setAlpha(0.5);
        },
        [weak, base, lit](bool) {
            auto strong = weak.lock();
            if (!strong) return;
            strong->saveButton_->setEnabled(true);
            ui::View::animate(
                kControlsFadeDuration,
                [weak] {
                    if (auto strong = weak.lock()) {
                        strong->glkView_->setAlpha(1);
                        strong->mixSlider_->setAlpha(1);
                    }
                },
                [base, lit](bool) {
                    base->removeFromSuperview();
                    lit->removeFromSuperview();
                });
        });
}

void ZOVFlashMixerViewController::redraw() {
    if (!preprocessingCompleted_) return;
    glkView_->setPreview(lightingMixFilter_->outputImage(), ciContext());
}

template <typename Result>
void ZOVFlashMixerViewController::onWorker(std::function<Result(const FullResolutionJob&)> job,
                                           std::function<void(Result)> deliver) {
    auto worker = this->worker();
    auto context = ciContext();
    // Gathered on the main thread before queueing, so the job reads none of the screen's members
    // while the main thread may be changing them.
    auto data = std::make_shared<const FullResolutionJob>(FullResolutionJob{
        noFlashImage_, flashImage_, lightingMixFilter_, lightingMixFilter_->doubleForKey("inputMixAmount"),
        eaglContext_ ? eaglContext_->shareGroup() : nullptr, worker.get(),
        context ? context->options() : imaging::ContextOptions{}});
    std::weak_ptr<ZOVFlashMixerViewController> weak = selfPointer();
    gl::renderWork().async(worker->queue, [worker, data, job = std::move(job), deliver = std::move(deliver), weak] {
        {
            std::lock_guard lock(worker->mutex);
            worker->lastThread = std::this_thread::get_id();
        }
        Result result = job(*data);
        base::Queue::main().async([weak, deliver, result = std::move(result)] {
            auto strong = weak.lock();
            // The cancel is tested at delivery, on the main thread where cancelled_ is set, so the
            // flag needs no lock. A render that finishes after a cancel is thrown away, and the
            // callback still runs, with an empty Result, even if the screen is gone.
            deliver(strong && !strong->cancelled_ ? result : Result{});
        });
    });
}

void ZOVFlashMixerViewController::fullResolutionFusedImage(std::function<void(imaging::Image)> completion) {
    // The result type is named because it can't be deduced from a lambda passed as a
    // std::function.
    onWorker<imaging::Image>([](const FullResolutionJob& job) { return job.fused(); }, std::move(completion));
}

void ZOVFlashMixerViewController::renderFullResolutionFusedImage(
    imaging::ColorSpace colorSpace, imaging::PixelFormat format,
    std::function<void(std::optional<ui::Image>)> completion) {
    onWorker<std::optional<ui::Image>>(
        [colorSpace, format](const FullResolutionJob& job) -> std::optional<ui::Image> {
            // The same GL context the display copies use, made here if none of them has needed it
            // yet.
            const auto& context = job.worker->context(job.group);
            gl::ScopedCurrent current(context.get());
            if (!context || gl::Context::current() != context.get()) return std::nullopt;
            // Mixed as the preview is (in the same working space): what is saved is what was shown.
            auto renderContext = imaging::Context::create(job.options, context);
            // Without a render context the mix is not attempted, which also saves the wait for the
            // masks.
            const imaging::Image fused = renderContext ? job.fused() : imaging::Image();
            if (!fused) return std::nullopt;
            // The mix is only a graph until this call; its pixels are computed here, while the
            // worker's GL context is still current.
            return CIImageUtil::createUIImageWithContext(fused, *renderContext, colorSpace, format);
        },
        std::move(completion));
}

std::thread::id ZOVFlashMixerViewController::lastFullResolutionThread() const {
    if (!worker_) return {};
    // The worker may be writing the id at this moment, hence the lock.
    std::lock_guard lock(worker_->mutex);
    return worker_->lastThread;
}

std::thread::id ZOVFlashMixerViewController::lastDisplayCopyThread() const {
    if (!worker_) return {};
    std::lock_guard lock(worker_->mutex);
    return worker_->lastDisplayThread;
}

// ---- Actions ----

void ZOVFlashMixerViewController::cancelAction() {
    if (cancelled_) return;
    // Set before the delegate is told, so a second cancel from inside its callback returns at once
    // and isCancelled() is already true there.
    cancelled_ = true;
    lightingMixFilter_->stopBackgroundPreprocessing();  // not waited for: the job holds nothing of the screen
    if (auto delegate = delegate_.lock()) delegate->flashMixerCancelAction(*this);
}

void ZOVFlashMixerViewController::saveAction() {
    // The Return key calls this without going through the button, so the button's disabled state
    // alone would not hold back an early save.
    if (!preprocessingCompleted_ || cancelled_) return;
    if (auto delegate = delegate_.lock()) delegate->flashMixerSaveAction(*this);
}

void ZOVFlashMixerViewController::mixSliderValueChanged() {
    // The masks stay as they are; only the mix of the two small textures is made again.
    lightingMixFilter_->setInputMixAmount(mixSlider_->value());
    redraw();
}

void ZOVFlashMixerViewController::mixSliderValueReset() {
    mixSlider_->resetToDefaultValueAnimated(true);
    // Called directly, so the filter's amount and the preview follow the reset without depending
    // on the slider to send a ValueChanged event.
    mixSliderValueChanged();
}
