// ZOVEffectPickerViewController: the effects of a source as live previews, nine to a page in a 3 x 3 grid
// with their names, paging sideways between groups of nine; a tap picks an effect. The camera feeds it
// every live frame, the filter-splash screen one preview. ZOVEffectPickerPageViewController is one page.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "effects/core/ZOVEffectPickerSourceProtocol.h"
#include "platform/imaging/Context.h"
#include "platform/imaging/Image.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/PageViewController.h"

namespace ui {
class ActivityIndicatorView;
class ImageView;
class Label;
class PanGestureRecognizer;
}  // namespace ui

class ZOVEffectPickerViewController;
class ZOVEffectPickerPageViewController;

class ZOVEffectPickerDelegate {
public:
    virtual ~ZOVEffectPickerDelegate() = default;
    virtual void effectPickerDidPickEffect(ZOVEffectPickerViewController& picker,
                                           const std::string& effectId) = 0;
};

class ZOVEffectPickerPageViewDelegate {
public:
    virtual ~ZOVEffectPickerPageViewDelegate() = default;
    virtual void effectPickerPageDidPickEffect(ZOVEffectPickerPageViewController& page,
                                               const std::string& effectId) = 0;
};

// Rounds halves away from zero.
double effectPickerRound(double value);

// The context the previews render in: one for all the pages of a picker, made on first use by the worker
// that renders them (the main thread makes no GL context), or given made. Thread-safe.
class EffectPreviewRenderContext {
public:
    // Made in `group` with `options` when first asked for.
    EffectPreviewRenderContext(imaging::ContextOptions options, std::shared_ptr<gl::ShareGroup> group)
        : options_(options), group_(std::move(group)) {}
    explicit EffectPreviewRenderContext(std::shared_ptr<imaging::Context> made) : made_(std::move(made)) {}
    // The context, made now when it was not yet (on a worker); null when none can be had.
    std::shared_ptr<imaging::Context> get();
    // The context as made so far (null before its first use).
    std::shared_ptr<imaging::Context> made() const;

private:
    mutable std::mutex mutex_;
    imaging::ContextOptions options_;
    std::shared_ptr<gl::ShareGroup> group_;
    std::shared_ptr<imaging::Context> made_;
};

class ZOVEffectPickerPageViewController : public ui::ViewController {
public:
    static constexpr std::size_t kCellCount = 9;
    static constexpr double kLabelHeight = 16;

    ZOVEffectPickerPageViewController(std::shared_ptr<imaging::Context> ciContext,
                                      std::shared_ptr<ZOVEffectPickerSourceProtocol> effectManager,
                                      std::uint64_t pageIndex, std::vector<std::string> effectIDs);

    std::uint64_t pageIndex() const { return pageIndex_; }
    const std::vector<std::string>& effectIDs() const { return effectIDs_; }
    void setDelegate(const std::shared_ptr<ZOVEffectPickerPageViewDelegate>& delegate) {
        delegate_ = delegate;
    }
    const imaging::Image& inputImage() const { return inputImage_; }
    // A different image drops the reduced copy and redraws the page.
    void setInputImage(const imaging::Image& image);
    void setNeedsDisplay();
    std::int64_t deviceOrientation() const { return deviceOrientation_; }
    void setDeviceOrientation(std::int64_t orientation, bool animated = false);
    void setEnableDeviceAutoRotation(bool enable) { enableDeviceAutoRotation_ = enable; }

