/*
 * Shows effects as swipeable pages of a 3 by 3 grid, where a cell holds the current input drawn
 * with one effect above a name band. The picker takes the input image and device orientation,
 * hands them to the page on show and copies both into pages it builds on demand. A page reduces
 * the input to cell size, renders the effects on a worker and sets the pictures on the main queue,
 * with at most one such job running per page. A tap goes from cell to page to picker to the
 * picker's delegate, and the zoom methods scale a page until one cell fills its width.
 */
#include "effects/ui/ZOVEffectPickerViewController.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "app/ui/ZOVUISkin.h"
#include "platform/gl/Context.h"
#include "platform/gl/RenderWork.h"
#include "platform/imaging/UIImageConversion.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Font.h"
#include "platform/ui/GestureRecognizers.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

namespace {

constexpr double kFadeDuration = 0.3;
constexpr double kZoomDuration = 0.25;
constexpr double kDotSide = 7;
constexpr double kDotSpacing = 9;

// A controller's view size; asking for the view loads it, as the view's first use does.
base::Size viewSize(const ui::ViewController& controller) {
    // The cast lets const geometry methods ask for the view, so calling one of them on an unloaded
    // controller can run loadView and viewDidLoad.
    return const_cast<ui::ViewController&>(controller).view()->bounds().size;
}

bool isLandscape(std::int64_t orientation) {
    // In 3 and 4 the name band stands along a vertical cell edge, so callers swap the roles of
    // width and height.
    return orientation == 3 || orientation == 4;
}

// The page indicator: one dot per page, the current one white.
class PageDots : public ui::View {
public:
    using ui::View::View;
    void setPages(std::size_t count, std::size_t current) {
        count_ = count;
        current_ = current;
        setNeedsDisplay();
    }
    std::size_t currentPage() const { return current_; }
    void draw(ui::GraphicsContext& context, const base::Rect&) override {
        // Three pages take 3 * 7 + 2 * 9 = 39 points. The test for zero is needed because count_
        // is unsigned and 0 - 1 would wrap to a huge number.
        const double width = count_ * kDotSide + (count_ ? count_ - 1 : 0) * kDotSpacing;
        double x = (bounds().width() - width) / 2;
        const double y = (bounds().height() - kDotSide) / 2;
        for (std::size_t i = 0; i < count_; ++i, x += kDotSide + kDotSpacing) {
            context.setFillColor(i == current_ ? ui::Color::white() : ui::Color::white().withAlpha(0.35));
            context.fillEllipse({x, y, kDotSide, kDotSide});
        }
    }

private:
    std::size_t count_ = 0, current_ = 0;
};

}  // namespace

double effectPickerRound(double value) {
    return std::round(value);  // std::round takes halves away from zero
}

// ---- Page ----

ZOVEffectPickerPageViewController::ZOVEffectPickerPageViewController(
    std::shared_ptr<imaging::Context> ciContext, std::shared_ptr<ZOVEffectPickerSourceProtocol> effectManager,
    std::uint64_t pageIndex, std::vector<std::string> effectIDs)
    : ciContext_(std::move(ciContext)),
      effectManager_(std::move(effectManager)),
      pageIndex_(pageIndex),
      effectIDs_(std::move(effectIDs)) {}

void ZOVEffectPickerPageViewController::loadView() {
    setView(std::make_shared<ui::View>(base::Rect(0, 0, 320, 480)));
}

void ZOVEffectPickerPageViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // The count is capped at the grid's cells. cellViews_, previewViews_ and effectLabels_ are
    // filled in step, so one index addresses the same effect in them and in effectIDs_.
    const std::size_t count = std::min(effectIDs_.size(), kCellCount);
    // The tap handlers hold the page weakly: the page owns its view, which owns the cells and
    // their recognisers, so a strong pointer would close an ownership cycle.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    for (std::size_t position = 0; position < count; ++position) {
        // The cell takes the tap; its picture and its name band lie side by side in it.
        auto cell = std::make_shared<ui::View>(cellRectForPosition(position));
        cell->setTag(static_cast<int>(position));
        cell->setBackgroundColor(ZOVUISkin::sharedSkin().backgroundColor());
        auto tap =
            std::make_shared<ui::TapGestureRecognizer>([weak, position](ui::GestureRecognizer& recognizer) {
                if (recognizer.state() != ui::GestureRecognizer::State::Ended) return;
                if (auto page = std::static_pointer_cast<ZOVEffectPickerPageViewController>(weak.lock()))
                    page->tapPreviewAtPosition(position);
            });
        cell->addGestureRecognizer(tap);
        auto preview = std::make_shared<ui::ImageView>(pictureRect());
        preview->setTag(static_cast<int>(position));
        preview->setContentMode(ui::ContentMode::ScaleAspectFit);
        preview->setUserInteractionEnabled(true);
        cell->addSubview(preview);
        auto label = std::make_shared<ui::Label>();
        label->setTextColor(ui::Color::white());
        label->setFont(ui::Font::systemFont(12));
        label->setTextAlignment(ui::TextAlignment::Center);
        label->setBackgroundColor(ui::Color::black().withAlpha(0.5));
        // An effect without a display name keeps its cell and gets an empty band.
        label->setText(effectManager_->displayNameForEffect(effectIDs_[position]).value_or(""));
        cell->addSubview(label);
        view()->addSubview(cell);
        cellViews_.push_back(cell);
        previewViews_.push_back(preview);
        effectLabels_.push_back(label);
    }
    loadingIndicator_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::WhiteLarge);
    loadingIndicator_->setHidesWhenStopped(true);
    // The spinner lies over the grid, so it must let taps through to the cell below it.
    loadingIndicator_->setUserInteractionEnabled(false);
    loadingIndicator_->sizeToFit();
    view()->addSubview(loadingIndicator_);
    // The labels were made without a frame; this call gives them their size and place.
    updateLabelTransformsAnimated(false);
}

