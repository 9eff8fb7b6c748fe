// Closing the frame tool gives the editor's picture back at its own scale: Apply at once (before the
// tool has zoomed the picture out of sight) and Apply after a pick (a render started at the tool's tiny
// zoom, held until after the redraw at zoom 1) both leave the photo drawn sharp at zoom 1. On a photo
// larger than the display, whose render after Apply runs in the background, the photo stays drawn
// meanwhile.
#include <gtest/gtest.h>

#include <QImage>

#include "DecorationToolTestSupport.h"
#include "decorations/core/ZOVFrameTemplatesManager.h"
#include "editmodel/ui/ZOVGLKFilteredImageView.h"
#include "editor/core/ModePickerMode.h"
#include "editor/ui/ModePickerViewController.h"
#include "platform/ui/ProgressHUD.h"
#include "support/WindowGestures.h"
#include "tools/ui/decorations/ZOVFrameViewController.h"

namespace {

int maximumDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull()) return 1000;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            worst = std::max({worst, std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                              std::abs(p.blue() - q.blue())});
        }
    return worst;
}

class FrameToolCloseTest : public decorationtest::DecorationToolTest {
protected:
    std::shared_ptr<ZOVFrameViewController> openFramesThroughTheStrip() {
        auto picker = editor->modePickerViewController();
        const auto& visible = picker->visibleModes();
        int index = -1;
        for (std::size_t i = 0; i < visible.size(); ++i)
            if (visible[i]->mode() == ModePickerModes::Frames) index = static_cast<int>(i);
        EXPECT_GE(index, 0) << "Frames is not in the strip";
        if (index < 0) return nullptr;
        picker->collectionView()->scrollToItemAtIndexPath(
            ui::IndexPath{0, index}, ui::CollectionViewScrollPosition::CenteredHorizontally, false);
        picker->collectionView()->layoutIfNeeded();
        auto cell = picker->cellForMode(ModePickerModes::Frames);
        EXPECT_TRUE(cell);
        if (!cell) return nullptr;
        window->tap(cell->convertPointToView(cell->bounds().center(), nullptr));
        // The tool comes with its picture, made on a worker under the progress HUD; it is up once the HUD
        // has gone.
        waitFor([&] {
            return editor->currentModeViewController() != nullptr &&
                   !ui::ProgressHUD::HUDForView(editor->view());
        });
        return std::dynamic_pointer_cast<ZOVFrameViewController>(editor->currentModeViewController());
    }
    void tapApplyThroughTheWindow(ZOVEditModalViewController& panel) {
        auto button = panel.applyButton();
        ASSERT_TRUE(button && button->window());
        window->tap(button->convertPointToView(button->bounds().center(), nullptr));
    }
};

TEST_F(FrameToolCloseTest, AfterFramesClosesThePictureIsDrawnAtItsOwnScale) {
    struct Case {
        const char* name;
        bool pickFirst;  // a pack and a frame picked (the tool has zoomed the picture out by then)
    };
    const Case cases[] = {{"Apply at once", false}, {"Apply after a pick", true}};
    auto view = editor->glkFilteredImageView();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto tool = openFramesThroughTheStrip();
        ASSERT_TRUE(tool);
        // Held: every background render until the tool is gone and the picture redrawn at zoom 1.
        std::vector<std::function<void()>> held;
        view->setBackgroundRenderGate([&](std::function<void()> proceed) { held.push_back(std::move(proceed)); });
        if (c.pickFirst) {
            settle(1);
            ASSERT_DOUBLE_EQ(view->zoomScale(), 0.01) << "the tool hides the picture under its preview";
            const auto& packs = ZOVFrameTemplatesManager::sharedManager().packs();
            ASSERT_FALSE(packs.empty());
            if (!tool->currentFramePack()) {
                tapItem(*tool->collectionView(), 0);
                settle(0.5);
            }
            tapItem(*tool->collectionView(), 1);
        }
        tapApplyThroughTheWindow(*tool);
        tool.reset();
        settle(2);
        ASSERT_FALSE(editor->currentModeViewController());
        EXPECT_DOUBLE_EQ(view->zoomScale(), 1.0);
        view->setBackgroundRenderGate(nullptr);
        for (auto& proceed : held) proceed();
        ASSERT_TRUE(waitFor([&] { return !view->backgroundFilterRunning(); }));
        settle(0.5);
        ASSERT_TRUE(waitFor([&] { return !view->backgroundFilterRunning(); }));
        const QImage shown = view->snapshot().qimage();
        // The picture as a draw of the view as it stands makes it.
        ASSERT_TRUE(view->display());
        const QImage sharp = view->snapshot().qimage();
        EXPECT_LE(maximumDifference(shown, sharp), 8);
        EXPECT_GT(view->drawScaleImageRect().size.width, 100) << "the photo fills the view again";
    }
}

