// ZOVFilterSplashPaintingView: the GL view in which the user paints a brush mask. It shows the document's
// merged picture, a red preview of the mask or the base picture, fitted, zoomed and panned; turns
// one-finger strokes into brush stamps drawn straight into the document's mask texture (redrawing only
// the drawable's part around each segment); zooms and pans with two fingers; keeps a copy of the mask
// at every touch-down so that a finished stroke can be undone and an abandoned one restored. Main thread;
// the view's context (of the application's share group) is made current only for its stamps. What the
// window shows is drawn by a worker of the view's own (its context made there): the main thread asks for
// a picture and presents the newest one finished; asks made while one is drawn coalesce into the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "effects/core/FilterSplashDocumentModel.h"
#include "effects/core/ZOVFilterSplashStrokeRenderer.h"
#include "effects/ui/FilterSplashDocumentWorker.h"
#include "platform/base/Geometry.h"
#include "platform/gl/TextureRing.h"
#include "platform/imaging/Context.h"
#include "platform/ui/GLView.h"
#include "platform/ui/GestureRecognizer.h"

namespace ui {
class TapGestureRecognizer;
class PanGestureRecognizer;
class PinchGestureRecognizer;
}  // namespace ui

class ZOVFilterSplashPaintingView;

// Every operation is optional.
class ZOVFilterSplashPaintingViewDelegate {
public:
    virtual ~ZOVFilterSplashPaintingViewDelegate() = default;
    virtual void didDoubleTapInView(ZOVFilterSplashPaintingView&) {}
    virtual void didBeginPaintStrokeInPaintingView(ZOVFilterSplashPaintingView&) {}
    virtual void didFinishPaintStrokeInPaintingView(ZOVFilterSplashPaintingView&) {}
    virtual void paintingViewDidStartSmartPaintingWithColor(ZOVFilterSplashPaintingView&,
                                                            const imaging::Color&) {}
    virtual void paintingViewDidEndSmartPainting(ZOVFilterSplashPaintingView&) {}
    // A step of the history came or was taken (what can be undone or redone may have changed).
    virtual void paintingViewHistoryDidChange(ZOVFilterSplashPaintingView&) {}
};

class ZOVFilterSplashPaintingView : public ui::GLView, public ui::GestureRecognizerDelegate {
public:
    // What the view shows.
    enum MaskMode : unsigned { kMaskPreview = 0, kMerged = 1, kMergedInverted = 2, kBaseImage = 3 };
    // What a one-finger drag does.
    enum PaintMode : unsigned { kPaint = 0, kErase = 1, kZoomAndPan = 2 };
    static constexpr double kMaximumZoomScale = 30;
    static constexpr double kSmartZoomScale = 4;
    static constexpr double kZoomAnimationDuration = 0.25;
    static constexpr double kFadeDuration = 0.25;
    // A stroke's move is stamped in segments no longer than the brush size over this.
    static constexpr double kBrushSizesPerSegment = 15;
    // A stroke's segments are shown at most this often (seconds): once a display frame.
    static constexpr double kRedisplayInterval = 1.0 / 60;

    // A view drawing with `context` (of the application's share group), its recognisers attached.
    static std::shared_ptr<ZOVFilterSplashPaintingView> create(std::shared_ptr<gl::Context> context);
    ZOVFilterSplashPaintingView();
    ~ZOVFilterSplashPaintingView() override;

    const std::shared_ptr<FilterSplashDocumentModel>& document() const { return document_; }
    // Strokes made while there was no document (the tool preparing its pictures) are painted into the
    // new document's mask, each a step of its history.
    void setDocument(std::shared_ptr<FilterSplashDocumentModel> document);
    // What the view shows until it has a document (the photo as its owner last showed it), fitted as the
    // document's pictures will be.
    void setPlaceholderPicture(imaging::Image picture) {
        placeholder_ = std::move(picture);
        if (document_) return;
        drawWholeNext_ = true;
        setNeedsDisplay();
    }
    // A still of the picture (the photo in hand as the screen that opens this one showed it), shown fitted
    // over the view until the first picture the view's worker drew is presented: the view is never blank
    // while its worker prepares.
    void setStill(const ui::Image& still);
    bool showsStill() const { return stillView_ != nullptr; }
    void setPaintingViewDelegate(const std::shared_ptr<ZOVFilterSplashPaintingViewDelegate>& delegate) {
        delegate_ = delegate;
    }

