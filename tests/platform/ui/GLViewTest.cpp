// ui::GLView: GL drawing into a drawable of the view's size times its scale, shown upright in the view tree,
// redrawn on request and by the clock-driven display link.
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "platform/gl/Context.h"
#include "platform/ui/GLView.h"

namespace {

// Clears to blue and marks the drawable's bottom-left 4 x 4 pixels red (GL's origin).
class MarkingGLView : public ui::GLView {
public:
    using GLView::GLView;
    int draws = 0;
    base::Rect lastRect;

protected:
    void drawInRect(const base::Rect& rect) override {
        ++draws;
        lastRect = rect;
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, 4, 4);
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
    }
};

class GLViewTest : public uitest::UiTest {
protected:
    std::shared_ptr<MarkingGLView> makeView() {
        auto view = std::make_shared<MarkingGLView>(base::Rect(10, 20, 30, 15));
        view->setContext(gl::Context::create());
        return view;
    }
};

TEST_F(GLViewTest, DrawsADrawableOfItsSizeTimesItsScaleWithGLsOriginAtTheBottomLeft) {
    auto view = makeView();
    ASSERT_TRUE(view->context());
    view->setContentScaleFactor(2);
    EXPECT_EQ(view->drawableWidth(), 60);
    EXPECT_EQ(view->drawableHeight(), 30);
    ASSERT_TRUE(view->display());
    const QImage& pixels = view->snapshot().qimage();
    ASSERT_EQ(pixels.size(), QSize(60, 30));
    EXPECT_EQ(view->snapshot().scale(), 2);
    EXPECT_EQ(pixels.pixelColor(0, 29), QColor(255, 0, 0));  // bottom-left
    EXPECT_EQ(pixels.pixelColor(0, 0), QColor(0, 0, 255));
    EXPECT_EQ(pixels.pixelColor(59, 29), QColor(0, 0, 255));
    EXPECT_EQ(view->lastRect, base::Rect(0, 0, 30, 15));
}

TEST_F(GLViewTest, ShowsItsContentInTheWindowAndRedrawsOnlyWhenAsked) {
    auto window = std::make_shared<ui::Window>(base::Rect(0, 0, 100, 100));
    auto view = makeView();
    window->addSubview(view);
    EXPECT_EQ(view->contentScaleFactor(), ui::Screen::main().nativeScale());
    QImage shot = window->render(2).qimage();
    EXPECT_EQ(view->draws, 1);
    EXPECT_EQ(shot.pixelColor(2 * 10 + 1, 2 * 35 - 2), QColor(255, 0, 0));  // the view's bottom-left corner
    EXPECT_EQ(shot.pixelColor(2 * 25, 2 * 27), QColor(0, 0, 255));
    window->render(2);
    EXPECT_EQ(view->draws, 1) << "unchanged content is not drawn again";
    view->setNeedsDisplay();
    window->render(2);
    EXPECT_EQ(view->draws, 2);
    view->setFrame(base::Rect(0, 0, 50, 50));
    window->render(2);
    EXPECT_EQ(view->draws, 3) << "a new size draws again";
}

TEST_F(GLViewTest, DisplayLinkDrawsOnTheClockWhileNotPaused) {
    auto view = makeView();
    view->setPreferredFramesPerSecond(10);
    EXPECT_TRUE(view->isPaused());
    advance(1);
    EXPECT_EQ(view->draws, 0);
    view->setPaused(false);
    advance(0.55);
    EXPECT_EQ(view->draws, 5);
    view->setPaused(true);
    advance(1);
    EXPECT_EQ(view->draws, 5);
}

TEST_F(GLViewTest, WithoutContextOrSizeNothingIsDrawn) {
    auto view = std::make_shared<MarkingGLView>(base::Rect(0, 0, 10, 10));
    EXPECT_FALSE(view->display());
    view->setContext(gl::Context::create());
    view->setFrame(base::Rect(0, 0, 0, 10));
    EXPECT_FALSE(view->display());
    EXPECT_EQ(view->draws, 0);
}

}  // namespace
