// The effect picker: its 3 x 3 page geometry, paging through the shipped effects nine at a time, picking,
// the flow of input images while a finger rests, label orientation and the zoom into an effect.
#include <gtest/gtest.h>


#include <QApplication>
#include <cmath>

#include "effects/core/ZOVEffectTemplatePickerSource.h"
#include "effects/ui/ZOVEffectPickerViewController.h"
#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "platform/imaging/Parameter.h"
#include "platform/imaging/UIImageConversion.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "support/TestSupport.h"

namespace {

void ensureApplication() {
    if (QApplication::instance()) return;
    static int argc = 1;
    static char name[] = "test_effects_ui";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// A source of pages of given sizes whose effect turns the image red ("E<page>-<i>").
class PagesSource : public ZOVEffectPickerSourceProtocol {
public:
    explicit PagesSource(std::vector<std::size_t> sizes) {
        for (std::size_t page = 0; page < sizes.size(); ++page) {
            pages_.emplace_back();
            for (std::size_t i = 0; i < sizes[page]; ++i)
                pages_.back().push_back("E" + std::to_string(page) + "-" + std::to_string(i));
        }
    }
    std::optional<std::string> displayNameForEffect(const std::string& id) const override {
        return "Name " + id;
    }
    imaging::Image imageWithEffect(const imaging::Image& image, const std::string&) override {
        ++renders;
        return imaging::Image::constantColor(imaging::Color{1, 0, 0, 1}).cropped(image.extent());
    }
    std::vector<std::string> allEffectIDs() const override { return {}; }
    const std::vector<std::vector<std::string>>& effectPageFilterIDs() const override { return pages_; }
    int renders = 0;

private:
    std::vector<std::vector<std::string>> pages_;
};

class Delegate : public ZOVEffectPickerDelegate {
public:
    void effectPickerDidPickEffect(ZOVEffectPickerViewController&, const std::string& id) override {
        picked.push_back(id);
    }
    std::vector<std::string> picked;
};

imaging::Image photo(int width, int height) {
    imaging::Bitmap bitmap = imaging::Bitmap::allocate(width, height, imaging::PixelFormat::RGBA8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = bitmap.row(y) + x * 4;
            p[0] = x < width / 2 ? 200 : 40, p[1] = x < width / 2 ? 120 : 90, p[2] = x < width / 2 ? 60 : 170;
            p[3] = 255;
        }
    return imaging::Image::fromBitmap(std::move(bitmap));
}

class EffectPickerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApplication();
        ui::Screen::main().configure(ui::UserInterfaceIdiom::Phone, 2);
    }
    void TearDown() override {
        window.reset();
        base::RunLoop::drain();
    }
    std::shared_ptr<ZOVEffectPickerViewController> show(std::shared_ptr<ZOVEffectPickerSourceProtocol> source,
                                                        std::optional<std::string> current = std::nullopt) {
        context = imaging::Context::create();
        auto picker = std::make_shared<ZOVEffectPickerViewController>(context, source);
        picker->setPickerDelegate(delegate);
        picker->setCurrentEffect(std::move(current));
        // The picker is a 375 x 600 child of the screen's root, as the camera lays it over the viewfinder.
        auto root = std::make_shared<ui::ViewController>();
        window = std::make_shared<ui::Window>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        root->addChildViewController(picker);
        picker->view()->setAutoresizingMask(0);
        picker->view()->setFrame({0, 0, 375, 600});
        picker->beginAppearanceTransition(true, false);
        root->view()->addSubview(picker->view());
        picker->endAppearanceTransition();
        picker->didMoveToParentViewController(root.get());
        window->layoutIfNeeded();
        base::RunLoop::drain();
        return picker;
    }
    // The previews render on a worker: runs the main queue until the page has shown its newest input.
    static bool previewsDrawn(const std::shared_ptr<ZOVEffectPickerPageViewController>& page) {
        return base::RunLoop::runUntil([&] { return !page->isDrawingPreviews(); }, 60);
    }
    void settle(double seconds) {
        for (double t = 0; t < seconds; t += 0.02) {
            clock.advance(0.02);
            base::RunLoop::drain();
        }
    }

    base::ScopedFakeClock clock;
    std::shared_ptr<imaging::Context> context;  // the picker's; the previews render in one of their own
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
    std::shared_ptr<ui::Window> window;
};

