// FilterSplashDocumentWorker: a mask document's GL work away from the main thread. The chains of the
// pictures are built where their filter manager lives (the main thread); a serial queue of the worker's
// own renders them into textures with a context of the share group of its own and its own render
// context, makes the starting mask, finishes the drawing and hands the document over on the main queue.
// The same queue does the document's other heavy work in the order it is asked (a mask read back for the
// history, the output of Apply). The main thread never waits for the worker, nor on the GPU for its
// drawing.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "effects/core/FilterSplashDocumentModel.h"
#include "platform/base/Queue.h"
#include "platform/imaging/Context.h"
#include "platform/imaging/Image.h"

namespace gl {
class Context;
class Fence;
class ShareGroup;
}  // namespace gl

// What a document is made of, as chains to render.
struct FilterSplashDocumentPictures {
    imaging::Image base;
    imaging::Image filtered;
    // The starting mask, stretched over the document's mask (none: `constant` everywhere).
    imaging::Image mask;
    double constant = 0;
    // More work on the document once it is made, on the worker with its context current (a picture of it
    // its owner will need on the main thread).
    std::function<void(FilterSplashDocumentModel&)> finish;
};

class FilterSplashDocumentWorker {
public:
    // The steps a preparation can be held at (tests hold them to stroke a screen that still prepares):
    // `Render` before the worker renders (the worker waits until the step goes on, from any thread),
    // `HandOver` on the main queue with the document made, before it is given to its owner.
    enum class Step { Render, HandOver };
    using Gate = std::function<void(Step step, std::function<void()> proceed)>;
    // The document, or null with the reason.
    using Delivery = std::function<void(std::shared_ptr<FilterSplashDocumentModel> document, const std::string& failure)>;

    // Renders into the share group of `mainContext`.
    FilterSplashDocumentWorker(std::shared_ptr<gl::Context> mainContext, imaging::ContextOptions options,
                               const std::string& label);
    ~FilterSplashDocumentWorker();
    FilterSplashDocumentWorker(const FilterSplashDocumentWorker&) = delete;
    FilterSplashDocumentWorker& operator=(const FilterSplashDocumentWorker&) = delete;

    void setGate(Gate gate) { gate_ = std::move(gate); }

    // Main thread. `deliver` runs once, on the main queue, unless the worker is gone by then.
    void render(FilterSplashDocumentPictures pictures, Delivery deliver);

    // Work on the worker's queue, after what was asked before it, with the worker's context current and
    // its render context given; it returns why it failed ("" when it did not). Its drawing is finished
    // before `deliver` runs with that failure (or the reason the context could not be had), once, on the
    // main queue, unless the worker is gone by then. Main thread. `gate` holds this work's steps as
    // `setGate`'s hold a render's.
    using Work = std::function<std::string(const std::shared_ptr<imaging::Context>& context)>;
    void perform(Work work, std::function<void(const std::string& failure)> deliver, Gate gate = nullptr);
    // The same, but the drawing is not finished on the worker: it is fenced (and flushed), and `deliver`
    // gets the fence (null when the context could not be had). What reads the work's textures in another
    // context waits for the fence first, on the GPU or by polling it; the worker goes on at once.
    using FencedDelivery = std::function<void(const std::string& failure, std::shared_ptr<gl::Fence> drawn)>;
    void performFenced(Work work, FencedDelivery deliver, Gate gate = nullptr);

private:
    void run(Work work, FencedDelivery deliver, Gate gate, bool finish);
    struct State;
    std::shared_ptr<State> state_;
    Gate gate_;
};
