// The frame tool's preview: photo, mat and frame drawn where the metrics put them (a colour the palette
// lacks shows a black mat), and the change of frame shown as a zoom into a thicker frame, out of a thinner
// one, and a cross-fade between frames of one size.
#include <gtest/gtest.h>

#include <QImage>

#include "decorations/core/ZOVFrameTemplatesManager.h"
#include "decorations/ui/ZOVFrameView.h"
#include "platform/ui/UiTestSupport.h"

namespace {

class FrameViewTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        window = std::make_shared<ui::Window>(base::Rect(0, 0, 360, 640));
        auto root = std::make_shared<ui::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        QImage pixels(240, 160, QImage::Format_RGB32);
        pixels.fill(QColor(200, 120, 60));
        view = std::make_shared<ZOVFrameView>(base::Rect(20, 100, 320, 320));
        view->setPhoto(ui::Image(pixels));
        configuration = std::make_shared<ZOVFrameConfiguration>(
            ZOVFrameConfiguration::defaultConfigurationWithFrameTemplate(
                ZOVFrameTemplatesManager::sharedManager().templateWithName("Oak")));
        configuration->setMatColor("Blue");
        configuration->setMatThickness(0.8);
        view->setFrameConfiguration(configuration);
        root->view()->addSubview(view);
    }
    void TearDown() override {
        window.reset();
        UiTest::TearDown();
    }
    // The view's picture at the metrics' mat ring and photo centre.
    std::pair<QColor, QColor> matAndPhoto() {
        FrameDrawingMetrics m;
        configuration->calculateFrameDrawingMetrics(m, view->photo().size(), view->bounds().size);
        const QImage pixels = view->snapshotImage(1).qimage().convertToFormat(QImage::Format_RGBA8888);
        const double inside = std::max(m.frameThickness, m.frameMargin);
        const double y = m.origin.y + m.size.height / 2;
        return {pixels.pixelColor(int(m.origin.x + (inside + m.borderWidth) / 2), int(y)),
                pixels.pixelColor(int(m.photoOrigin.x + m.photoSize.width / 2), int(y))};
    }
    void changeTemplate(const std::string& name) {
        auto old = configuration->frameTemplate();
        configuration->setFrameTemplate(ZOVFrameTemplatesManager::sharedManager().templateWithName(name));
        view->observeValueForKeyPath("frameTemplate", old);
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ZOVFrameView> view;
    std::shared_ptr<ZOVFrameConfiguration> configuration;
};

TEST_F(FrameViewTest, MatColoursComeFromThePaletteAndAnUnknownKeyShowsBlack) {
    const struct {
        const char* key;
        QColor mat;
    } cases[] = {
        {"Blue", QColor(0, 0, 255)}, {"White", QColor(255, 255, 255)}, {"NoSuchColour", QColor(0, 0, 0)}};
    for (const auto& c : cases) {
        configuration->setMatColor(c.key);
        view->observeValueForKeyPath("matColor");
        advance(0.5);
        const auto [mat, photo] = matAndPhoto();
        EXPECT_NEAR(mat.red(), c.mat.red(), 8) << c.key;
        EXPECT_NEAR(mat.green(), c.mat.green(), 8) << c.key;
        EXPECT_NEAR(mat.blue(), c.mat.blue(), 8) << c.key;
        EXPECT_NEAR(photo.red(), 200, 8) << c.key;
        EXPECT_NEAR(photo.blue(), 60, 8) << c.key;
    }
}

TEST_F(FrameViewTest, AThickerFrameZoomsInAThinnerOneZoomsOutAndAnEqualOneCrossFades) {
    // The shipped frames that leave the photo smallest (thick) and largest (thin), each with its own mat.
    std::string thick, thin;
    double thickWidth = 1e9, thinWidth = 0;
    for (const auto& frame : ZOVFrameTemplatesManager::sharedManager().allTemplates()) {
        ZOVFrameConfiguration trial = *configuration;
        trial.setFrameTemplate(nullptr);
        trial.setFrameTemplate(frame);  // another template object brings its own mat
        FrameDrawingMetrics m;
        trial.calculateFrameDrawingMetrics(m, view->photo().size(), view->bounds().size);
        if (m.photoSize.width < thickWidth) thickWidth = m.photoSize.width, thick = frame->name();
        if (m.photoSize.width > thinWidth) thinWidth = m.photoSize.width, thin = frame->name();
    }
    ASSERT_LT(thickWidth, thinWidth);
    const double ratio = thickWidth / thinWidth;
    changeTemplate(thin);
    advance(0.6);

    changeTemplate(thick);  // the photo shrinks: the new look fades in over a zoom down
    ASSERT_EQ(view->subviews().size(), 1u);
    EXPECT_EQ(view->transform(), base::AffineTransform::scale(ratio, ratio));
    advance(0.6);
    EXPECT_TRUE(view->subviews().empty());
    EXPECT_EQ(view->transform(), base::AffineTransform::identity());

    changeTemplate(thin);  // the photo grows: the old look, enlarged, fades out as the view returns to size
    ASSERT_EQ(view->subviews().size(), 1u);
    EXPECT_EQ(view->subviews().front()->transform(), base::AffineTransform::scale(1 / ratio, 1 / ratio));
    EXPECT_NE(view->presentationTransform(), base::AffineTransform::identity());
    advance(0.6);
    EXPECT_TRUE(view->subviews().empty());
    EXPECT_EQ(view->presentationTransform(), base::AffineTransform::identity());

    changeTemplate(thin);  // the same size: a cross-fade, nothing laid over the view
    EXPECT_TRUE(view->subviews().empty());
    EXPECT_EQ(view->transform(), base::AffineTransform::identity());
    advance(0.6);
    EXPECT_NEAR(matAndPhoto().second.red(), 200, 8);
}

}  // namespace