void ZOVEffectPickerPageViewController::viewDidLayoutSubviews() {
    ui::ViewController::viewDidLayoutSubviews();
    // Cells are framed before the pictures inside them, and the drawing comes last. A layout with
    // an unchanged picture area reuses the reduced input and repeats just the effect renders.
    for (std::size_t i = 0; i < cellViews_.size(); ++i) cellViews_[i]->setFrame(cellRectForPosition(i));
    layoutPictures();
    if (loadingIndicator_) loadingIndicator_->setCenter(view()->bounds().center());
    updateLabelTransformsAnimated(false);
    drawPreviews();
}

base::Size ZOVEffectPickerPageViewController::cellDimensions() const {
    const base::Size size = viewSize(*this);
    // A third of the view less five points leaves a gap between cells. A view of 320 by 480 gives
    // round(101.67) = 102 by 155.
    return {effectPickerRound(size.width / 3 - 5), effectPickerRound(size.height / 3 - 5)};
}

base::Rect ZOVEffectPickerPageViewController::cellRectForPosition(std::size_t position) const {
    const base::Size size = viewSize(*this);
    const base::Size cell = cellDimensions();
    // Positions run row by row, and a cell is centred in its ninth of the view. In a view of 320
    // by 480, position 4 is column 1, row 1: x = round(160 - 51) = 109 and y = round(240 - 77.5) =
    // 163.
    const double column = double(position % 3), row = double(position / 3);
    return {effectPickerRound((column + 0.5) * size.width / 3 - cell.width / 2),
            effectPickerRound((row + 0.5) * size.height / 3 - cell.height / 2), cell.width, cell.height};
}

base::Rect ZOVEffectPickerPageViewController::cellRectForEffect(const std::string& effectId) const {
    for (std::size_t i = 0; i < effectIDs_.size() && i < kCellCount; ++i)
        if (effectIDs_[i] == effectId) return cellRectForPosition(i);
    // An effect that is not on this page falls back to the middle cell, so a zoom still has a
    // rectangle to work with.
    return cellRectForPosition(4);
}

std::shared_ptr<ui::View> ZOVEffectPickerPageViewController::subviewForEffect(
    const std::string& effectId) const {
    // Bounded by the views that exist, so this returns null before viewDidLoad as well as for an
    // effect on another page.
    for (std::size_t i = 0; i < previewViews_.size(); ++i)
        if (effectIDs_[i] == effectId) return previewViews_[i];
    return nullptr;
}

// The name band covers the cell edge at the bottom for the device's orientation; the picture keeps to
// the rest of the cell, against the band: a wide cell never draws it under its name, a tall one never
// leaves the name nearer the picture of the next cell.
base::Size ZOVEffectPickerPageViewController::pictureAreaSize() const {
    const base::Size cell = cellDimensions();
    const double band = kLabelHeight - 1;  // the band overhangs the cell's edge by one point
    // Landscape takes the band off the width and other orientations take it off the height. The
    // clamp keeps a cell smaller than the band from giving a negative size.
    return isLandscape(deviceOrientation_) ? base::Size{std::max(0.0, cell.width - band), cell.height}
                                           : base::Size{cell.width, std::max(0.0, cell.height - band)};
}