    unsigned paintMode() const { return paintMode_; }
    void setPaintMode(unsigned mode);
    unsigned maskMode() const { return maskMode_; }
    // Stores the mode only; the owner asks for a redraw.
    void setMaskMode(unsigned mode) { maskMode_ = mode; }
    // Animated: a short fade whose change sets the mode; otherwise set and redrawn at once.
    void setMaskMode(unsigned mode, bool animate);

    // The brush (the renderer holds the values and the textures made from them).
    ZOVFilterSplashStrokeRenderer& brush() { return renderer_; }
    unsigned brushShape() const { return renderer_.brushShape(); }
    void setBrushShape(unsigned shape) { renderer_.setBrushShape(shape); }
    float brushSize() const { return renderer_.brushSize(); }
    void setBrushSize(float size) { renderer_.setBrushSize(size); }
    float brushFeather() const { return renderer_.brushFeather(); }
    void setBrushFeather(float feather) { renderer_.setBrushFeather(feather); }
    float brushOpacity() const { return renderer_.brushOpacity(); }
    void setBrushOpacity(float opacity) { renderer_.setBrushOpacity(opacity); }
    bool smartPainting() const { return renderer_.smartPainting(); }
    void setSmartPainting(bool smart) { renderer_.setSmartPainting(smart); }

    // Zoom (1 = fitted) and pan (points, y downward); plain accessors, no redraw.
    double zoomScale() const { return zoomScale_; }
    void setZoomScale(double zoom) { zoomScale_ = zoom; }
    base::Point panOffset() const { return panOffset_; }
    void setPanOffset(base::Point pan) { panOffset_ = pan; }
    // Drawable pixels per base picture pixel at zoom 1.
    double fitToViewScale() const;
    ZOVFilterSplashViewGeometry geometry() const;
    // The pan limit for a zoom: half the displayed picture in points on each axis.
    base::Point maxPanOffsetForZoomScale(double zoom) const;

    bool painting() const { return painting_; }
    void setPainting(bool painting);
    bool touching() const { return touching_; }

    // History: record the mask before a whole-mask operation; undo and redo (animated: a short fade). The
    // masks the history keeps are read back by a worker of the view's own: a step is pending until its
    // snapshot comes, and an undo or redo asked meanwhile is taken once the snapshots asked before it
    // came, in the order asked, each once.
    void pushCurrentMask();
    // A whole-mask operation, made by the history worker (the owner records the mask first), faded in once
    // the picture with its result is drawn; then `completion` runs.
    void changeMaskWithAnimation(std::function<void(FilterSplashDocumentModel&)> operation,
                                 std::function<void()> completion);
    void undoWithAnimation(bool animated);
    void redoWithAnimation(bool animated);
    // Whether an undo (a redo) has something to take back, a step still being read back counted.
    bool canUndo() const;
    bool canRedo() const;
    // True while a snapshot of the history is being read back or an undo or redo waits to be taken.
    bool historyPending() const;
    // Holds the steps of the history's read-backs (for the tests).
    void setHistoryGate(FilterSplashDocumentWorker::Gate gate) { historyGate_ = std::move(gate); }
    // Kept strokes (made before the document came, while the history was busy, or played by a touch
    // keeper) are stamped by the view's worker, in one pass per batch; they show over the picture until
    // their stamps come. True while a batch is on the worker, or a change of the whole mask (an undo, a
    // redo, a mask operation) is asked or being made there.
    bool keptStrokesUnderWay() const {
        return batchesUnderWay_ > 0 || masksUnderWay_ > 0 || walksUnderWay_ > 0 || changesAsked_ > 0 ||
               !waitingSteps_.empty();
    }
    // Runs `then` on the main thread once none of that is under way (at once when none is): what takes or
    // replaces the mask then finds every stroke and every change in it.
    void whenKeptStrokesPainted(std::function<void()> then);
    // Holds the steps of the batches of kept strokes (for the tests).
    void setKeptStrokesGate(FilterSplashDocumentWorker::Gate gate) { keptStrokesGate_ = std::move(gate); }
    // Empties the history and forgets the touch-down copy, so a stroke in progress records nothing.
    void didReceiveMemoryWarning();

