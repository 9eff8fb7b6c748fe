// The stills the editor's screens show of the edited photo (the Geometry tool's opening and its Apply, the
// Text tool) are rendered on a worker: the main queue goes on answering while the render is held, the
// picture in hand stands in meanwhile, and the render takes its place when it comes. A RAW is never
// developed on the main thread for them, and the photo's area is never left blank on the way.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EditorTestSupport.h"
#include "editor/core/ModePickerMode.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ProgressWork.h"
#include "support/HeldStep.h"
#include "support/ShownControls.h"
#include "support/WindowGestures.h"
#include "tools/ui/ZOVEditModalViewController.h"
#include "tools/ui/overlays/GeometryViewController.h"

namespace {

using editortest::EditorTest;

class EditorStillsTest : public EditorTest {
protected:
    // Runs the main queue (the fake clock stands still, so that the still's animation does not end
    // meanwhile) until the condition holds.
    bool runUntil(const std::function<bool()>& condition) {
        return base::RunLoop::runUntil(condition, testsupport::kWaitSeconds);
    }
    // A RAW (a DNG) or a red JPEG of that size, added to the library and presented once loaded.
    void presentPhoto(const std::string& name, bool raw, int width, int height) {
        auto item = editortest::addToLibrary(raw ? editortest::writeDNG(file(name + ".dng"), width, height)
                                                 : editortest::writeJPEG(file(name + ".jpg"), width, height,
                                                                         QColor(200, 60, 40)));
        ASSERT_TRUE(item);
        editor = present(item);
        ASSERT_TRUE(waitForWorkingImage(editor));
    }
    template <typename Panel>
    std::shared_ptr<Panel> currentPanel() {
        return std::dynamic_pointer_cast<Panel>(editor->currentModeViewController());
    }
};

TEST_F(EditorStillsTest, EveryStillIsRenderedOnAWorkerWhileThePictureInHandStandsIn) {
    // A RAW larger than the screen: its develop at the scale of a still differs from the view's once the
    // photo is cropped.
    auto item = editortest::addToLibrary(editortest::writeDNG(home.path() / "still.dng", 1200, 900));
    ASSERT_TRUE(item);
    editor = present(item);
    ASSERT_TRUE(waitForWorkingImage(editor));
    ASSERT_TRUE(editor->isRawMode());
    auto manager = editor->filterManager();
    auto view = editor->glkFilteredImageView();
    const auto drawn = [&] {
        return !view->backgroundFilterRunning() && manager->hasRawDevelop(manager->rawDevelopForChain()) &&
               !view->lastRenderedImage().isNull() && view->drawnState() == view->currentState();
    };
    ASSERT_TRUE(waitFor(drawn));
    const auto main = std::this_thread::get_id();
    const std::size_t developsOnMain = manager->rawDevelopsOn(main);

    testsupport::HeldStep held;
    editor->setStillRenderGate([&](std::function<void()> proceed) { held.hold(std::move(proceed)); });
    const auto identity = [](const ui::Image& image) { return image.isNull() ? 0 : image.qimage().cacheKey(); };

    struct Road {
        const char* name;
        std::function<void()> prepare;        // before the gate is watched (no still held)
        std::function<void()> press;          // the control that asks for the still
        std::function<ui::Image()> shown;     // the still on screen (or handed over)
        std::function<bool()> answered;       // what the press shows while the render is held
        // The still has been asked for (the clock runs until then, and stands still after: the Geometry
        // tool's stills go when their animations end); none: the clock runs until the still is held.
        std::function<bool()> asked;
    };
    std::shared_ptr<ui::ImageView> still;
    const auto layoutStill = [&] { return still ? still->image() : ui::Image(); };
    const std::vector<Road> roads = {
        {"geometry opening", nullptr,
         [&] { tapModeCell(*editor->modePickerViewController(), ModePickerModes::Geometry); },
         [&] {
             if (!still) still = editor->imageViewForLayoutAnimation();
             return layoutStill();
         },
         [&] { return currentPanel<GeometryViewController>() != nullptr; },
         [&] { return currentPanel<GeometryViewController>() != nullptr; }},
        {"geometry apply",
         [&] {
             settle(1);
             auto tool = currentPanel<GeometryViewController>();
             ASSERT_TRUE(tool);
             tool->values().setCropRectangle({0.25, 0.25, 0.5, 0.5});
             still.reset();
         },
         [&] {
             auto tool = currentPanel<GeometryViewController>();
             ASSERT_TRUE(tool);
             ASSERT_TRUE(testsupport::tapWhereDrawn(*window, tool->applyButton()));
         },
         [&] {
             if (!still) still = editor->imageViewForLayoutAnimation();
             return layoutStill();
         },
         [&] { return editor->imageViewForLayoutAnimation() != nullptr; },
         [&] { return editor->imageViewForLayoutAnimation() != nullptr; }},
        {"text tool",
         [&] {
             ASSERT_TRUE(waitFor([&] { return editor->currentModeViewController() == nullptr; }));
             settle(2);  // Apply's progress HUD has gone
         },
         [&] { tapModeCell(*editor->modePickerViewController(), ModePickerModes::Text); },
         [&] {
             auto tool = editor->textOverlaysViewController();
             return tool ? tool->image() : ui::Image();
         },
         [&] { return editor->textOverlaysViewController() != nullptr; },
         [&] { return editor->textOverlaysViewController() != nullptr; }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        if (road.prepare) road.prepare();
        if (HasFatalFailure()) return;
        road.press();
        if (HasFatalFailure()) return;
        // Asked for, rendered on a worker and held there: the screen has gone on meanwhile.
        if (road.asked) {
            ASSERT_TRUE(waitFor(road.asked)) << "the press showed nothing";
        }
        const bool rendered = road.asked ? runUntil([&] { return held.holding(); })
                                         : waitFor([&] { return held.holding(); });
        ASSERT_TRUE(rendered) << "no still was rendered on a worker";
        EXPECT_TRUE(road.answered());
        const ui::Image standIn = road.shown();
        held.letGo();
        ASSERT_TRUE(runUntil([&] {
            const ui::Image now = road.shown();
            return !now.isNull() && identity(now) != identity(standIn);
        })) << "the render did not take the stand-in's place";
        EXPECT_EQ(manager->rawDevelopsOn(main), developsOnMain) << "developed on the main thread";
    }
}

// Geometry's roads with every still held on its worker and every render of the photo view held too, then
// let go in the reverse order they were asked for: at each moment the photo's area shows the photo (never
// the view's empty background) and the main queue goes on answering; a RAW is never developed on it.
TEST_F(EditorStillsTest, ThePhotoAreaIsNeverBlankWhileGeometrysStillsAreHeld) {
    enum class Step { Open, Rotate, CropDrag, Apply, Cancel };
    struct Row {
        const char* name;
        bool raw;
        std::vector<Step> steps;
        bool settleBetween;  // false: each press comes as soon as the one before has been taken
    };
    using enum Step;
    const Row rows[] = {
        {"RAW: rotate, apply", true, {Open, Rotate, Apply}, true},
        {"RAW: crop drag, apply", true, {Open, CropDrag, Apply}, true},
        {"RAW: rotate, cancel", true, {Open, Rotate, Cancel}, true},
        {"RAW: quick turns, apply", true, {Open, Rotate, Rotate, Rotate, Apply}, false},
        {"RAW: quick crop drag, turn, cancel", true, {Open, CropDrag, Rotate, Cancel}, false},
        {"JPEG: rotate, apply", false, {Open, Rotate, Apply}, true},
        {"JPEG: quick crop drag, turns, apply", false, {Open, CropDrag, Rotate, Rotate, Apply}, false},
    };
    const auto main = std::this_thread::get_id();
    int count = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string name = "geometry-" + std::to_string(count++);
        presentPhoto(name, row.raw, 1200, 900);
        ASSERT_FALSE(HasFatalFailure());
        auto manager = editor->filterManager();
        auto view = editor->glkFilteredImageView();
        const auto drawn = [&] {
            return !view->backgroundFilterRunning() && !view->lastRenderedImage().isNull() &&
                   view->drawnState() == view->currentState() &&
                   (!manager->isRawMode() || manager->hasRawDevelop(manager->rawDevelopForChain()));
        };
        ASSERT_TRUE(waitFor(drawn));
        settle(1);
        const std::size_t developsOnMain = manager->rawDevelopsOn(main);

        // Every still and every render of the view waits here until let go.
        std::vector<std::function<void()>> heldStills, heldRenders;
        editor->setStillRenderGate([&](std::function<void()> go) { heldStills.push_back(std::move(go)); });
        view->setBackgroundRenderGate([&](std::function<void()> go) { heldRenders.push_back(std::move(go)); });

        // The photo's area in the window's picture shows the photo: a good part of it is not the view's
        // background.
        const auto areaShowsThePhoto = [&](const std::string& moment) {
            const QImage shown = window->render().qimage().convertToFormat(QImage::Format_RGBA8888);
            const base::Rect area = editor->view()->convertRectToView(editor->imageViewFrameForCurrentState(), nullptr);
            const double scale = shown.width() / window->bounds().width();
            int photo = 0, all = 0;
            for (int y = int(area.minY() * scale); y < int(area.maxY() * scale); y += 4)
                for (int x = int(area.minX() * scale); x < int(area.maxX() * scale); x += 4) {
                    if (x < 0 || y < 0 || x >= shown.width() || y >= shown.height()) continue;
                    const QColor c = shown.pixelColor(x, y);
                    ++all;
                    if (std::abs(c.red() - 25) + std::abs(c.green() - 25) + std::abs(c.blue() - 25) > 45) ++photo;
                }
            EXPECT_GT(all, 0) << moment;
            EXPECT_GT(photo, all / 5) << "the photo's area is blank " << moment << " (" << photo << " of " << all
                                      << " sampled pixels show the photo)";
        };
        // Lets the held work go in the reverse order it was asked for: the latest first.
        const auto letGoAll = [&](const std::string& moment) {
            while (!heldStills.empty() || !heldRenders.empty()) {
                auto& held = !heldStills.empty() ? heldStills : heldRenders;
                auto go = std::move(held.back());
                held.pop_back();
                go();
                base::RunLoop::drain();
                areaShowsThePhoto(moment);
            }
        };
        const auto geometry = [&] {
            return std::dynamic_pointer_cast<GeometryViewController>(editor->currentModeViewController());
        };
        // Pressed as soon as the window shows it where a tap reaches it (nothing over it).
        const auto press = [&](const std::function<std::shared_ptr<ui::View>()>& control) {
            ASSERT_TRUE(waitFor([&] {
                auto shown = control();
                return shown && shown->window() &&
                       testsupport::tapReaches(*window, shown,
                                               shown->convertPointToView(shown->bounds().center(), nullptr));
            })) << "never pressable";
            ASSERT_TRUE(testsupport::tapWhereDrawn(*window, control()));
        };
        const auto tool = [&](auto member) {
            return [&, member]() -> std::shared_ptr<ui::View> {
                auto shown = geometry();
                return shown ? std::shared_ptr<ui::View>((shown.get()->*member)()) : nullptr;
            };
        };
        for (Step step : row.steps) {
            switch (step) {
            case Open:
                tapModeCell(*editor->modePickerViewController(), ModePickerModes::Geometry);
                ASSERT_TRUE(waitFor([&] { return geometry() && geometry()->isViewLoaded(); }))
                    << "the tool did not open";
                break;
            case Rotate:
                press(tool(&GeometryViewController::rotateButton));
                break;
            case CropDrag: {
                ASSERT_TRUE(waitFor([&] {
                    auto shown = geometry();
                    return shown && shown->rotateButton()->window() &&
                           !ui::ProgressHUD::HUDForView(editor->view());
                }));
                const base::Rect image = view->convertRectToView(view->imageDisplayRect(), nullptr);
                window->drag(image.origin, {image.minX() + image.width() / 4, image.minY() + image.height() / 4}, 6);
                break;
            }
            case Apply:
                press(tool(&ZOVEditModalViewController::applyButton));
                break;
            case Cancel:
                ASSERT_TRUE(geometry());
                ASSERT_TRUE(window->handleKey(ui::KeyInput::Escape, ui::KeyModifier::None));
                break;
            }
            base::RunLoop::drain();
            areaShowsThePhoto("just after a press");
            if (row.settleBetween) {
                settle(1.5);
                areaShowsThePhoto("once the press's animations are over");
            }
        }
        settle(1.5);
        areaShowsThePhoto("with every still and render held");
        letGoAll("as the held work is let go");
        editor->setStillRenderGate(nullptr);
        view->setBackgroundRenderGate(nullptr);
        view->setNeedsDisplay();
        ASSERT_TRUE(waitFor([&] {
            return drawn() && editor->currentModeViewController() == nullptr &&
                   editor->imageViewForLayoutAnimation() == nullptr;
        })) << "the still stayed over the photo once it was drawn";
        settle(1);
        areaShowsThePhoto("at the end");
        EXPECT_EQ(manager->rawDevelopsOn(main), developsOnMain) << "developed on the main thread";
        editor.reset();
        container.reset();
        window.reset();
        settle(0.5);
    }
}


// Geometry opened again after its Apply, by its item in the strip and by its key, on a RAW and on a JPEG: as
// soon as the strip takes the press (the key: once the Apply's HUD has gone), or once the view has developed
// the result. The press opens the tool (never taken by the closing one); the photo's display picture is
// developed on a worker under the HUD while the main queue turns, and the RAW is never developed on the
// main thread.
TEST_F(EditorStillsTest, GeometryReopenedAfterItsApplyOpensWithNoRawDevelopedOnTheMainThread) {
    struct Row {
        const char* name;
        bool raw;
        bool key;        // Geometry's key, else its item in the strip
        bool developedFirst;  // the press waits for the view to develop the applied photo
    };
    const Row rows[] = {
        {"RAW, the strip's item at once", true, false, false},
        {"RAW, the key at once", true, true, false},
        {"RAW, the strip's item once developed", true, false, true},
        {"RAW, the key once developed", true, true, true},
        {"JPEG, the strip's item at once", false, false, false},
        {"JPEG, the key once developed", false, true, true},
    };
    const auto main = std::this_thread::get_id();
    int count = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string name = "reopen-" + std::to_string(count++);
        // Larger than the view: the develop of the whole photo for the tool differs from the cropped one's.
        presentPhoto(name, row.raw, 2400, 1800);
        ASSERT_FALSE(HasFatalFailure());
        auto manager = editor->filterManager();
        auto view = editor->glkFilteredImageView();
        // The view's develop of the photo as it stands is in hand (a RAW's).
        const auto developed = [&] {
            return !view->backgroundFilterRunning() &&
                   (!manager->isRawMode() || manager->hasRawDevelop(manager->rawDevelopForChain()));
        };
        ASSERT_TRUE(waitFor([&] {
            return developed() && !view->lastRenderedImage().isNull() && view->drawnState() == view->currentState();
        }));
        settle(1);
        const auto geometry = [&] { return currentPanel<GeometryViewController>(); };
        tapModeCell(*editor->modePickerViewController(), ModePickerModes::Geometry);
        ASSERT_TRUE(waitFor([&] {
            return geometry() && geometry()->applyButton()->window() && !ui::ProgressHUD::HUDForView(editor->view());
        })) << "the tool did not open";
        settle(1.5);
        geometry()->values().setCropRectangle({0.25, 0.25, 0.5, 0.5});
        auto closing = geometry();
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, closing->applyButton()));

        // The first moment the press is taken: the tool's panel on its way out, the strip's item reached by a
        // tap; a key once no HUD is drawn over the editor.
        auto picker = editor->modePickerViewController();
        const auto cell = [&] { return picker->cellForMode(ModePickerModes::Geometry); };
        ASSERT_TRUE(waitFor([&] {
            auto shown = cell();
            return shown && shown->window() && !editor->currentModeViewController() &&
                   testsupport::tapReaches(*window, shown, shown->convertPointToView(shown->bounds().center(), nullptr)) &&
                   (!row.key || !ui::ProgressHUD::HUDForView(editor->view())) &&
                   (!row.developedFirst || (editor->imageViewForLayoutAnimation() == nullptr && developed()));
        })) << "the strip never came back";
        const std::size_t developsOnMain = manager->rawDevelopsOn(main);
        testsupport::HeldStep held;
        editor->setStillRenderGate([&](std::function<void()> go) { held.hold(std::move(go)); });
        if (row.key)
            ASSERT_TRUE(window->handleKey("g", ui::KeyModifier::None));
        else
            ASSERT_TRUE(testsupport::tapWhereDrawn(*window, cell()));
        ASSERT_TRUE(waitFor([&] { return geometry() && geometry() != closing; })) << "the press opened nothing";
        bool turned = false;
        base::Queue::main().async([&turned] { turned = true; });
        EXPECT_TRUE(waitFor([&] { return turned; })) << "the main queue is held";
        EXPECT_EQ(manager->rawDevelopsOn(main), developsOnMain) << "developed on the main thread";
        ASSERT_TRUE(waitFor([&] { return held.holding(); })) << "the opening's still was not rendered on a worker";
        held.letGo();
        editor->setStillRenderGate(nullptr);
        ASSERT_TRUE(waitFor([&] { return !view->isHidden() && !ui::ProgressHUD::HUDForView(editor->view()); }));
        EXPECT_EQ(manager->rawDevelopsOn(main), developsOnMain) << "developed on the main thread";
        ASSERT_TRUE(window->handleKey(ui::KeyInput::Escape, ui::KeyModifier::None));
        ASSERT_TRUE(waitFor([&] { return editor->currentModeViewController() == nullptr; }));
        settle(1);
        editor.reset();
        container.reset();
        window.reset();
        settle(0.5);
    }
}

}  // namespace