base::Rect ZOVEffectPickerPageViewController::pictureRect() const {
    const base::Size cell = cellDimensions();
    const base::Size area = pictureAreaSize();
    const base::Rect extent = inputImage_ ? inputImage_.extent() : base::Rect();
    double w = area.width, h = area.height;
    // The input is fitted into the area with its proportions kept. An area of 100 by 140 and an
    // input of 200 by 100 give s = min(0.5, 1.4) = 0.5 and a picture of 100 by 50. With no input,
    // or one without a finite size, the picture takes the whole area.
    if (!extent.isEmpty() && !extent.isInfinite()) {
        const float s = std::min(float(area.width / extent.width()), float(area.height / extent.height()));
        w = extent.width() * s;
        h = extent.height() * s;
    }
    const double band = kLabelHeight - 1;
    // The picture is set against the band and centred along it. The band is at the top for 2, on
    // the left for 3, on the right for 4 and otherwise at the bottom; these sides must agree with
    // the angles in updateLabelTransformsAnimated.
    switch (deviceOrientation_) {
        case 2: return {(cell.width - w) / 2, band, w, h};
        case 3: return {band, (cell.height - h) / 2, w, h};
        case 4: return {cell.width - band - w, (cell.height - h) / 2, w, h};
        default: return {(cell.width - w) / 2, cell.height - band - h, w, h};
    }
}

void ZOVEffectPickerPageViewController::layoutPictures() {
    // The rectangle is in cell coordinates and the cells are equal in size, so one frame serves
    // the whole page.
    const base::Rect picture = pictureRect();
    for (const auto& preview : previewViews_) preview->setFrame(picture);
}

// The preview view is the picture itself.
base::Rect ZOVEffectPickerPageViewController::previewImageSubRect() const {
    const base::Rect picture = pictureRect();
    return {0, 0, picture.width(), picture.height()};
}

void ZOVEffectPickerPageViewController::setInputImage(const imaging::Image& image) {
    // The second test makes a change between an empty and a filled image count as a change,
    // whatever isSameImage says of the pair.
    if (image.isSameImage(inputImage_) && bool(image) == bool(inputImage_)) return;
    inputImage_ = image;
    // The reduced copy was made from the old input; if it were kept, drawPreviews would go on
    // rendering the old picture.
    thumbnailInputImage_ = {};
    // Marks a job already running as outdated, so its result and its reduced copy are dropped when
    // it reports back.
    ++inputGeneration_;
    // The pictures take the input's shape at the next layout, with their cells.
    if (isViewLoaded()) view()->setNeedsLayout();
    setNeedsDisplay();
}

void ZOVEffectPickerPageViewController::setNeedsDisplay() {
    // The load test comes first so that asking for a redraw does not itself load the view. A page
    // outside a window just keeps its new state, and viewDidLayoutSubviews draws it later.
    if (isViewLoaded() && view()->window()) drawPreviews();
}

namespace {

// The input moved to the origin and reduced to a cell's pixel size, with the rectangle it fills: the
// nine effect graphs run on that small image.
std::pair<imaging::Image, base::Rect> effectPickerReducedInput(const imaging::Image& input, base::Size cell) {
    // Cell sizes are in points and the render is in pixels, so the screen's scale enters the fit.
    // A cell area of 100 by 140 at scale 2 is 200 by 280 pixels; an input of 4000 by 3000 gets s =
    // min(0.05, 0.093) = 0.05 and a target of 200 by 150.
    const double scale = ui::Screen::main().nativeScale();
    const base::Rect extent = input.extent();
    const float s =
        std::min(float(cell.width * scale / extent.width()), float(cell.height * scale / extent.height()));
    // The corner is moved to the origin before scaling, so that it stays there and the target
    // rectangle can start at 0, 0.
    imaging::Image reduced =
        input.transformed(base::AffineTransform::translation(-extent.minX(), -extent.minY()));
    // A factor of 1 needs no extra step. A factor of 0 comes from an area without width or height,
    // where a zero scale would flatten the image; the target is empty in that case.
    if (s != 1 && s != 0) reduced = reduced.transformed(base::AffineTransform::scale(s, s));
    const base::Rect target{0, 0, std::round(extent.width() * s), std::round(extent.height() * s)};
    return {reduced.cropped(target), target};
}

}  // namespace

// The reduced input is the one the previews last rendered, or (before that) its graph.
imaging::Image ZOVEffectPickerPageViewController::previewImageForEffect(const std::string& effectId) {
    auto preview = subviewForEffect(effectId);
    // The result is empty when the effect has no cell on this page or there is no input yet.
    if (!preview || !inputImage_) return {};
    const imaging::Image reduced = thumbnailInputImage_
                                       ? thumbnailInputImage_
                                       : effectPickerReducedInput(inputImage_, pictureAreaSize()).first;
    return effectManager_->imageWithEffect(reduced, effectId);
}

std::shared_ptr<imaging::Context> EffectPreviewRenderContext::get() {
    std::lock_guard lock(mutex_);
    // The context is made on the first call and then reused. The lock keeps two workers from each
    // making one. Without a share group nothing is made and the result is null, which the caller
    // must handle.
    if (!made_ && group_) {
        made_ = imaging::Context::create(options_, gl::Context::create(group_));
    }
    return made_;
}