    void gotoHomePositionAnimated(bool animated);
    // Brings zoom and pan within their limits (animated when they change).
    void enforceZoomAndPanExtents();
    void smartZoomAtLocation(base::Point location);
    // Animates zoom and pan over 0.25 s on the main queue (the clock's frames), redrawing each step.
    void animateToZoomScale(double zoom, base::Point pan);
    bool isAnimatingZoom() const { return zoomAnimation_ != nullptr; }

    // A snapshot of the view as shown is laid over it; 10 ms later the change runs, the view redraws and
    // the snapshot fades out over `duration`; then the completion runs.
    void performFadeAnimation(std::function<void()> change, std::function<void()> completion,
                              double duration);

    // The gesture handlers (the recognisers call them; tests may too).
    void paintGesture(ui::GestureRecognizer& recognizer);
    void zoomPanGesture(ui::GestureRecognizer& recognizer);
    void doubleTapGesture(ui::GestureRecognizer& recognizer);
    void doubleTap2Gesture(ui::GestureRecognizer& recognizer);

    // The drawable rectangles redrawn since the record was cleared, the latest kRecordedRedisplays of them:
    // a full drawing reports the whole drawable (for the tests of the partial redisplay).
    static constexpr std::size_t kRecordedRedisplays = 64;
    // The render context the view draws its pictures with (its statistics count what a drawing cost).
    const std::shared_ptr<imaging::Context>& renderContext() const { return ciContext_; }
    const std::vector<ZOVFilterSplashRedisplayRect>& redisplayedRects() const { return redisplayedRects_; }
    void clearRedisplayedRects() { redisplayedRects_.clear(); }
    // The passes that drew strokes into the mask (each a context made current, its stamps and a flush).
    std::size_t stampPasses() const { return stampPasses_; }

    // The picture shown is stale: the worker draws it whole next (what the window shows comes from there).
    void setNeedsDisplay();
    // Pictures the worker drew that reached the window's view, since the view was made.
    std::uint64_t framesPresented() const { return framesPresented_; }
    // True while the worker draws a picture, one is asked for or one drawn is not finished yet.
    bool framesUnderWay() const { return frameUnderWay_ || frameWanted_ || framesFinishing_ > 0; }
    // What the worker's drawings of the picture cost so far (as of the last one presented).
    imaging::Context::Statistics frameRenderStatistics() const { return frameStatistics_; }
    // Holds the worker's drawings of the picture at their render step (for the tests).
    void setFrameGate(FilterSplashDocumentWorker::Gate gate) { frameGate_ = std::move(gate); }
    std::optional<CompositingTexture> textureForCompositing(const gl::ShareGroup* group, bool newest) override;