TEST_F(EffectPickerTest, PageGeometryOfA375By600Picker) {
    auto picker = show(std::make_shared<PagesSource>(std::vector<std::size_t>{9}));
    auto page = picker->currentEffectPickerPageVC();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->view()->bounds().size, (base::Size{375, 562}));
    EXPECT_EQ(page->cellDimensions(), (base::Size{120, 182}));
    EXPECT_EQ(page->cellRectForPosition(4), (base::Rect{128, 190, 120, 182}));
    EXPECT_EQ(picker->cellDimensions(), (base::Size{120, 195}));
    // A 4:3 input fits the 120 x 167 above its cell's name band, 120 x 90, standing on the band; the
    // preview view is the picture.
    picker->setInputImage(photo(400, 300));
    window->layoutIfNeeded();  // as the window lays the page out before it draws
    const base::Rect sub = page->previewImageSubRect(), picture = page->previewViews()[4]->frame();
    for (const auto& [got, want] : {std::pair{sub, base::Rect{0, 0, 120, 90}}, std::pair{picture, base::Rect{0, 77, 120, 90}}}) {
        EXPECT_NEAR(got.minX(), want.minX(), 1e-4);
        EXPECT_NEAR(got.minY(), want.minY(), 1e-4);
        EXPECT_NEAR(got.width(), want.width(), 1e-4);
        EXPECT_NEAR(got.height(), want.height(), 1e-4);
    }
}

TEST_F(EffectPickerTest, PagesThroughTheShippedEffectsNineAtATime) {
    auto source = std::make_shared<ZOVEffectTemplatePickerSource>();
    const auto& pages = source->effectPageFilterIDs();
    ASSERT_GE(source->allEffectIDs().size(), 21u);
    auto picker = show(source);
    picker->setInputImage(photo(160, 120));
    std::size_t seen = 0;
    std::shared_ptr<EffectPreviewRenderContext> previewContext;
    for (std::size_t index = 0; index < pages.size(); ++index) {
        SCOPED_TRACE(index);
        if (index > 0) {
            ASSERT_TRUE(picker->showPage(index, false));
        }
        window->layoutIfNeeded();
        auto page = picker->currentEffectPickerPageVC();
        ASSERT_EQ(page->pageIndex(), index);
        EXPECT_EQ(page->previewViews().size(), std::min<std::size_t>(pages[index].size(), 9));
        EXPECT_EQ(page->effectLabels().front()->text(), *source->displayNameForEffect(pages[index].front()));
        seen += page->previewViews().size();
        // Every page renders its previews in the one worker context the picker made, not the given one.
        ASSERT_TRUE(page->previewRenderContext());
        EXPECT_NE(page->previewRenderContext()->made(), context);
        if (!previewContext) previewContext = page->previewRenderContext();
        EXPECT_EQ(page->previewRenderContext(), previewContext);
    }
    EXPECT_EQ(seen, source->allEffectIDs().size());
    EXPECT_FALSE(picker->showPage(pages.size(), false)) << "no page after the last";
    // The data source ends at both sides.
    auto first = std::make_shared<ZOVEffectPickerPageViewController>(nullptr, source, 0, pages[0]);
    EXPECT_EQ(picker->viewControllerBeforeViewController(*picker, first), nullptr);
    auto last =
        std::make_shared<ZOVEffectPickerPageViewController>(nullptr, source, pages.size() - 1, pages.back());
    EXPECT_EQ(picker->viewControllerAfterViewController(*picker, last), nullptr);
}

TEST_F(EffectPickerTest, OpensOnThePageOfTheCurrentEffectAndShowsAShortLastPage) {
    struct Case {
        std::optional<std::string> current;
        std::uint64_t page;
    };
    for (const Case& c : {Case{"E2-3", 2}, Case{"Nowhere", 0}, Case{std::nullopt, 0}}) {
        auto picker = show(std::make_shared<PagesSource>(std::vector<std::size_t>{9, 9, 7}), c.current);
        ASSERT_TRUE(picker->currentEffectPickerPageVC());
        EXPECT_EQ(picker->currentEffectPickerPageVC()->pageIndex(), c.page) << c.current.value_or("none");
    }
    auto picker = show(std::make_shared<PagesSource>(std::vector<std::size_t>{9, 9, 7}), std::string("E2-0"));
    auto page = picker->currentEffectPickerPageVC();
    ASSERT_EQ(page->previewViews().size(), 7u);
    EXPECT_EQ(page->previewViews()[6]->superview()->frame(), page->cellRectForPosition(6));
}