    base::Size cellDimensions() const;
    base::Rect cellRectForPosition(std::size_t position) const;
    base::Rect cellRectForEffect(const std::string& effectId) const;
    std::shared_ptr<ui::View> subviewForEffect(const std::string& effectId) const;
    // Where a cell shows its picture (in the cell's coordinates): beside its name band, never under it.
    base::Rect previewImageSubRect() const;
    // The effect image the cell shows (none off this page or without an input).
    imaging::Image previewImageForEffect(const std::string& effectId);
    // How many times the previews were drawn (for the tests of the image flow).
    std::size_t drawCount() const { return drawCount_; }
    // The context the previews render in on a worker (the picker gives its pages one, made once);
    // without one the page makes its own in the given context's share group, on its worker.
    void setPreviewRenderContext(std::shared_ptr<EffectPreviewRenderContext> context) {
        renderContext_ = std::move(context);
    }
    const std::shared_ptr<EffectPreviewRenderContext>& previewRenderContext() const { return renderContext_; }
    // True while previews are being rendered off the main thread (or wait to be).
    bool isDrawingPreviews() const { return drawing_ || redrawPending_; }
    const std::vector<std::shared_ptr<ui::Label>>& effectLabels() const { return effectLabels_; }
    // The cells' pictures (each inside its cell, beside the cell's name band).
    const std::vector<std::shared_ptr<ui::ImageView>>& previewViews() const { return previewViews_; }
    // Turns over the page while its cells are still blank and their previews render.
    const std::shared_ptr<ui::ActivityIndicatorView>& loadingIndicator() const { return loadingIndicator_; }

    void tapPreviewAtPosition(std::size_t position);
    void updateLabelTransformsAnimated(bool animated);
    void zoomIntoEffect(const std::string& effectId, std::function<void()> completion);
    void zoomOutFromEffect(const std::string& effectId, std::function<void()> completion);

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    base::AffineTransform zoomedTransformForEffect(const std::string& effectId) const;
    base::Size pictureAreaSize() const;
    // Where a cell's picture lies (in the cell's coordinates).
    base::Rect pictureRect() const;
    void layoutPictures();
    void drawPreviews();
    void previewsDidRender(std::uint64_t generation, std::vector<ui::Image> images);
    void previewDrawingEnded();
    void updateLoadingIndicator();

    std::shared_ptr<imaging::Context> ciContext_;
    // The previews render on a worker in a context of their own (the given one's share group and
    // options), never on the main thread; one render at a time, the newest input next.
    std::shared_ptr<EffectPreviewRenderContext> renderContext_;
    bool drawing_ = false, redrawPending_ = false;
    std::uint64_t inputGeneration_ = 0;
    std::shared_ptr<ZOVEffectPickerSourceProtocol> effectManager_;
    std::uint64_t pageIndex_;
    std::vector<std::string> effectIDs_;
    std::weak_ptr<ZOVEffectPickerPageViewDelegate> delegate_;
    imaging::Image inputImage_;
    imaging::Image thumbnailInputImage_;
    base::Size thumbnailCellSize_;  // the cells' size the reduced input was made for
    bool enableDeviceAutoRotation_ = false;
    std::int64_t deviceOrientation_ = 1;
    std::vector<std::shared_ptr<ui::View>> cellViews_;  // each holds a picture and its name band
    std::vector<std::shared_ptr<ui::ImageView>> previewViews_;
    std::vector<std::shared_ptr<ui::Label>> effectLabels_;
    std::shared_ptr<ui::ActivityIndicatorView> loadingIndicator_;
    std::size_t drawCount_ = 0;
};

