// The Effects and Frames panels' Brush, by taps on the editor: the paint screen opens over the panel with
// the panel's effect or frame, Cancel brings the panel back as it was, and a stroke puts the effect (or
// takes the frame away) in the saved photo only where it was painted.
#include <gtest/gtest.h>

#include <QPainter>
#include <functional>
#include <typeinfo>

#include "decorations/core/ZOVFrameTemplatesManager.h"
#include "decorations/ui/DecorationToolTestSupport.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "editmodel/ui/ZOVGLKFilteredImageView.h"
#include "editor/core/ModePickerMode.h"
#include "effects/core/ZOVEffectTemplatesManager.h"
#include "effects/ui/ZOVEffectsViewController.h"
#include "platform/gl/Context.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "support/HeldStep.h"
#include "tools/ui/decorations/ZOVFrameViewController.h"

namespace {

using decorationtest::DecorationToolTest;
using decorationtest::kCool;
using decorationtest::kWarm;
using decorationtest::near;
using decorationtest::Rgb;

constexpr Rgb kWarmInverted{255 - kWarm.r, 255 - kWarm.g, 255 - kWarm.b};
constexpr Rgb kCoolInverted{255 - kCool.r, 255 - kCool.g, 255 - kCool.b};
constexpr double kPhotoWidth = 480, kPhotoHeight = 320;

class BrushRoadsTest : public DecorationToolTest {
protected:
    void tapBarItem(const std::shared_ptr<ui::BarButtonItem>& item) {
        ASSERT_TRUE(item);
        // The bars are laid out before a finger can reach them, as a frame of the running application does.
        window->layoutIfNeeded();
        auto view = item->view();
        ASSERT_TRUE(view);
        const base::Point at = view->convertPointToView(view->bounds().center(), nullptr);
        // The item is what the finger lands on.
        auto hit = window->hitTest(window->convertPointFromView(at, nullptr), nullptr);
        auto found = hit;
        while (found && found != view) found = found->superview();
        ASSERT_EQ(found, view) << "the item's view is covered at " << at.x << "," << at.y << " by a "
                               << (hit ? typeid(*hit).name() : "nothing") << " of frame "
                               << (hit ? hit->convertRectToView(hit->bounds(), nullptr).description() : "")
                               << " titled "
                               << (std::dynamic_pointer_cast<ui::Button>(hit)
                                       ? std::dynamic_pointer_cast<ui::Button>(hit)->titleForState(0)
                                       : "")
                               << "; the item's view is a " << typeid(*view).name() << " titled "
                               << (std::dynamic_pointer_cast<ui::Button>(view)
                                       ? std::dynamic_pointer_cast<ui::Button>(view)->titleForState(0)
                                       : "")
                               << " in a window: " << (view->window() != nullptr);
        window->tap(at);
    }
    // Taps the panel's Brush; the paint screen is up once its document holds both pictures.
    std::shared_ptr<ZOVFilterSplashPaintViewController> tapBrush(ZOVEditModalViewController& panel) {
        tapBarItem(panel.secondaryBarButtonItem());
        std::shared_ptr<ZOVFilterSplashPaintViewController> paint;
        EXPECT_TRUE(waitFor([&] {
            paint = editor->filterSplashPaintViewController();
            return editor->filterSplashIsOpen() && paint && paint->document() && paint->contentView();
        }));
        settle(0.8);
        return editor->filterSplashIsOpen() ? paint : nullptr;
    }
    // A stroke over the photo on the paint screen, between two points given as fractions of the photo
    // (top-left origin); the photo is fitted into the painting view.
    void stroke(ZOVFilterSplashPaintViewController& paint, base::Point from, base::Point to,
                base::Size picture = {kPhotoWidth, kPhotoHeight}) {
        auto view = paint.contentView();
        const base::Rect bounds = view->bounds();
        const double scale = std::min(bounds.width() / picture.width, bounds.height() / picture.height);
        const double w = picture.width * scale, h = picture.height * scale;
        const base::Point origin{(bounds.width() - w) / 2, (bounds.height() - h) / 2};
        auto at = [&](base::Point f) {
            return view->convertPointToView({origin.x + f.x * w, origin.y + f.y * h}, nullptr);
        };
        window->layoutIfNeeded();
        auto hit = window->hitTest(window->convertPointFromView(at(from), nullptr), nullptr);
        auto found = hit;
        while (found && found != view) found = found->superview();
        ASSERT_EQ(found, view) << "the picture is covered by a " << (hit ? typeid(*hit).name() : "nothing")
                               << " of frame "
                               << (hit ? hit->convertRectToView(hit->bounds(), nullptr).description() : "")
                               << "; the painting view is at "
                               << view->convertRectToView(view->bounds(), nullptr).description();
        window->drag(at(from), at(to), 24);
        settle(0.5);
    }
    void tapApplyOn(ZOVFilterSplashPaintViewController& paint) {
        tapBarItem(paint.navigationItem()->rightBarButtonItem());
        ASSERT_TRUE(waitFor([&] { return !editor->filterSplashIsOpen() && !editor->currentModeViewController(); }));
        settle(1.5);
    }
    void tapCancelOn(ZOVFilterSplashPaintViewController& paint) {
        tapBarItem(paint.navigationItem()->leftBarButtonItem());
        ASSERT_TRUE(waitFor([&] { return !editor->filterSplashIsOpen(); }));
        settle(1);
    }
    // A pixel of one of the paint document's pictures, as a fraction of it (top-left origin).
    Rgb documentPixel(const imaging::Image& picture, base::Point f) {
        auto context = editor->ciContext();
        gl::ScopedCurrent current(editor->filterManager()->eaglContext().get());
        const base::Rect e = picture.extent();
        const base::Rect one{std::floor(e.minX() + f.x * e.width()), std::floor(e.maxY() - f.y * e.height()) - 1, 1,
                             1};
        auto bitmap = context->render(picture, one, imaging::PixelFormat::RGBA8, imaging::ColorSpace::SRGB);
        if (!bitmap || bitmap->width < 1) return {-1, -1, -1};
        const std::uint8_t* p = bitmap->row(0);
        return {p[0], p[1], p[2]};
    }
    std::shared_ptr<ZOVEffectsViewController> openNegativeEffect() {
        editor->selectModeAsIfTapped(ModePickerModes::Effects);
        std::shared_ptr<ZOVEffectsViewController> tool;
        waitFor([&] {
            tool = std::dynamic_pointer_cast<ZOVEffectsViewController>(editor->currentModeViewController());
            return tool != nullptr;
        });
        if (!tool) return nullptr;
        settle(1);
        const auto& packs = ZOVEffectTemplatesManager::sharedManager().packs();
        for (std::size_t i = 0; i < packs.size(); ++i)
            if (packs[i]->name() == "Graphic") tapItem(*tool->collectionView(), int(i));
        settle(0.5);
        if (!tool->currentEffectPack()) return nullptr;
        const auto& templates = tool->currentEffectPack()->templates();
        for (std::size_t i = 0; i < templates.size(); ++i)
            if (templates[i]->name() == "Negative") tapItem(*tool->collectionView(), int(i));
        settle(1);
        return tool->selectedEffect() ? tool : nullptr;
    }
};

}  // namespace