TEST_F(EffectPickerTest, ATapPicksTheEffectAndThePreviewShowsTheEffectsRender) {
    auto source = std::make_shared<ZOVEffectTemplatePickerSource>();
    std::string negative;
    for (const std::string& id : source->allEffectIDs())
        if (id == "Negative") negative = id;
    ASSERT_FALSE(negative.empty());
    auto picker = show(source, negative);
    picker->setInputImage(photo(160, 120));
    window->layoutIfNeeded();
    auto page = picker->currentEffectPickerPageVC();
    ASSERT_TRUE(previewsDrawn(page));
    auto preview = std::dynamic_pointer_cast<ui::ImageView>(page->subviewForEffect(negative));
    ASSERT_TRUE(preview);
    ASSERT_FALSE(preview->image().isNull());
    // The left half of the photo (200, 120, 60) shows inverted.
    const QImage shown = preview->image().qimage().convertToFormat(QImage::Format_RGBA8888);
    const QColor left = shown.pixelColor(shown.width() / 4, shown.height() / 2);
    EXPECT_NEAR(left.red(), 55, 10);
    EXPECT_NEAR(left.blue(), 195, 10);
    EXPECT_EQ(context->statistics().passes, 0u) << "the previews were drawn in the main thread's context";

    const auto& ids = page->effectIDs();
    const std::size_t position = std::find(ids.begin(), ids.end(), negative) - ids.begin();
    page->tapPreviewAtPosition(position);
    EXPECT_EQ(delegate->picked, std::vector<std::string>{negative});
    EXPECT_EQ(picker->currentEffect(), negative);
}

// Blank cells while the first previews render show that work is under way; cells that show earlier
// previews while newer ones render show no spinner.
TEST_F(EffectPickerTest, ASpinnerTurnsOverBlankCellsUntilTheirPreviewsArrive) {
    auto picker = show(std::make_shared<PagesSource>(std::vector<std::size_t>{9}));
    auto page = picker->currentEffectPickerPageVC();
    ASSERT_TRUE(page && page->loadingIndicator());
    EXPECT_FALSE(page->loadingIndicator()->isAnimating()) << "no input, no work";
    picker->setInputImage(photo(64, 48));
    ASSERT_TRUE(page->isDrawingPreviews());
    EXPECT_TRUE(page->loadingIndicator()->isAnimating());
    EXPECT_FALSE(page->loadingIndicator()->isHidden());
    const base::Rect spinner = page->loadingIndicator()->frame();
    EXPECT_TRUE(page->view()->bounds().contains(spinner.center()));
    EXPECT_EQ(page->view()->subviews().back(), page->loadingIndicator()) << "over the cells";
    ASSERT_TRUE(previewsDrawn(page));
    EXPECT_FALSE(page->loadingIndicator()->isAnimating());
    EXPECT_TRUE(page->loadingIndicator()->isHidden());
    for (const auto& preview : page->previewViews()) EXPECT_FALSE(preview->image().isNull());

    picker->setInputImage(photo(64, 48));
    ASSERT_TRUE(page->isDrawingPreviews());
    EXPECT_FALSE(page->loadingIndicator()->isAnimating()) << "the earlier previews still show";
    ASSERT_TRUE(previewsDrawn(page));
}

// A page a swipe brings in ends above the page dots as the first does.
TEST_F(EffectPickerTest, ASwipedInPageEndsAboveTheDots) {
    auto picker = show(std::make_shared<PagesSource>(std::vector<std::size_t>{9, 9}));
    auto first = picker->currentEffectPickerPageVC();
    ASSERT_TRUE(first);
    picker->setInputImage(photo(64, 48));
    ASSERT_TRUE(previewsDrawn(first));

    // A finger swipes to the second page, at a hand's pace.
    const int finger = window->touchDown({300, 300});
    for (double x = 300; x >= 60; x -= 20) {
        window->touchMove(finger, {x, 300});
        settle(0.02);
    }
    window->touchUp(finger);
    settle(1.5);
    auto second = picker->currentEffectPickerPageVC();
    ASSERT_TRUE(second);
    ASSERT_EQ(second->pageIndex(), 1u);
    const base::Rect dots = picker->pageIndicator()->frame();
    const base::Rect pageFrame = second->view()->convertRectToView(second->view()->bounds(), picker->view().get());
    EXPECT_LE(pageFrame.maxY(), dots.minY() + 0.5) << "the page runs under the dots";
    const base::Rect bottomCell = second->previewViews().back()->superview()->frame();
    EXPECT_LE(bottomCell.maxY(), second->view()->bounds().maxY());
}