std::shared_ptr<imaging::Context> EffectPreviewRenderContext::made() const {
    // Reports the context if there is one, but does not create it; the lock is needed because
    // get() may be storing it from a worker.
    std::lock_guard lock(mutex_);
    return made_;
}

// The previews are made on a worker: the input's reduction (once per input and cell size), the nine
// effect graphs (a filter's first graph loads and checks its kernel) and their renders; the main thread
// only puts the finished pictures in place. A new input while they render waits and the newest one is
// drawn next; a page released meanwhile gets nothing.
void ZOVEffectPickerPageViewController::drawPreviews() {
    // Requests that arrive during a job collapse into one flag, so ten new frames cause one
    // further drawing, not ten.
    if (drawing_) {
        redrawPending_ = true;
        return;
    }
    if (!inputImage_ || !ciContext_ || previewViews_.empty() || inputImage_.extent().isInfinite() ||
        inputImage_.extent().isEmpty()) {
        // With nothing to draw, the empty list clears the cells and goes through the same ending
        // as a finished job, which keeps drawing_ and the spinner in step.
        previewsDidRender(inputGeneration_, {});
        return;
    }
    // A page that was given no shared context makes one of its own from the same options and share
    // group.
    if (!renderContext_)
        renderContext_ = std::make_shared<EffectPreviewRenderContext>(ciContext_->options(), ciContext_->shareGroup());
    drawing_ = true;
    updateLoadingIndicator();
    const std::uint64_t generation = inputGeneration_;
    // The reduced input fits the cells' picture area: another size has it made again.
    const base::Size cell = pictureAreaSize();
    // The size is compared here, when a job starts. A resize during a job is caught by the redraw
    // it left pending.
    if (cell != thumbnailCellSize_) thumbnailInputImage_ = {};
    // The list is cut to the cells that exist, so result i belongs to previewViews_[i].
    std::vector<std::string> effects(effectIDs_.begin(), effectIDs_.begin() + std::ptrdiff_t(previewViews_.size()));
    const double scale = ui::Screen::main().nativeScale();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The job works on copies and shared pointers taken here and reads no member of the page. The
    // weak pointer is locked again only on the main queue, so a job does not keep its page alive.
    gl::renderWork().async(
        base::Queue::global(base::Queue::Priority::High),
        [weak, context = renderContext_, source = effectManager_, input = inputImage_, thumbnail = thumbnailInputImage_,
         cell, effects = std::move(effects), scale, generation]() mutable {
            const auto made = context->get();
            if (!thumbnail && made) {
                // Rendering the reduction to a bitmap means the effects start from finished pixels
                // instead of each working through the input's own graph again. If the render
                // fails, the image list stays empty and the cells are cleared.
                auto [reduced, target] = effectPickerReducedInput(input, cell);
                if (auto bitmap = made->render(reduced, target, imaging::PixelFormat::RGBA8, imaging::ColorSpace::SRGB))
                    thumbnail = imaging::Image::fromBitmap(std::move(*bitmap));
            }
            std::vector<ui::Image> images;
            if (thumbnail && made) {
                const base::Rect extent = thumbnail.extent();
                for (const auto& effect : effects) {
                    const imaging::Image graph = source->imageWithEffect(thumbnail, effect);
                    std::optional<imaging::Bitmap> bitmap;
                    // The graph is cropped to the thumbnail's rectangle, so an effect that spreads
                    // past the edges still yields a picture of the same size. A graph without
                    // finite bounds is not rendered.
                    if (graph && !graph.extent().isInfinite())
                        bitmap = made->render(graph.cropped(extent), extent, imaging::PixelFormat::RGBA8,
                                              imaging::ColorSpace::SRGB);
                    // A failed effect adds an empty image instead of being skipped; otherwise
                    // later pictures would move into the wrong cells. The copy owns its pixels, as
                    // the bitmap ends with this pass of the loop.
                    images.push_back(bitmap ? ui::Image(imaging::qimageFromBitmap(*bitmap).copy()).withScale(scale)
                                            : ui::Image());
                }
            }
            base::Queue::main().async([weak, thumbnail, cell, images = std::move(images), generation]() mutable {
                auto page = std::static_pointer_cast<ZOVEffectPickerPageViewController>(weak.lock());
                if (!page) return;
                // The input changed while this job ran, so its pictures are not used. The job must
                // still be ended: drawing_ would otherwise stay set and block later drawings.
                if (generation != page->inputGeneration_) return page->previewDrawingEnded();
                // The reduced copy is stored with the size it was made for, not the page's present
                // size, so that the next drawPreviews can tell whether it still fits.
                if (!page->thumbnailInputImage_) {
                    page->thumbnailInputImage_ = thumbnail;
                    page->thumbnailCellSize_ = cell;
                }
                page->previewsDidRender(generation, std::move(images));
            });
        });
}

