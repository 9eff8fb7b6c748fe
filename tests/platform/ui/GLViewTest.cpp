// ui::GLView: GL drawing into a drawable of the view's size times its scale, shown upright in the view tree,
// redrawn on request and by the clock-driven display link.
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "platform/gl/Context.h"
#include "platform/ui/Compositor.h"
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

// One colour, which can change.
class ColourGLView : public ui::GLView {
public:
    using GLView::GLView;
    QColor colour = QColor(0, 0, 255);
    int draws = 0;

protected:
    void drawInRect(const base::Rect&) override {
        ++draws;
        glClearColor(colour.redF(), colour.greenF(), colour.blueF(), 1);
        glClear(GL_COLOR_BUFFER_BIT);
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

// A snapshot (the editor's cross-fade) takes the drawn texture over instead of reading it back: it
// shows the old picture over the view while the view draws its next one into a new texture.
TEST_F(GLViewTest, ASnapshotTakesTheDrawnTextureOverWithoutAReadBack) {
    auto compositor = ui::Compositor::main();
    ASSERT_TRUE(compositor);
    auto window = std::make_shared<ui::Window>(base::Rect(0, 0, 100, 100));
    auto view = std::make_shared<ColourGLView>(base::Rect(10, 20, 30, 15));
    view->setContext(gl::Context::create(ui::Compositor::applicationShareGroup()));
    window->addSubview(view);
    window->layoutIfNeeded();
    const QPoint inside(2 * 25, 2 * 27);
    ASSERT_TRUE(compositor->composite(*window, 2, true));
    EXPECT_EQ(compositor->readFrame().qimage().pixelColor(inside), QColor(0, 0, 255));

    const long readBacks = ui::Compositor::readBackCount();
    auto snapshot = view->snapshotViewTakingTexture();
    ASSERT_TRUE(std::dynamic_pointer_cast<ui::GLView>(snapshot)) << "a read-back picture, not the texture";
    snapshot->setFrame({{0, 0}, view->bounds().size});
    view->addSubview(snapshot);
    view->colour = QColor(0, 255, 0);
    ASSERT_TRUE(compositor->composite(*window, 2, true));
    EXPECT_EQ(ui::Compositor::readBackCount(), readBacks);
    EXPECT_EQ(view->draws, 2);  // drawn again, into a texture of its own
    EXPECT_EQ(compositor->readFrame().qimage().pixelColor(inside), QColor(0, 0, 255));

    snapshot->removeFromSuperview();
    ASSERT_TRUE(compositor->composite(*window, 2, true));
    EXPECT_EQ(compositor->readFrame().qimage().pixelColor(inside), QColor(0, 255, 0));

    // A view never drawn had nothing on screen: its snapshot is blank, and nothing is drawn for it.
    auto fresh = std::make_shared<ColourGLView>(base::Rect(0, 0, 30, 15));
    fresh->setContext(gl::Context::create(ui::Compositor::applicationShareGroup()));
    auto blank = fresh->snapshotViewTakingTexture();
    EXPECT_FALSE(std::dynamic_pointer_cast<ui::GLView>(blank));
    EXPECT_EQ(blank->bounds().size, fresh->bounds().size);
    EXPECT_EQ(fresh->draws, 0);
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