// A photo larger than the display: after Apply its whole render runs on the view's background queue.
class FrameToolApplyOnLargePhotoTest : public FrameToolCloseTest {
protected:
    QSize photoSize() const override { return {2400, 1600}; }
};

TEST_F(FrameToolApplyOnLargePhotoTest, AfterApplyThePictureInHandStaysDrawnUntilTheRenderComes) {
    auto view = editor->glkFilteredImageView();
    auto tool = openFramesThroughTheStrip();
    ASSERT_TRUE(tool);
    // The frames the screen draws while the tool is up: the photo zoomed out under the tool's preview, a
    // part too small to see.
    ASSERT_TRUE(
        waitFor([&] { return !view->isHidden() && view->display() && !view->lastRenderedImage().isNull(); }));
    settle(1);
    ASSERT_DOUBLE_EQ(view->zoomScale(), 0.01) << "the tool hides the picture under its preview";
    if (!tool->currentFramePack()) {
        tapItem(*tool->collectionView(), 0);
        settle(0.5);
    }
    tapItem(*tool->collectionView(), 1);
    settle(0.5);
    ASSERT_TRUE(waitFor([&] { return view->display() && !view->backgroundFilterDue(); }));
    ASSERT_TRUE(tool->changesFrame());
    std::vector<std::function<void()>> held;
    view->setBackgroundRenderGate([&](std::function<void()> proceed) { held.push_back(std::move(proceed)); });
    ASSERT_TRUE(testsupport::tapWhereDrawn(*window, tool->applyButton()));
    tool.reset();
    ASSERT_TRUE(waitFor([&] {
        return !editor->currentModeViewController() && !ui::ProgressHUD::HUDForView(editor->view()) &&
               !held.empty();
    }));
    settle(1);
    // The main queue runs on while the render is held.
    bool ran = false;
    base::Queue::main().async([&] { ran = true; });
    ASSERT_TRUE(waitFor([&] { return ran; }));
    ASSERT_TRUE(view->display());
    const auto middleOfEachHalf = [&](const QImage& shot) {
        const base::Rect r = view->drawScaleImageRect();
        const int y = static_cast<int>(r.origin.y + r.size.height / 2);
        return std::pair{shot.pixelColor(static_cast<int>(r.origin.x + r.size.width / 4), y),
                         shot.pixelColor(static_cast<int>(r.origin.x + r.size.width * 3 / 4), y)};
    };
    const auto near = [](const QColor& c, int r, int g, int b) {
        return std::abs(c.red() - r) <= 12 && std::abs(c.green() - g) <= 12 && std::abs(c.blue() - b) <= 12;
    };
    {
        SCOPED_TRACE("render held");
        EXPECT_DOUBLE_EQ(view->zoomScale(), 1.0);
        EXPECT_GT(view->drawScaleImageRect().size.width, 100) << "the photo's place fills the view";
        const auto [warm, cool] = middleOfEachHalf(view->snapshot().qimage());
        EXPECT_TRUE(near(warm, 200, 120, 60)) << "drawn: " << warm.name().toStdString();
        EXPECT_TRUE(near(cool, 40, 90, 170)) << "drawn: " << cool.name().toStdString();
    }
    view->setBackgroundRenderGate(nullptr);
    for (auto& proceed : held) proceed();
    ASSERT_TRUE(
        waitFor([&] { return !view->backgroundFilterDue() && view->drawnState() == view->currentState(); }));
    {
        SCOPED_TRACE("render let go");
        const QImage shown = view->snapshot().qimage();
        ASSERT_TRUE(view->display());
        EXPECT_LE(maximumDifference(shown, view->snapshot().qimage()), 8) << "the rendered picture is drawn";
        const auto [warm, cool] = middleOfEachHalf(shown);
        EXPECT_TRUE(near(warm, 200, 120, 60)) << "drawn: " << warm.name().toStdString();
        EXPECT_TRUE(near(cool, 40, 90, 170)) << "drawn: " << cool.name().toStdString();
        const base::Rect r = view->drawScaleImageRect();
        const QColor corner =
            shown.pixelColor(static_cast<int>(r.origin.x) + 2, static_cast<int>(r.origin.y) + 2);
        EXPECT_FALSE(near(corner, 200, 120, 60))
            << "the frame covers the corner: " << corner.name().toStdString();
    }
}

}  // namespace