// Previews of an older input are shown too (a live picture's newest frame follows).
void ZOVEffectPickerPageViewController::previewsDidRender(std::uint64_t, std::vector<ui::Image> images) {
    ++drawCount_;
    // A cell with no matching image is cleared, so an empty list blanks the page.
    for (std::size_t i = 0; i < previewViews_.size(); ++i)
        previewViews_[i]->setImage(i < images.size() ? images[i] : ui::Image());
    previewDrawingEnded();
}

void ZOVEffectPickerPageViewController::previewDrawingEnded() {
    // drawing_ is cleared before the redraw is asked for; in the other order drawPreviews would
    // merely set the pending flag again. The exchange resets that flag first, so a request
    // arriving during the new job is noted afresh.
    drawing_ = false;
    if (std::exchange(redrawPending_, false)) setNeedsDisplay();
    updateLoadingIndicator();
}

// The first previews can take seconds (the effects' programs are built on first use): blank cells say
// that work is under way. Cells that show older previews while newer ones render need no sign.
void ZOVEffectPickerPageViewController::updateLoadingIndicator() {
    // A drawing can end before viewDidLoad has made the spinner.
    if (!loadingIndicator_) return;
    const bool blank = std::any_of(previewViews_.begin(), previewViews_.end(),
                                   [](const auto& preview) { return preview->image().isNull(); });
    if (drawing_ && blank) {
        view()->bringSubviewToFront(loadingIndicator_);
        loadingIndicator_->startAnimating();
    } else {
        loadingIndicator_->stopAnimating();
    }
}

void ZOVEffectPickerPageViewController::tapPreviewAtPosition(std::size_t position) {
    // Rejects positions with no effect, as on a last page that is not full.
    if (position >= effectIDs_.size() || position >= kCellCount) return;
    if (auto delegate = delegate_.lock())
        delegate->effectPickerPageDidPickEffect(*this, effectIDs_[position]);
}

void ZOVEffectPickerPageViewController::setDeviceOrientation(std::int64_t orientation, bool animated) {
    if (orientation == deviceOrientation_) return;
    deviceOrientation_ = orientation;
    // Turning the device can move the band from the height to the width, which changes the
    // picture's area. The layout has to run again even though the cells keep their size.
    if (isViewLoaded()) view()->setNeedsLayout();
    updateLabelTransformsAnimated(animated);
    setNeedsDisplay();
}

// The label lies along the cell edge that is at the bottom for the device's orientation.
void ZOVEffectPickerPageViewController::updateLabelTransformsAnimated(bool animated) {
    if (effectLabels_.empty()) return;
    auto apply = [this] {
        const base::Size cell = cellDimensions();
        const std::int64_t o = deviceOrientation_;
        const double angle = o == 2   ? std::numbers::pi
                             : o == 3 ? std::numbers::pi / 2
                             : o == 4 ? -std::numbers::pi / 2
                                      : 0;
        // The band runs the length of that edge; its text runs along it (the rotation stands it up
        // in landscape). It is moved from the cell's centre to the edge, one point past it.
        const double length = isLandscape(o) ? cell.height : cell.width;
        const double across = isLandscape(o) ? cell.width : cell.height;
        for (const auto& label : effectLabels_) {
            // The old rotation is removed first, so that bounds and centre are set on an upright
            // label and turns do not add up over repeated calls.
            label->setTransform(base::AffineTransform::identity());
            label->setBounds({0, 0, length, kLabelHeight});
            label->setCenter({cell.width / 2, cell.height / 2});
            // The shift is made along the label's own axes and then turned with it. In a cell of
            // 102 by 155, portrait moves the centre down by 77.5 - 7 = 70.5 to y = 148.
            // Orientation 3 moves it by 51 - 7 = 44, and the quarter turn makes that leftwards, to
            // x = 7.
            label->setTransform(base::AffineTransform::rotation(angle).translatedBy(0, across / 2 - 8 + 1));
        }
    };
    if (!animated) {
        apply();
        return;
    }
    auto labels = effectLabels_;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    ui::View::animate(
        kFadeDuration,
        [labels] {
            for (const auto& label : labels) label->setAlpha(0);
        },
        [weak, labels, apply](bool) {
            // apply uses the page through a plain this pointer, so it may run only while the page
            // still exists. It is placed between the fade-out and the fade-in.
            if (!weak.lock()) return;
            apply();
            ui::View::animate(kFadeDuration, [labels] {
                for (const auto& label : labels) label->setAlpha(1);
            });
        });
}