TEST_F(BrushRoadsTest, TheEffectsBrushPaintsThePanelsEffectOnlyWherePainted) {
    auto tool = openNegativeEffect();
    ASSERT_TRUE(tool);
    ASSERT_FALSE(tool->lowerControlPanel()->isHidden());
    const auto packItem = editor->navigationBar()->topItem();

    // The paint screen shows the photo without and with the effect.
    auto paint = tapBrush(*tool);
    ASSERT_TRUE(paint);
    EXPECT_EQ(paint->title(), "Effect Brush");
    EXPECT_TRUE(near(documentPixel(paint->document()->baseImageCIImage(), {0.25, 0.5}), kWarm));
    EXPECT_TRUE(near(documentPixel(paint->document()->filteredImageCIImage(), {0.25, 0.5}), kWarmInverted));
    EXPECT_TRUE(near(documentPixel(paint->document()->filteredImageCIImage(), {0.75, 0.5}), kCoolInverted));

    // Cancel: the panel as it was, strength slider, pack item and effect included.
    tapCancelOn(*paint);
    EXPECT_EQ(editor->currentModeViewController(), tool);
    EXPECT_FALSE(tool->lowerControlPanel()->isHidden());
    EXPECT_EQ(editor->navigationBar()->topItem(), packItem);
    EXPECT_EQ(editor->filterManager()->config().parameterConfigurationNamed("Effect.Name")->value().plain()->toString(),
              "Invert");
    EXPECT_FALSE(editor->baseImageChanged());

    // A stroke across the middle of the left half, then Apply.
    paint = tapBrush(*tool);
    ASSERT_TRUE(paint);
    for (int pass = 0; pass < 3; ++pass) stroke(*paint, {0.05, 0.5}, {0.45, 0.5});
    EXPECT_TRUE(paint->maskChanged());
    tapApplyOn(*paint);
    EXPECT_EQ(editor->undoManager().undoActionName(), "Effect Brush");
    EXPECT_TRUE(editor->baseImageChanged());
    EXPECT_EQ(editor->navigationBar()->items().size(), 1u);
    save();
    ASSERT_EQ(saved.width, int(kPhotoWidth));
    EXPECT_TRUE(near(pixel(kPhotoWidth * 0.25, kPhotoHeight * 0.5), kWarmInverted))
        << pixel(kPhotoWidth * 0.25, kPhotoHeight * 0.5);
    EXPECT_TRUE(near(pixel(kPhotoWidth * 0.25, kPhotoHeight * 0.1), kWarm)) << pixel(kPhotoWidth * 0.25, kPhotoHeight * 0.1);
    EXPECT_TRUE(near(pixel(kPhotoWidth * 0.75, kPhotoHeight * 0.5), kCool)) << pixel(kPhotoWidth * 0.75, kPhotoHeight * 0.5);
}