TEST_F(EffectPickerTest, AFingerOnThePickerKeepsTheCurrentPageStillAndATapPicks) {
    auto source = std::make_shared<PagesSource>(std::vector<std::size_t>{9, 9});
    auto picker = show(source);
    picker->setInputImage(photo(64, 48));
    auto page = picker->currentEffectPickerPageVC();
    ASSERT_TRUE(previewsDrawn(page));
    const std::size_t draws = page->drawCount();
    // A finger rests on the first cell: new frames leave the page as it is.
    const base::Rect cell = page->cellRectForPosition(0);
    const int finger = window->touchDown({cell.midX(), cell.midY()});
    picker->setInputImage(photo(64, 48));
    EXPECT_FALSE(page->isDrawingPreviews());
    EXPECT_EQ(page->drawCount(), draws);
    window->touchUp(finger);
    base::RunLoop::drain();
    EXPECT_EQ(delegate->picked, std::vector<std::string>{"E0-0"}) << "the resting finger was a tap";
    picker->setInputImage(photo(64, 48));
    ASSERT_TRUE(previewsDrawn(page));
    EXPECT_EQ(page->drawCount(), draws + 1);
}

// Each label is a 16-point band along the cell edge that is at the bottom for the device's orientation,
// the whole length of that edge, overhanging it by one point; its text runs along the band.
TEST_F(EffectPickerTest, LabelsLieAlongTheBottomEdgeOfTheirCellsForEachDeviceOrientation) {
    auto picker = show(std::make_shared<PagesSource>(std::vector<std::size_t>{9}));
    auto page = picker->currentEffectPickerPageVC();
    ASSERT_EQ(page->cellDimensions(), (base::Size{120, 182}));
    struct Case {
        std::int64_t orientation;
        bool animated;
        base::Rect frame;  // in the cell's coordinates
        double angle;
    };
    const double pi = std::acos(-1.0);
    const Case cases[] = {
        {3, false, {-1, 0, 16, 182}, pi / 2},  // landscape left: along the left edge
        {1, false, {0, 167, 120, 16}, 0},      // portrait: along the bottom edge
        {4, true, {105, 0, 16, 182}, -pi / 2}, // landscape right: along the right edge
        {2, false, {0, -1, 120, 16}, pi},      // upside down: along the top edge
        {3, true, {-1, 0, 16, 182}, pi / 2},
        {5, false, {0, 167, 120, 16}, 0},      // face up, face down and unknown read as portrait
        {4, false, {105, 0, 16, 182}, -pi / 2},
        {6, false, {0, 167, 120, 16}, 0},
        {0, false, {0, 167, 120, 16}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("orientation " + std::to_string(c.orientation) + (c.animated ? ", animated" : ""));
        picker->setDeviceOrientation(c.orientation, c.animated);
        if (c.animated) settle(0.7);  // faded out, laid out, faded back in
        ASSERT_EQ(page->effectLabels().size(), 9u);
        for (const auto& label : page->effectLabels()) {
            const base::Rect frame = label->frame();
            EXPECT_NEAR(frame.minX(), c.frame.minX(), 1e-6);
            EXPECT_NEAR(frame.minY(), c.frame.minY(), 1e-6);
            EXPECT_NEAR(frame.width(), c.frame.width(), 1e-6);
            EXPECT_NEAR(frame.height(), c.frame.height(), 1e-6);
            // The text runs along the band: the label's own width is the band's length.
            EXPECT_NEAR(label->bounds().size.width, std::max(c.frame.width(), c.frame.height()), 1e-6);
            const base::AffineTransform t = label->transform();
            EXPECT_NEAR(std::atan2(t.b, t.a), c.angle, 1e-9);
            EXPECT_DOUBLE_EQ(label->alpha(), 1.0);
        }
    }
}

TEST_F(EffectPickerTest, ZoomIntoAnEffectNotOnThePageTakesTheCentreCellOffThePage) {
    auto picker = show(std::make_shared<PagesSource>(std::vector<std::size_t>{9}));
    auto page = picker->currentEffectPickerPageVC();
    bool done = false;
    picker->zoomIntoEffect("not on this page", [&] { done = true; });
    settle(0.4);
    EXPECT_TRUE(done);
    const double s = 375.0 / 120;
    const base::AffineTransform zoomed = page->view()->transform();
    EXPECT_NEAR(zoomed.a, s, 1e-9);
    // The centre cell's middle (188, 281) comes to the page's middle (187.5, 281).
    EXPECT_NEAR(zoomed.tx, s * (187.5 - 188), 1e-9);
    EXPECT_NEAR(zoomed.ty, 0, 1e-9);
    EXPECT_TRUE(picker->pageIndicator()->isHidden());
}

}  // namespace