base::AffineTransform ZOVEffectPickerPageViewController::zoomedTransformForEffect(
    const std::string& effectId) const {
    const base::Rect bounds{{0, 0}, viewSize(*this)};
    const base::Rect cell = cellRectForEffect(effectId);
    // The width sets the scale. In a view of 320 by 480 a cell 102 wide gives s = 3.14, and its
    // height of 155 becomes about 486, slightly more than the view. The shift from the cell's
    // middle to the view's middle is in unscaled points: 107 by 159.5 for position 0.
    const double s = bounds.width() / cell.width();
    return base::AffineTransform::scale(s, s).translatedBy(bounds.midX() - cell.midX(),
                                                           bounds.midY() - cell.midY());
}

void ZOVEffectPickerPageViewController::zoomIntoEffect(const std::string& effectId,
                                                       std::function<void()> completion) {
    // The page is left zoomed with its names hidden; zoomOutFromEffect is the step that brings
    // both back.
    const base::AffineTransform zoomed = zoomedTransformForEffect(effectId);
    auto page = view();
    auto labels = effectLabels_;
    ui::View::animate(
        kZoomDuration,
        [page, labels, zoomed] {
            page->setTransform(zoomed);
            for (const auto& label : labels) label->setAlpha(0);
        },
        [completion](bool) {
            if (completion) completion();
        });
}

void ZOVEffectPickerPageViewController::zoomOutFromEffect(const std::string& effectId,
                                                          std::function<void()> completion) {
    auto page = view();
    auto labels = effectLabels_;
    // The zoomed state is set at once, outside the animation, so the movement starts from the
    // enlarged cell whatever state the page was in.
    for (const auto& label : labels) label->setAlpha(0);
    page->setTransform(zoomedTransformForEffect(effectId));
    ui::View::animate(
        kZoomDuration,
        [page, labels] {
            page->setTransform(base::AffineTransform::identity());
            for (const auto& label : labels) label->setAlpha(1);
        },
        [completion](bool) {
            if (completion) completion();
        });
}

// ---- Picker ----

ZOVEffectPickerViewController::ZOVEffectPickerViewController(
    std::shared_ptr<imaging::Context> ciContext, std::shared_ptr<ZOVEffectPickerSourceProtocol> effectManager)
    : ui::PageViewController(ui::PageViewControllerTransitionStyle::Scroll,
                             ui::PageViewControllerNavigationOrientation::Horizontal, 10),
      ciContext_(std::move(ciContext)),
      effectManager_(std::move(effectManager)) {}

void ZOVEffectPickerViewController::viewDidLoad() {
    ui::PageViewController::viewDidLoad();
    // shared_from_this needs the picker to be owned by a shared_ptr already, so the view must not
    // be loaded before that, for example from a constructor.
    auto self = std::static_pointer_cast<ZOVEffectPickerViewController>(shared_from_this());
    setDataSource(std::static_pointer_cast<ui::PageViewControllerDataSource>(self));
    setDelegate(std::static_pointer_cast<ui::PageViewControllerDelegate>(self));
    touchesDown_ = false;
    swipingPages_ = false;
    // The pages end above the page dots (on every page, also one a swipe brings in).
    setPageBottomInset(kPageIndicatorBand);
    // The width of 320 is provisional; viewDidLayoutSubviews sets the real frame.
    pageIndicator_ = std::make_shared<PageDots>(base::Rect{0, 0, 320, kPageIndicatorBand});
    pageIndicator_->setBackgroundColor(ui::Color::clear());
    view()->addSubview(pageIndicator_);
    // A recogniser that only watches whether a finger rests on the picker.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    touchObserver_ = std::make_shared<ui::PanGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
        auto picker = std::static_pointer_cast<ZOVEffectPickerViewController>(weak.lock());
        if (!picker) return;
        const auto state = recognizer.state();
        // This handler clears the flag when the gesture ends. shouldReceiveTouch sets it earlier,
        // since a pan reports nothing until the finger has moved.
        picker->touchesDown_ = !(state == ui::GestureRecognizer::State::Ended ||
                                 state == ui::GestureRecognizer::State::Cancelled ||
                                 state == ui::GestureRecognizer::State::Failed);
    });
    // Without this, a recognised pan would cancel the touches meant for the views beneath.
    touchObserver_->setCancelsTouchesInView(false);
    touchObserver_->setDelegate(std::static_pointer_cast<ui::GestureRecognizerDelegate>(
        std::static_pointer_cast<ZOVEffectPickerViewController>(shared_from_this())));
    view()->addGestureRecognizer(touchObserver_);
}

void ZOVEffectPickerViewController::viewWillAppear(bool animated) {
    ui::PageViewController::viewWillAppear(animated);
    // A picker that already has a page keeps it when it appears again. Otherwise it opens on the
    // page holding the current effect, or on the first page if there is no such effect or no page
    // lists it.
    if (currentEffectPickerPageVC() || numberOfPages() == 0) return;
    std::size_t index = 0;
    const auto& pages = effectManager_->effectPageFilterIDs();
    if (currentEffect_)
        for (std::size_t i = 0; i < pages.size(); ++i)
            if (std::find(pages[i].begin(), pages[i].end(), *currentEffect_) != pages[i].end()) {
                index = i;
                break;
            }
    showPage(index, false);
}