// Apply and Brush of the effects tool, tapped while no effect is chosen (the packs, a pack opened, back
// to the packs) change nothing; with an effect chosen Brush opens the paint screen and Apply applies it.
TEST_F(BrushRoadsTest, TheEffectsApplyAndBrushDoNothingUntilAnEffectIsChosen) {
    editor->selectModeAsIfTapped(ModePickerModes::Effects);
    std::shared_ptr<ZOVEffectsViewController> tool;
    ASSERT_TRUE(waitFor([&] {
        tool = std::dynamic_pointer_cast<ZOVEffectsViewController>(editor->currentModeViewController());
        return tool != nullptr;
    }));
    settle(1);
    const FilterSettings document = editor->config()->filterSettings();
    auto packIndex = [] {
        const auto& packs = ZOVEffectTemplatesManager::sharedManager().packs();
        for (std::size_t i = 0; i < packs.size(); ++i)
            if (packs[i]->name() == "Graphic") return int(i);
        return -1;
    };
    auto openPack = [&] {
        tapItem(*tool->collectionView(), packIndex());
        settle(0.5);
        ASSERT_TRUE(tool->currentEffectPack());
    };
    auto backToPacks = [&] {
        tapBarItem(editor->navigationBar()->topItem()->leftBarButtonItem());
        settle(0.5);
        ASSERT_FALSE(tool->currentEffectPack());
    };
    struct Step {
        const char* where;
        std::function<void()> reach;
        bool brushShown;
    };
    const Step steps[] = {{"the packs", [] {}, false},
                          {"a pack, no effect chosen", openPack, true},
                          {"back at the packs", [&] {
                               openPack();
                               tapItem(*tool->collectionView(), 0);
                               settle(0.5);
                               ASSERT_TRUE(tool->selectedEffect());
                               backToPacks();
                           },
                           false}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.where);
        step.reach();
        ASSERT_FALSE(tool->selectedEffect());
        const FilterSettings toolDocument = editor->filterManager()->config().filterSettings();
        for (int which = 0; which < (step.brushShown ? 2 : 1); ++which) {
            tapBarItem(which == 0 ? tool->applyBarButtonItem() : tool->secondaryBarButtonItem());
            settle(1);
            EXPECT_EQ(editor->currentModeViewController(), tool);
            EXPECT_FALSE(editor->filterSplashIsOpen()) << "the brush opened with no effect";
            EXPECT_FALSE(editor->undoManager().canUndo());
            EXPECT_FALSE(editor->baseImageChanged());
            EXPECT_TRUE(editor->config()->filterSettings() == document);
            EXPECT_TRUE(editor->filterManager()->config().filterSettings() == toolDocument);
        }
    }

    // An effect chosen: Brush opens the paint screen with it, Apply makes it one step.
    openPack();
    const auto& templates = tool->currentEffectPack()->templates();
    for (std::size_t i = 0; i < templates.size(); ++i)
        if (templates[i]->name() == "Negative") tapItem(*tool->collectionView(), int(i));
    settle(1);
    ASSERT_TRUE(tool->selectedEffect());
    auto paint = tapBrush(*tool);
    ASSERT_TRUE(paint);
    EXPECT_EQ(paint->title(), "Effect Brush");
    tapCancelOn(*paint);
    tapBarItem(tool->applyBarButtonItem());
    ASSERT_TRUE(waitFor([&] { return !editor->currentModeViewController(); }));
    settle(1);
    EXPECT_EQ(editor->undoManager().undoActionName(), "Effect");
    EXPECT_TRUE(editor->baseImageChanged());
}