class ZOVEffectPickerViewController : public ui::PageViewController,
                                      public ui::PageViewControllerDataSource,
                                      public ui::PageViewControllerDelegate,
                                      public ZOVEffectPickerPageViewDelegate,
                                      public ui::GestureRecognizerDelegate {
public:
    static constexpr double kPageIndicatorBand = 38;

    ZOVEffectPickerViewController(std::shared_ptr<imaging::Context> ciContext,
                                  std::shared_ptr<ZOVEffectPickerSourceProtocol> effectManager);

    void setPickerDelegate(const std::shared_ptr<ZOVEffectPickerDelegate>& delegate) {
        pickerDelegate_ = delegate;
    }
    const std::optional<std::string>& currentEffect() const { return currentEffect_; }
    void setCurrentEffect(std::optional<std::string> effectId) { currentEffect_ = std::move(effectId); }
    const imaging::Image& inputImage() const { return inputImage_; }
    void setInputImage(const imaging::Image& image);
    void setNeedsDisplay();
    void setEnableDeviceAutoRotation(bool enable) { enableDeviceAutoRotation_ = enable; }
    void setDeviceOrientation(std::int64_t orientation, bool animated = false);

    std::shared_ptr<ZOVEffectPickerPageViewController> currentEffectPickerPageVC() const;
    std::shared_ptr<ZOVEffectPickerPageViewController> nextEffectPickerPageVC() const {
        return nextPage_.lock();
    }
    std::size_t numberOfPages() const { return effectManager_->effectPageFilterIDs().size(); }
    // The cell size on the picker's own bounds (its height is the whole picker's).
    base::Size cellDimensions() const;
    base::Rect previewImageSubRect() const;
    imaging::Image previewImageForEffect(const std::string& effectId);
    std::shared_ptr<ui::View> subviewForEffect(const std::string& effectId) const;
    void zoomIntoEffect(const std::string& effectId, std::function<void()> completion);
    void zoomOutFromEffect(const std::string& effectId, std::function<void()> completion);
    // Shows page `index` (as a swipe ends on it); false past either end.
    bool showPage(std::size_t index, bool animated);
    const std::shared_ptr<ui::View>& pageIndicator() const { return pageIndicator_; }
    // The context the pages render their previews in on a worker (no context of the group may be
    // current on another thread as its own); without one the picker makes one in the given context's
    // share group. A caller that opens pickers again and again hands the same one each time, so that
    // the previews' programs are linked once.
    void setPreviewRenderContext(std::shared_ptr<imaging::Context> context) {
        previewRenderContext_ = context ? std::make_shared<EffectPreviewRenderContext>(std::move(context)) : nullptr;
    }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

    std::shared_ptr<ui::ViewController> viewControllerBeforeViewController(
        ui::PageViewController&, const std::shared_ptr<ui::ViewController>& viewController) override;
    std::shared_ptr<ui::ViewController> viewControllerAfterViewController(
        ui::PageViewController&, const std::shared_ptr<ui::ViewController>& viewController) override;
    void willTransitionToViewControllers(
        ui::PageViewController&, const std::vector<std::shared_ptr<ui::ViewController>>& pending) override;
    void didFinishAnimating(ui::PageViewController&, bool finished,
                            const std::vector<std::shared_ptr<ui::ViewController>>& previous,
                            bool completed) override;
    void effectPickerPageDidPickEffect(ZOVEffectPickerPageViewController& page,
                                       const std::string& effectId) override;

    // The touch observer: a finger that reaches the picker is down at once, and the observer never keeps
    // another recogniser (a preview's tap, the paging) from recognising.
    bool shouldRecognizeSimultaneously(ui::GestureRecognizer&, ui::GestureRecognizer&) override {
        return true;
    }
    bool shouldReceiveTouch(ui::GestureRecognizer& recognizer, const ui::Touch& touch) override;

private:
    std::shared_ptr<ZOVEffectPickerPageViewController> makePage(std::size_t index);
    void updatePageIndicator();

    std::shared_ptr<imaging::Context> ciContext_;
    std::shared_ptr<EffectPreviewRenderContext> previewRenderContext_;  // the pages' worker context, made once
    std::shared_ptr<ZOVEffectPickerSourceProtocol> effectManager_;
    std::weak_ptr<ZOVEffectPickerDelegate> pickerDelegate_;
    std::optional<std::string> currentEffect_;
    imaging::Image inputImage_;
    bool enableDeviceAutoRotation_ = false;
    std::int64_t deviceOrientation_ = 0;
    std::weak_ptr<ZOVEffectPickerPageViewController> nextPage_;
    bool touchesDown_ = false;
    bool swipingPages_ = false;
    std::shared_ptr<ui::View> pageIndicator_;
    std::shared_ptr<ui::PanGestureRecognizer> touchObserver_;
};