    void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
    void touchesEnded(const ui::TouchSet& touches, const ui::Event& event) override;
    void touchesCancelled(const ui::TouchSet& touches, const ui::Event& event) override;
    bool shouldRecognizeSimultaneously(ui::GestureRecognizer&, ui::GestureRecognizer&) override {
        return true;
    }
    void didMoveToWindow() override;
    void layoutSubviews() override;

protected:
    void drawInRect(const base::Rect& rect) override;

private:
    struct ZoomAnimation;
    void attachRecognizers();
    imaging::Image pictureForMaskMode(const base::AffineTransform& placement) const;
    // What a drawing of `rect` (drawable pixels) is made of, built on the main thread; drawn with the
    // context current (the view's for display(), the worker's for the window).
    struct FramePlan;
    FramePlan planFrame(const ZOVFilterSplashRedisplayRect& rect);
    static void drawPlan(const FramePlan& plan, const imaging::Context* render);
    static void drawRingOfPlan(const FramePlan& plan, const ZOVFilterSplashRedisplayRect& rect);
    // The window's pictures: `rect` (none: the whole drawable) is drawn by the worker, after the one under
    // way; `then` runs once a picture asked after it is presented.
    void requestFrame(std::optional<ZOVFilterSplashRedisplayRect> rect);
    void sendFrame();
    void whenFramePresented(std::function<void()> then);
    // Runs `then` on the main thread once the worker's drawing fenced by `drawn` finished (at once without
    // a fence), polled without waiting.
    static constexpr double kDrawnPollInterval = 0.004;
    void whenDrawn(std::shared_ptr<gl::Fence> drawn, std::function<void()> then);
    // The ring shown or gone: the picture is drawn again only where it changed.
    void redisplayRing();
    struct FrameCanvas;
    std::shared_ptr<FilterSplashDocumentWorker> frameWorker_;
    std::shared_ptr<FrameCanvas> canvas_;  // the worker's, touched there only
    std::shared_ptr<gl::TextureRing::Frame> frame_, shownFrame_;
    std::optional<ZOVFilterSplashRedisplayRect> frameRect_;
    bool frameWanted_ = false, frameWhole_ = false, frameUnderWay_ = false;
    std::uint64_t framesSent_ = 0, framesPresented_ = 0;
    int framesFinishing_ = 0;  // pictures handed over whose drawing is still being finished
    std::vector<std::pair<std::uint64_t, std::function<void()>>> afterFrames_;
    base::Size frameDrawable_;
    imaging::Context::Statistics frameStatistics_;
    FilterSplashDocumentWorker::Gate frameGate_;
    // A snapshot of the picture shown laid over the view, and `change` made under it; `change` tells when it
    // is made (at once or from a worker), then the cover fades out over `duration` once the changed picture
    // is presented.
    void fadeOver(std::function<void(std::function<void()> changed)> change, std::function<void()> completion,
                  double duration);
    void redisplay(const ZOVFilterSplashRedisplayRect& rect);
    static ZOVFilterSplashRedisplayRect unitedRect(const ZOVFilterSplashRedisplayRect& a,
                                                   const ZOVFilterSplashRedisplayRect& b);
    void renderLine(base::Point from, base::Point to, int segments = 1);
    // The stamps of the moves a replay of kept touches brings are drawn in one pass once it has played
    // them, as its own moves would have drawn them; anything that reads or replaces the mask draws them
    // first.
    void stampPendingLines();
    void continueStroke(base::Point to);
    void paintTo(base::Point location);
    void saveMask();
    void restoreMask();
    void abandonStroke();
    void paintWaitingStrokes();
    std::shared_ptr<FilterSplashDocumentWorker> worker();
    std::shared_ptr<FilterSplashDocumentWorker> frameWorker();
    void prepareOnWorker();
    void warmUpStamps();
    void endStroke();
    void updateZoomAndPanFromGesture();
    void stepZoomAnimation();
    void tellEndSmartPainting();
    void walkHistory(bool undo, bool animated);
    // Where a snapshot read back goes: a new step (onto undo, redo emptied), or the mask an undo (onto
    // redo) or a redo (onto undo) replaced.
    enum class HistoryStack { NewStep, Undo, Redo };
    void readBackForHistory(std::shared_ptr<GLTexture> mask, HistoryStack onto);
    void runWalk(bool undo, bool animated);
    void takeHistoryStep(bool undo, std::function<void()> changed);
    // The document's mask replaced by what `make` returns, made on the history worker with a document of
    // the worker's sharing the pictures and the mask; strokes and later steps wait until it is taken. Then,
    // on the main thread, `taken` gets the mask replaced (none when it was not) and `changed` runs.
    void replaceMaskOnWorker(std::function<std::shared_ptr<GLTexture>(FilterSplashDocumentModel& onWorker)> make,
                             std::function<void(ZOVFilterSplashPaintingView&, std::shared_ptr<GLTexture> replaced)> taken,
                             std::function<void()> changed);
    void historyStepCame();
    void forgetPendingHistory();
    void beginGesture(ui::GestureRecognizer& recognizer, bool paints);
    std::shared_ptr<ZOVFilterSplashPaintingViewDelegate> delegate() const { return delegate_.lock(); }

