// The viewer's bar buttons double clicked as a desktop user does: Edit opens the editor and the second
// click presses nothing the editor brings to that place; the editor's Cancel closes the editor and the
// second click leaves the viewer's Back beneath unpressed; Share shows its sheet and the second click does
// not take it down again.
#include "ViewerFixture.h"

#include "platform/ui/ActivityViewController.h"
#include "platform/ui/Button.h"
#include "support/DoubleClicks.h"
#include "support/ShownControls.h"

namespace viewertest {
namespace {

class ViewerDoubleClickTest : public ViewerTest {
protected:
    void doubleClick(const std::shared_ptr<ui::View>& control) {
        ASSERT_TRUE(testsupport::doubleClickWhereDrawn(*window, control, [&](double seconds) {
            clock.advance(seconds);
            base::RunLoop::drain();
            window->layoutIfNeeded();
        }));
    }
    // A button of the editor's screen over the whole of `place` (window coordinates), counting its presses.
    std::shared_ptr<ui::Button> editorButton(base::Rect place, int& presses, std::function<void()> action = {}) {
        auto button = ui::Button::create();
        button->setTitle("Effects");
        button->setFrame(place);
        button->addTarget(
            [&presses, action] {
                ++presses;
                if (action) action();
            },
            ui::ControlEvent::TouchUpInside);
        editor->screen->view()->addSubview(button);
        return button;
    }
};

TEST_F(ViewerDoubleClickTest, EditOpensTheEditorAndItsButtonAtThatPlaceTakesNoSecondClick) {
    std::string photo = addPhoto(Qt::red, 1000);
    openViewer(photo);
    settleFor(0.5);
    const base::Rect edit = viewer->editButton()->convertRectToView(viewer->editButton()->bounds(), nullptr);
    int effects = 0;
    ZOVAssetPageViewController::setEditorFactory(
        [&](const std::shared_ptr<ZOVAssetPageViewController>&, const std::shared_ptr<ZOVAsset>& asset) {
            editor = std::make_shared<FakeEditor>(asset);
            editorButton(edit.insetBy(-30, -30), effects);
            return editor;
        });
    doubleClick(viewer->editButton());
    settleFor(1);
    ASSERT_TRUE(editor);
    EXPECT_EQ(navigation->presentedViewController(), editor->screen);
    EXPECT_EQ(effects, 0) << "the second click pressed the editor's button under it";
    // The editor's button answers the user's own click.
    settleFor(0.5);
    window->tap(edit.center());
    EXPECT_EQ(effects, 1);
}

TEST_F(ViewerDoubleClickTest, TheEditorsCancelClosesTheEditorOnlyAndTheViewerStays) {
    std::string photo = addPhoto(Qt::red, 1000);
    openViewer(photo);
    settleFor(0.5);
    window->tap(testsupport::middleOf(viewer->editButton()));
    settleFor(1);
    ASSERT_TRUE(editor);
    ASSERT_EQ(navigation->presentedViewController(), editor->screen);
    // The editor's Cancel, over the viewer's Back.
    auto back = navigation->navigationBar()->backButton();
    ASSERT_TRUE(back);
    const base::Rect place = back->convertRectToView(back->bounds(), nullptr);
    int cancels = 0;
    auto cancel = editorButton(place, cancels, [&] { viewer->editViewControllerShouldExit(); });
    doubleClick(cancel);
    settleFor(1);
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(navigation->presentedViewController());
    EXPECT_EQ(navigation->topViewController(), viewer) << "the second click went back from the viewer";
    EXPECT_EQ(navigation->viewControllers().size(), 2u);
}

TEST_F(ViewerDoubleClickTest, ShareShowsItsSheetAndTheSecondClickLeavesItUp) {
    std::string photo = addPhoto(Qt::red, 1000);
    openViewer(photo);
    settleFor(0.5);
    auto share = viewer->shareButton()->view();
    doubleClick(share);
    settleFor(1);
    auto sheet = std::dynamic_pointer_cast<ui::ActivityViewController>(navigation->presentedViewController());
    ASSERT_TRUE(sheet) << "no sheet after a double click on Share";
    EXPECT_TRUE(sheet->view()->window());
    sheet->cancel();
    settleFor(0.5);
}

}  // namespace
}  // namespace viewertest