void ZOVEffectPickerViewController::viewDidLayoutSubviews() {
    ui::PageViewController::viewDidLayoutSubviews();
    const base::Rect bounds = view()->bounds();
    pageIndicator_->setFrame({0, bounds.height() - kPageIndicatorBand, bounds.width(), kPageIndicatorBand});
    // The dots are raised after layout so that page views do not cover them.
    view()->bringSubviewToFront(pageIndicator_);
}

std::shared_ptr<ZOVEffectPickerPageViewController> ZOVEffectPickerViewController::makePage(
    std::size_t index) {
    const auto& pages = effectManager_->effectPageFilterIDs();
    // Null past the end is part of the contract: showPage reports failure by it, and swiping
    // forward stops there.
    if (index >= pages.size()) return nullptr;
    auto page =
        std::make_shared<ZOVEffectPickerPageViewController>(ciContext_, effectManager_, index, pages[index]);
    page->setDelegate(std::static_pointer_cast<ZOVEffectPickerPageViewDelegate>(
        std::static_pointer_cast<ZOVEffectPickerViewController>(shared_from_this())));
    // One render context serves the picker's pages, so a swipe to a new page does not have to
    // create another.
    if (!previewRenderContext_ && ciContext_)
        previewRenderContext_ =
            std::make_shared<EffectPreviewRenderContext>(ciContext_->options(), ciContext_->shareGroup());
    page->setPreviewRenderContext(previewRenderContext_);
    // The new page's view is not loaded yet, so these setters just store their values; the first
    // layout then draws with the right input and orientation.
    page->setInputImage(inputImage_);
    page->setEnableDeviceAutoRotation(enableDeviceAutoRotation_);
    page->setDeviceOrientation(deviceOrientation_);
    return page;
}

bool ZOVEffectPickerViewController::showPage(std::size_t index, bool animated) {
    auto page = makePage(index);
    if (!page) return false;
    const auto current = currentEffectPickerPageVC();
    // A lower index slides in backwards. With no page on show the direction is forward.
    const auto direction = current && current->pageIndex() > index
                               ? ui::PageViewControllerNavigationDirection::Reverse
                               : ui::PageViewControllerNavigationDirection::Forward;
    setViewControllers({page}, direction, animated);
    // Must follow setViewControllers, because the indicator reads its index from the page now on
    // show.
    updatePageIndicator();
    view()->setNeedsLayout();
    return true;
}

void ZOVEffectPickerViewController::updatePageIndicator() {
    auto dots = std::static_pointer_cast<PageDots>(pageIndicator_);
    auto current = currentEffectPickerPageVC();
    // The dots do not exist before viewDidLoad, and without a page the first dot is marked.
    if (dots) dots->setPages(numberOfPages(), current ? current->pageIndex() : 0);
}

std::shared_ptr<ZOVEffectPickerPageViewController> ZOVEffectPickerViewController::currentEffectPickerPageVC()
    const {
    const auto controllers = viewControllers();
    return controllers.empty()
               ? nullptr
               : std::dynamic_pointer_cast<ZOVEffectPickerPageViewController>(controllers.front());
}

std::shared_ptr<ui::ViewController> ZOVEffectPickerViewController::viewControllerBeforeViewController(
    ui::PageViewController&, const std::shared_ptr<ui::ViewController>& viewController) {
    auto page = std::dynamic_pointer_cast<ZOVEffectPickerPageViewController>(viewController);
    // The index is unsigned, so it is tested before subtracting; on page 0 the result is null and
    // swiping back stops.
    return page && page->pageIndex() > 0 ? makePage(page->pageIndex() - 1) : nullptr;
}

std::shared_ptr<ui::ViewController> ZOVEffectPickerViewController::viewControllerAfterViewController(
    ui::PageViewController&, const std::shared_ptr<ui::ViewController>& viewController) {
    auto page = std::dynamic_pointer_cast<ZOVEffectPickerPageViewController>(viewController);
    return page ? makePage(page->pageIndex() + 1) : nullptr;
}

void ZOVEffectPickerViewController::willTransitionToViewControllers(
    ui::PageViewController&, const std::vector<std::shared_ptr<ui::ViewController>>& pending) {
    auto next = pending.empty()
                    ? nullptr
                    : std::dynamic_pointer_cast<ZOVEffectPickerPageViewController>(pending.front());
    // Remembered so that setInputImage can reach the incoming page during the swipe; nextPage_ is
    // locked before use and does not keep the page alive.
    nextPage_ = next;
    if (next) next->setNeedsDisplay();
    swipingPages_ = true;
}

