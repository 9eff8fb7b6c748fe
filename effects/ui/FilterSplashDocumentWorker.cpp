/*
 * Runs GL work on a serial queue with a context of its own and brings the outcome back on the main
 * queue. Both render and perform end in run, as does performFenced, which differs in handing a
 * fence to its delivery. For each piece of work run waits at the optional gate, makes the context
 * current, calls the work, finishes the drawing and posts the delivery. The context and render
 * context are made by the first work that needs them and kept in the shared state for later work.
 */
#include "effects/ui/FilterSplashDocumentWorker.h"

#include <future>
#include <mutex>

#include "engine/core/CIImageUtil.h"
#include "platform/gl/Context.h"
#include "platform/gl/Fence.h"
#include "platform/gl/GL.h"
#include "platform/gl/RenderWork.h"

// Touched only on the worker's queue, but for the queue itself.
struct FilterSplashDocumentWorker::State {
    explicit State(const std::string& label) : queue(label) {}
    base::Queue queue;
    std::shared_ptr<gl::ShareGroup> group;
    // Declared after the queue and the share group and before the render context, so that on
    // destruction the state lets go of the render context first, then of this context, then of the
    // group.
    std::shared_ptr<gl::Context> context;
    std::shared_ptr<imaging::Context> render;
    imaging::ContextOptions options;
};

namespace {

// Returns null and fills in `failure` when a step fails; on success `failure` is left as it was,
// which the caller reads as success.
std::shared_ptr<FilterSplashDocumentModel> makeDocument(const FilterSplashDocumentPictures& pictures,
                                                        const imaging::Context& context, std::string& failure) {
    auto document = std::make_shared<FilterSplashDocumentModel>();
    document->setBaseImageCIImage(pictures.base, pictures.filtered, context);
    if (!document->baseImageCIImage() || !document->filteredImageCIImage()) {
        failure = "the pictures could not be rendered";
        return nullptr;
    }
    // The constant mask is made even when a starting mask was given, because the size of its
    // texture is what the given mask is scaled to.
    document->createMaskWithConstantValue(pictures.constant);
    if (!document->maskTexture()) {
        failure = "the mask could not be made";
        return nullptr;
    }
    if (pictures.mask) {
        const auto& texture = *document->maskTexture();
        document->setMaskImageCIImage(
            CIImageUtil::imageByScalingToSize(pictures.mask, {double(texture.width()), double(texture.height())}),
            context);
    }
    return document;
}

}  // namespace

FilterSplashDocumentWorker::FilterSplashDocumentWorker(std::shared_ptr<gl::Context> mainContext,
                                                       imaging::ContextOptions options,
                                                       const std::string& label)
    : state_(std::make_shared<State>(label)) {
    // Without a main context the group stays null, and each piece of work then ends with the
    // failure that no context could be made.
    state_->group = mainContext ? mainContext->shareGroup() : nullptr;
    state_->options = options;
}

FilterSplashDocumentWorker::~FilterSplashDocumentWorker() = default;

void FilterSplashDocumentWorker::render(FilterSplashDocumentPictures pictures, Delivery deliver) {
    // A slot shared by both closures: the work fills it on the worker's queue and the delivery,
    // posted only afterwards, reads it on the main queue. It stays null if the work never ran.
    auto document = std::make_shared<std::shared_ptr<FilterSplashDocumentModel>>();
    perform(
        [document, pictures = std::move(pictures)](const std::shared_ptr<imaging::Context>& context) {
            std::string failure;
            *document = makeDocument(pictures, *context, failure);
            // Runs before run calls glFinish, so whatever this draws is finished along with the
            // document.
            if (*document && pictures.finish) pictures.finish(**document);
            return failure;
        },
        [document, deliver = std::move(deliver)](const std::string& failure) {
            deliver(failure.empty() ? *document : nullptr, failure);
        },
        gate_);
}

void FilterSplashDocumentWorker::perform(Work work, std::function<void(const std::string& failure)> deliver,
                                         Gate gate) {
    // With `finish` true no fence is inserted, so the argument dropped here is null.
    run(std::move(work),
        [deliver = std::move(deliver)](const std::string& failure, std::shared_ptr<gl::Fence>) { deliver(failure); },
        std::move(gate), true);
}

void FilterSplashDocumentWorker::performFenced(Work work, FencedDelivery deliver, Gate gate) {
    run(std::move(work), std::move(deliver), std::move(gate), false);
}

void FilterSplashDocumentWorker::run(Work work, FencedDelivery deliver, Gate gate, bool finish) {
    std::weak_ptr<State> owner = state_;
    // Work under way is work the application waits for before it exits; it holds its state, and delivers
    // only while the worker is still there.
    gl::renderWork().async(
        state_->queue, [state = state_, owner, gate, finish, work = std::move(work), deliver = std::move(deliver)] {
            if (gate) {
                // The promise is shared because the gate may keep `proceed` and call it later from
                // another thread. The once flag lets it be called repeatedly; a second set_value
                // would throw.
                auto going = std::make_shared<std::promise<void>>();
                auto once = std::make_shared<std::once_flag>();
                std::future<void> go = going->get_future();
                gate(Step::Render, [going, once] { std::call_once(*once, [&] { going->set_value(); }); });
                // Blocks the worker's queue, so work asked for later waits as well. A gate must
                // call `proceed` sooner or later, or nothing further runs.
                go.wait();
            }
            std::string failure;
            std::shared_ptr<gl::Fence> drawn;
            // A context that could not be made is tried again by the next work. The failures below
            // skip the work but still go through the delivery, so the caller hears of them.
            if (!state->context && state->group) state->context = gl::Context::create(state->group);
            if (!state->context) {
                failure = "no OpenGL ES context could be made in the editor's share group";
            } else if (!state->context->makeCurrent()) {
                failure = "the worker's OpenGL ES context could not be made current";
            } else {
                if (!state->render) state->render = imaging::Context::create(state->options, state->context);
                if (!state->render)
                    failure = "no rendering context could be made on the worker's OpenGL ES context";
                else
                    failure = work(state->render);
                // Finished here, the main thread's contexts draw from the result and read it back without
                // waiting on the GPU for it. A fenced delivery gets its fence too, already passed: the main
                // thread never waits for the worker's drawing, on its clock or on the GPU.
                if (!finish) drawn = gl::Fence::insert();
                glFinish();
                // A GL context can be current on only one thread at a time, so it is released here
                // and each work makes it current anew.
                gl::Context::clearCurrent();
            }
            base::Queue::main().async([owner, gate, failure, drawn, deliver] {
                auto handOver = [owner, failure, drawn, deliver] {
                    if (!owner.lock()) return;
                    deliver(failure, drawn);
                };
                // The gate is called on the main queue here and must not block; it keeps
                // `handOver` and runs it when the step may go on.
                if (gate)
                    gate(Step::HandOver, handOver);
                else
                    handOver();
            });
        });
}