    std::shared_ptr<FilterSplashDocumentModel> document_;
    imaging::Image placeholder_;
    std::shared_ptr<ui::View> stillView_;
    std::weak_ptr<ZOVFilterSplashPaintingViewDelegate> delegate_;
    ZOVFilterSplashStrokeRenderer renderer_;
    std::shared_ptr<imaging::Context> ciContext_;
    unsigned paintMode_ = kPaint;
    unsigned maskMode_ = kMerged;
    double zoomScale_ = 1;
    base::Point panOffset_;
    bool painting_ = false;
    bool touching_ = false;
    bool firstTouch_ = false;
    base::Point location_, previousLocation_;
    std::shared_ptr<GLTexture> prevMaskTexture_;
    base::Point gestureStartPosition_;
    double zoomScaleBase_ = 1;
    base::Point panOffsetBase_;
    double gestureScale_ = 1;
    base::Point gesturePanOffset_;
    std::shared_ptr<ui::TapGestureRecognizer> tapGestureRecognizer_, tap2GestureRecognizer_;
    std::shared_ptr<ui::PanGestureRecognizer> panGestureRecognizer_;
    std::shared_ptr<ui::PinchGestureRecognizer> pinchGestureRecognizer_;
    int panToken_ = 0, pinchToken_ = 0;
    std::optional<ZOVFilterSplashRedisplayRect> pendingRect_;  // the part the drawing under way redraws
    std::optional<ZOVFilterSplashRedisplayRect> dirtyRect_;    // stamped, not shown yet
    bool redisplayQueued_ = false;
    bool drawWholeNext_ = false;  // a new picture came: the next drawing is of the whole drawable
    double lastRedisplayTime_ = -1;
    base::Size lastFullDrawable_;
    std::vector<ZOVFilterSplashRedisplayRect> redisplayedRects_;
    struct PendingLine {
        base::Point from, to;
        int segments;
    };
    std::vector<PendingLine> pendingLines_;
    std::size_t stampPasses_ = 0;
    std::unique_ptr<ZoomAnimation> zoomAnimation_;
    std::shared_ptr<FilterSplashDocumentWorker> historyWorker_;
    FilterSplashDocumentWorker::Gate historyGate_;
    int historyGeneration_ = 0;  // a new document or a reset history: what is under way is dropped
    int pendingOntoUndo_ = 0, pendingOntoRedo_ = 0, walksUnderWay_ = 0;
    int masksUnderWay_ = 0;  // an undo's or redo's mask, or a mask operation's, made by the worker
    int changesAsked_ = 0;   // mask operations asked, not yet on the worker
    void runWhatWaitedForTheMask();
    // Strokes made while the view has no document yet (view points, from the press), painted by setDocument.
    struct WaitingStroke {
        unsigned paintMode = kPaint;
        std::vector<base::Point> points;
        // A stroke going on from a part already painted: where the mask before its first part is (filled by
        // the worker when a batch painted that part). Null: a stroke of its own.
        std::shared_ptr<std::shared_ptr<GLTexture>> before;
    };
    std::vector<WaitingStroke> waitingStrokes_;
    std::optional<WaitingStroke> recordingStroke_;
    class WaitingStrokesView;
    std::shared_ptr<WaitingStrokesView> waitingStrokesView_;
    void showWaitingStrokes();
    // What the user did while an undo or redo waited for the history, in order: a stroke made then is kept
    // (as one made before the document came) and painted in its turn, after the undo pressed before it.
    struct WaitingStep {
        // Abandon: a kept stroke that went on from a painted part was abandoned; the mask before it is put
        // back.
        enum Kind { Undo, Redo, Stroke, Abandon } kind = Undo;
        bool animated = false;
        WaitingStroke stroke;
    };
    std::deque<WaitingStep> waitingSteps_;
    // True while a stroke cannot be painted now: no document, an undo or redo waiting its turn, a batch of
    // kept strokes on the worker, or a touch keeper playing what it kept (painted as one batch).
    bool strokesWait() const;
    // Kept strokes, finished and the one under way (its finger still down), stamped by the worker.
    void paintKeptStrokes(std::vector<WaitingStroke> finished, std::optional<WaitingStroke> underWay);
    void keptStrokesCame();
    int batchesUnderWay_ = 0;
    std::size_t strokesInBatches_ = 0;  // finished strokes on the worker, not yet on the stack
    std::vector<WaitingStroke> strokesShownWhileStamped_;
    // The mask before the stroke under way, when a batch took its first part.
    std::shared_ptr<std::shared_ptr<GLTexture>> underWayBefore_;
    std::vector<std::function<void()>> afterKeptStrokes_;
    FilterSplashDocumentWorker::Gate keptStrokesGate_;
    bool flushAfterReplay_ = false;
    bool walkUnderWayUndoes_ = false;
    // What undo and redo will find once what waits is taken (steps still read back counted).
    std::pair<std::size_t, std::size_t> historyDepthsWhenTaken() const;
    void paintStrokesThatWaited();
};