void ZOVEffectPickerViewController::didFinishAnimating(
    ui::PageViewController&, bool, const std::vector<std::shared_ptr<ui::ViewController>>&, bool) {
    // A swipe that was abandoned ends here too. The arguments are not needed, since the indicator
    // asks which page is now on show.
    swipingPages_ = false;
    nextPage_.reset();
    updatePageIndicator();
}

// While a finger rests or pages move, the current page stays still: only the incoming page gets its first
// frame.
void ZOVEffectPickerViewController::setInputImage(const imaging::Image& image) {
    if (image.isSameImage(inputImage_) && bool(image) == bool(inputImage_)) return;
    // Stored before the early return below, so a page built during a swipe still gets the newest
    // image from makePage.
    inputImage_ = image;
    auto next = nextPage_.lock();
    if (swipingPages_ || touchesDown_) {
        // An incoming page that already has an input is left alone, so its pictures do not change
        // while it moves.
        if (next && !next->inputImage()) next->setInputImage(image);
        return;
    }
    if (auto current = currentEffectPickerPageVC()) current->setInputImage(image);
    if (next) next->setInputImage(image);
}

void ZOVEffectPickerViewController::setNeedsDisplay() {
    if (auto current = currentEffectPickerPageVC()) current->setNeedsDisplay();
}

void ZOVEffectPickerViewController::setDeviceOrientation(std::int64_t orientation, bool animated) {
    if (orientation == deviceOrientation_) return;
    deviceOrientation_ = orientation;
    // Pages made later take the stored orientation from makePage.
    if (auto current = currentEffectPickerPageVC()) current->setDeviceOrientation(orientation, animated);
}

base::Size ZOVEffectPickerViewController::cellDimensions() const {
    const base::Size size = viewSize(*this);
    return {effectPickerRound(size.width / 3 - 5), effectPickerRound(size.height / 3 - 5)};
}

base::Rect ZOVEffectPickerViewController::previewImageSubRect() const {
    auto current = currentEffectPickerPageVC();
    return current ? current->previewImageSubRect() : base::Rect{};
}

imaging::Image ZOVEffectPickerViewController::previewImageForEffect(const std::string& effectId) {
    auto current = currentEffectPickerPageVC();
    return current ? current->previewImageForEffect(effectId) : imaging::Image();
}

std::shared_ptr<ui::View> ZOVEffectPickerViewController::subviewForEffect(const std::string& effectId) const {
    // Just the page on show is searched, so an effect on another page gives null.
    auto current = currentEffectPickerPageVC();
    return current ? current->subviewForEffect(effectId) : nullptr;
}

bool ZOVEffectPickerViewController::shouldReceiveTouch(ui::GestureRecognizer& recognizer, const ui::Touch&) {
    // Set as the touch arrives, which holds back live input from the first contact. Returning true
    // lets the recogniser have the touch in either case.
    if (&recognizer == touchObserver_.get()) touchesDown_ = true;
    return true;
}

void ZOVEffectPickerViewController::effectPickerPageDidPickEffect(ZOVEffectPickerPageViewController&,
                                                                  const std::string& effectId) {
    // A plain tap may end without the watching pan reporting an end; left set, the flag would keep
    // new input from the current page.
    touchesDown_ = false;
    // Recorded before the delegate is told, so a delegate that asks the picker back finds the new
    // choice.
    currentEffect_ = effectId;
    if (auto delegate = pickerDelegate_.lock()) delegate->effectPickerDidPickEffect(*this, effectId);
}

void ZOVEffectPickerViewController::zoomIntoEffect(const std::string& effectId,
                                                   std::function<void()> completion) {
    auto indicator = pageIndicator_;
    ui::View::animate(kFadeDuration, [indicator] { indicator->setAlpha(0); });
    auto current = currentEffectPickerPageVC();
    // With no page to zoom, the completion still runs, at once, so the caller's next step is not
    // lost.
    if (!current) {
        if (completion) completion();
        return;
    }
    // Once the page has zoomed, the dots are hidden outright and their alpha is put back to 1, so
    // showing them again later does not depend on a leftover fade.
    current->zoomIntoEffect(effectId, [indicator, completion] {
        indicator->setAlpha(1);
        indicator->setHidden(true);
        if (completion) completion();
    });
}

void ZOVEffectPickerViewController::zoomOutFromEffect(const std::string& effectId,
                                                      std::function<void()> completion) {
    auto indicator = pageIndicator_;
    // Unhidden at alpha 0 first, so the fade has something to show and starts from nothing,
    // whether or not the dots were hidden before.
    indicator->setHidden(false);
    indicator->setAlpha(0);
    ui::View::animate(kFadeDuration, [indicator] { indicator->setAlpha(1); });
    auto current = currentEffectPickerPageVC();
    if (!current) {
        if (completion) completion();
        return;
    }
    current->zoomOutFromEffect(effectId, std::move(completion));
}