TEST_F(BrushRoadsTest, TheFramesBrushErasesThePanelsFrameOnlyWherePainted) {
    editor->selectModeAsIfTapped(ModePickerModes::Frames);
    settle(2);
    auto tool = std::dynamic_pointer_cast<ZOVFrameViewController>(editor->currentModeViewController());
    ASSERT_TRUE(tool);
    tapItem(*tool->collectionView(), 0);
    ASSERT_TRUE(tool->currentFramePack());
    // A frame with a band of its own, framed as the tool frames it.
    const auto& frames = tool->currentFramePack()->templates();
    FrameDrawingMetrics m;
    for (std::size_t f = 0; f < frames.size(); ++f) {
        tapItem(*tool->collectionView(), int(f));
        tool->frameConfiguration().calculateFrameDrawingMetrics(m, {kPhotoWidth, kPhotoHeight}, {kPhotoWidth, kPhotoHeight});
        if (m.frameThickness >= 8) break;
    }
    ASSERT_GE(m.frameThickness, 8);
    const base::Dictionary chosen = tool->frameConfiguration().propertyList();
    settle(1);

    auto paint = tapBrush(*tool);
    ASSERT_TRUE(paint);
    EXPECT_EQ(paint->title(), "Frame Brush");
    EXPECT_EQ(paint->paintMode(), ZOVFilterSplashPaintingView::kErase);
    // The frame shows around the photo in the filtered picture, not in the base.
    const base::Point band{m.frameThickness / 2 / m.size.width, 0.5};
    EXPECT_FALSE(near(documentPixel(paint->document()->baseImageCIImage(), band),
                      documentPixel(paint->document()->filteredImageCIImage(), band), 40));

    tapCancelOn(*paint);
    EXPECT_EQ(editor->currentModeViewController(), tool);
    EXPECT_EQ(tool->frameConfiguration().propertyList(), chosen);
    EXPECT_EQ(editor->navigationBar()->topItem(), tool->packNavigationItem());

    // Erasing down the left band takes the frame away there only.
    paint = tapBrush(*tool);
    ASSERT_TRUE(paint);
    for (int pass = 0; pass < 3; ++pass) stroke(*paint, {band.x, 0.3}, {band.x, 0.7}, m.size);
    EXPECT_TRUE(paint->maskChanged());
    tapApplyOn(*paint);
    EXPECT_EQ(editor->undoManager().undoActionName(), "Frame Brush");
    EXPECT_EQ(editor->navigationBar()->items().size(), 1u);
    save();
    ASSERT_NEAR(saved.width, m.size.width, 1.5);
    const double x = m.frameThickness / 2, y = saved.height * 0.5;
    EXPECT_FALSE(near(pixel(x, y), pixel(saved.width - x, y), 40)) << pixel(x, y) << " " << pixel(saved.width - x, y);
    EXPECT_TRUE(near(pixel(m.photoOrigin.x - m.origin.x + m.photoSize.width * 0.25, y), kWarm));
}


namespace {

// The frame's brush on a photo with a black square at its left edge and a white circle at its right edge.
class FramesBrushTest : public BrushRoadsTest {
protected:
    void drawPhoto(QImage& image) override {
        BrushRoadsTest::drawPhoto(image);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(QRect(0, 136, 48, 48), Qt::black);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(QPointF(456, 160), 24, 24);
    }
    // Frames, the Classic pack and its Oak frame, by taps.
    std::shared_ptr<ZOVFrameViewController> openOak() {
        editor->selectModeAsIfTapped(ModePickerModes::Frames);
        settle(2);
        auto tool = std::dynamic_pointer_cast<ZOVFrameViewController>(editor->currentModeViewController());
        if (!tool) return nullptr;
        const auto& packs = ZOVFrameTemplatesManager::sharedManager().packs();
        if (!tool->currentFramePack())
            for (std::size_t p = 0; p < packs.size(); ++p)
                if (packs[p]->name() == "Classic") tapItem(*tool->collectionView(), int(p));
        if (!tool->currentFramePack()) return nullptr;
        const auto& frames = tool->currentFramePack()->templates();
        for (std::size_t f = 0; f < frames.size(); ++f)
            if (frames[f]->name() == "Oak") tapItem(*tool->collectionView(), int(f));
        settle(1);
        const auto& chosen = tool->frameConfiguration().frameTemplate();
        return chosen && chosen->name() == "Oak" ? tool : nullptr;
    }
    static Rgb bitmapPixel(const imageio::Bitmap& bitmap, base::Point fraction) {
        const int x = std::clamp(int(fraction.x * bitmap.width), 0, bitmap.width - 1);
        const int y = std::clamp(int(fraction.y * bitmap.height), 0, bitmap.height - 1);
        const std::uint8_t* p = bitmap.pixels.data() + (std::size_t(y) * bitmap.width + x) * 4;
        return {p[0], p[1], p[2]};
    }
};

// The frame's brush paints over the framed picture the frame tool shows and keeps its framing: what the
// paint screen shows while the brush prepares, its pictures and the saved photo have the framing of the
// tool's plain Apply (the frame around the whole photo, the marks at the photo's edges intact); a stroke
// made while it prepares erases the frame where it was aimed, and only there.
TEST_F(FramesBrushTest, TheBrushKeepsTheFrameToolsFraming) {
    auto tool = openOak();
    ASSERT_TRUE(tool);
    FrameDrawingMetrics m;
    tool->frameConfiguration().calculateFrameDrawingMetrics(m, {kPhotoWidth, kPhotoHeight}, {kPhotoWidth, kPhotoHeight});
    ASSERT_GE(m.frameThickness, 8);
    const Preview preview = previewShown("frames-brush-tool", *tool->frameView(), *tool->view());

    // The plain Apply.
    tapThroughWindow(tool->applyButton());
    settle(2);
    ASSERT_FALSE(editor->currentModeViewController());
    save();
    const imageio::Bitmap plain = saved;
    ASSERT_NEAR(plain.width, m.size.width, 1.5);
    ASSERT_NEAR(plain.height, m.size.height, 1.5);
    const base::Size output{double(plain.width), double(plain.height)};
    auto photoPoint = [&](double x, double y) {
        return base::Point{(m.photoOrigin.x - m.origin.x + x * m.scale) / output.width,
                           (m.photoOrigin.y - m.origin.y + y * m.scale) / output.height};
    };
    const base::Point square = photoPoint(20, 160), circle = photoPoint(460, 160);
    const double bandY = m.frameThickness / 2 / output.height, bandX = m.frameThickness / 2 / output.width;
    const base::Point samples[] = {square, circle, {0.15, bandY}, {0.85, bandY}, {bandX, 0.3}, {1 - bandX, 0.7},
                                   photoPoint(120, 100), photoPoint(360, 220)};
    ASSERT_TRUE(near(bitmapPixel(plain, square), {0, 0, 0})) << bitmapPixel(plain, square);
    ASSERT_TRUE(near(bitmapPixel(plain, circle), {255, 255, 255})) << bitmapPixel(plain, circle);
    ASSERT_FALSE(near(bitmapPixel(plain, {0.5, bandY}), kWarm, 40)) << "no frame band";
    // The tool showed that picture.
    for (const base::Point& f : samples)
        EXPECT_TRUE(near(at(preview.shot, pointIn(preview.picture, f.x, f.y)), bitmapPixel(plain, f), 40))
            << "preview at " << f.x << "," << f.y;
    tapThroughWindow(editor->undoButton());
    settle(1);
    ASSERT_FALSE(editor->undoManager().canUndo());

    // The brush, its preparation held before its pictures are made.
    tool = openOak();
    ASSERT_TRUE(tool);
    testsupport::HeldStep held;
    using Step = ZOVEditViewController::BrushPreparationStep;
    editor->setBrushPreparationGate([&held](Step step, std::function<void()> go) {
        if (step == Step::Start)
            held.hold(std::move(go));
        else
            go();
    });
    tapBarItem(tool->secondaryBarButtonItem());
    std::shared_ptr<ZOVFilterSplashPaintViewController> paint;
    ASSERT_TRUE(waitFor([&] {
        paint = editor->filterSplashPaintViewController();
        return paint && held.holding() && paint->contentView() && paint->contentView()->window();
    })) << "the brush did not come up to its preparation";
    settle(1);  // the screen has slid in
    ASSERT_FALSE(paint->document());
    auto view = paint->contentView();
    window->layoutIfNeeded();
    view->display();
    const QImage preparing = snapshot("frames-brush-preparing");
    const base::Rect picture = fittedInWindow(*view, output);
    for (const base::Point& f : samples)
        EXPECT_TRUE(near(at(preparing, pointIn(picture, f.x, f.y)), bitmapPixel(plain, f), 40))
            << "shown while preparing at " << f.x << "," << f.y << ": " << at(preparing, pointIn(picture, f.x, f.y))
            << " not " << bitmapPixel(plain, f);
    // Erasing the top band from a third to two thirds of its length, while the brush prepares.
    window->drag(pointIn(picture, 0.35, bandY), pointIn(picture, 0.65, bandY), 24);
    settle(0.5);
    held.letGo();
    ASSERT_TRUE(waitFor([&] { return paint->document() && paint->document()->undoManager().undoStack().size() == 1; }))
        << "the stroke made while the brush prepared was not painted";
    editor->setBrushPreparationGate(nullptr);
    for (const base::Point& f : samples)
        EXPECT_TRUE(near(documentPixel(paint->document()->filteredImageCIImage(), f), bitmapPixel(plain, f), 40))
            << "the brush's framed picture at " << f.x << "," << f.y;
    tapApplyOn(*paint);
    EXPECT_EQ(editor->undoManager().undoActionName(), "Frame Brush");
    save();
    ASSERT_EQ(saved.width, plain.width);
    ASSERT_EQ(saved.height, plain.height);
    for (const base::Point& f : samples)
        EXPECT_TRUE(near(bitmapPixel(saved, f), bitmapPixel(plain, f), 40))
            << "saved at " << f.x << "," << f.y << ": " << bitmapPixel(saved, f) << " not " << bitmapPixel(plain, f);
    EXPECT_FALSE(near(bitmapPixel(saved, {0.5, bandY}), bitmapPixel(plain, {0.5, bandY}), 40))
        << "the frame is not erased where the stroke went";
}


// Where the brush erases the frame nothing lies behind it: the paint screen, the editor after Apply and the
// saved JPEG all show that band plain black, and the file has no bright fringe along the hole's edge.
TEST_F(FramesBrushTest, TheErasedBandIsBlackOnScreenAndInTheSavedFileWithoutAFringe) {
    auto tool = openOak();
    ASSERT_TRUE(tool);
    FrameDrawingMetrics m;
    tool->frameConfiguration().calculateFrameDrawingMetrics(m, {kPhotoWidth, kPhotoHeight}, {kPhotoWidth, kPhotoHeight});
    ASSERT_GE(m.frameThickness, 8);
    const base::Size output = m.size;
    const double bandY = m.frameThickness / 2 / output.height;
    auto paint = tapBrush(*tool);
    ASSERT_TRUE(paint);
    auto view = paint->contentView();
    const base::Rect picture = fittedInWindow(*view, output);
    window->drag(pointIn(picture, 0.35, bandY), pointIn(picture, 0.65, bandY), 24);
    ASSERT_TRUE(waitFor([&] { return paint->document()->undoManager().undoStack().size() == 1; }))
        << "the stroke was not painted";
    // The picture with the stroke is drawn by the view's worker: the snapshot waits for it.
    window->layoutIfNeeded();
    view->display();
    ASSERT_TRUE(waitFor([&] { return !view->framesUnderWay(); })) << "the stroke's picture was not drawn";
    const Rgb painted = at(snapshot("frames-brush-erased"), pointIn(picture, 0.5, bandY));
    EXPECT_TRUE(near(painted, {0, 0, 0}, 4)) << "the paint screen shows the erased band as " << painted;

    tapApplyOn(*paint);
    const QImage shown = editorViewShown("frames-brush-erased-applied");
    const Rgb applied = at(shown, pointIn(fittedInWindow(*editor->glkFilteredImageView(), output), 0.5, bandY));
    EXPECT_TRUE(near(applied, {0, 0, 0}, 4)) << "the editor shows the erased band as " << applied;

    // The saved file, as the JPEG writer encodes it.
    save();
    auto destination = imageio::ImageDestination::createWithData(imageio::types::JPEG);
    destination->addImage(saved, base::Value::dictionary({{imageio::keys::DestinationLossyCompressionQuality, 1.0}}));
    ASSERT_TRUE(destination->finalize());
    auto source = imageio::ImageSource::createWithData(destination->data());
    ASSERT_TRUE(source);
    auto read = (*source)->imageAtIndex(0);
    ASSERT_TRUE(read);
    const imageio::Bitmap& file = *read;
    auto filePixel = [&](int x, int y) {
        const std::uint8_t* p = file.pixel(std::clamp(x, 0, file.width - 1), std::clamp(y, 0, file.height - 1));
        return Rgb{p[0], p[1], p[2]};
    };
    const int y = int(bandY * file.height);
    const Rgb band = filePixel(file.width / 2, y);
    EXPECT_TRUE(near(band, painted, 4)) << "saved " << band << ", shown " << painted;
    // Across the hole's left end along the band (the wood's grain runs along it): every pixel lies within
    // what is beside it, three pixels either way.
    for (int x = int(file.width * 0.2); x < file.width / 2; ++x) {
        const Rgb c = filePixel(x, y), l = filePixel(x - 3, y), r = filePixel(x + 3, y);
        const bool fringe = c.r > std::max(l.r, r.r) + 24 || c.g > std::max(l.g, r.g) + 24 ||
                            c.b > std::max(l.b, r.b) + 24;
        EXPECT_FALSE(fringe) << "a fringe at " << x << "," << y << ": " << c << " between " << l << " and " << r;
    }
}

}  // namespace
