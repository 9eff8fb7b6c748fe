// What the camera draws at its size: the output format and each readout read whole in their boxes, and
// the preview that turns with the window's shape and keeps the picture's proportions (also through a
// resize while it records).
#include <QImage>
#include <QRect>

#include <cmath>

#include "CaptureScreenFixture.h"
#include "camera/core/ZOVCaptureFilterChain.h"
#include "camera/ui/ZOVButtonMenu.h"
#include "camera/ui/ZOVFlashModeControl.h"
#include "platform/base/Localized.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "support/WindowGestures.h"
#include "support/WindowResize.h"

namespace {

class CaptureGeometryTest : public cameratest::CaptureScreenFixture {};

// Where the label's text is cut: a line wider than the label, or lines taller than it, at the type it
// is drawn in; empty when it reads whole.
std::string whereCut(const ui::Label& label) {
    const std::string text = label.text();
    double textHeight = 0;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const base::Size line = label.font().sizeOfString(text.substr(start, end - start));
        if (line.width > label.bounds().width()) return "'" + text.substr(start, end - start) + "' is cut";
        textHeight += line.height;
        start = end + 1;
    }
    return textHeight > label.bounds().height() ? text + " is cut below" : "";
}

// Each view of the top bar (its buttons, the format label, the shooting information; shown or waiting
// to be shown) lies inside the bar and the window, over no other.
::testing::AssertionResult topBarItemsApart(ZOVCaptureViewController& screen, ui::Window& window) {
    const auto& bar = screen.topPanel();
    const base::Rect barRect = bar->convertRectToView(bar->bounds(), nullptr);
    std::vector<std::pair<std::string, base::Rect>> placed;
    for (const auto& item : bar->subviews()) {
        const base::Rect rect = item->convertRectToView(item->bounds(), nullptr);
        if (rect.isEmpty()) continue;
        std::ostringstream name;
        name << testsupport::viewClassName(*item);
        if (auto label = std::dynamic_pointer_cast<ui::Label>(item)) name << " '" << label->text() << "'";
        name << " at " << rect.minX() << "," << rect.minY() << " " << rect.width() << "x" << rect.height();
        if (!barRect.insetBy(-0.5, -0.5).contains(rect) ||
            !window.bounds().insetBy(-0.5, -0.5).contains(rect))
            return ::testing::AssertionFailure() << name.str() << " leaves the top bar or the window";
        for (const auto& [other, otherRect] : placed)
            if (rect.insetBy(0.5, 0.5).intersects(otherRect))
                return ::testing::AssertionFailure() << name.str() << " runs into " << other;
        placed.emplace_back(name.str(), rect);
    }
    return ::testing::AssertionSuccess();
}

// Every line of the format label fits its width at the type it is drawn in (never "RA…").
TEST_F(CaptureGeometryTest, TheFormatLabelShowsTheWholeFormat) {
    struct Case {
        const char* name;
        std::uint64_t rawMode, format;
        double quality;
    };
    const Case cases[] = {
        {"JPG", 0, 0, 0.5}, {"RAW", 1, 0, 0.5}, {"RAW+JPG", 2, 0, 0.9}, {"RAW,HEIC", 3, 1, 0.9}, {"TIFF", 0, 3, 0.5},
    };
    openScreen();
    ASSERT_TRUE(showFrames(1));
    const auto& label = screen->outputModeLabel();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        screen->settingsModel().setImageOutputFormat(test.format);
        screen->settingsModel().setImageCompressionQuality(test.quality);
        screen->settingsModel().setRawMode(test.rawMode);
        screen->updateOutputModeLabel();
        window->layoutIfNeeded();
        const std::string text = label->text();
        ASSERT_FALSE(text.empty());
        if (test.rawMode) {
            EXPECT_EQ(text.rfind("RAW", 0), 0u) << text;
        }
        EXPECT_EQ(whereCut(*label), "");
    }
}

// The preview's turn follows the window's shape: upright in portrait, as delivered in landscape, and
// upright again once the window is portrait again; the picture drawn is of the shape the photo takes.
TEST_F(CaptureGeometryTest, ThePreviewFollowsAResizeToLandscapeAndBack) {
    openScreen();
    ASSERT_TRUE(showFrames(1));
    const base::Size portrait = window->bounds().size;
    const base::Size landscape{portrait.height, portrait.width};
    for (const base::Size size : {landscape, portrait, landscape, portrait}) {
        const bool upright = size.height > size.width;
        SCOPED_TRACE(upright ? "portrait" : "landscape");
        window->transitionToSize(size);
        window->layoutIfNeeded();
        settle(0.5);
        ASSERT_TRUE(showFrames(2));
        EXPECT_EQ(screen->preview()->drawing().previewTransform.isIdentity(), !upright)
            << "the picture is not turned with the window";
        const base::Rect shown = screen->preview()->previewRect();
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_EQ(shown.height() > shown.width(), upright) << "the picture keeps the other shape";
    }
}

// The bars and what they show lie inside the window and clear of each other: the top bar, the strip and
// the shutter, and in the top bar the readout and the crop and format indicators; the picture lies inside
// the window too, and below the top bar (clear of all it holds) where the window leaves it room there.
::testing::AssertionResult barsApartAndClearOfThePicture(ZOVCaptureViewController& screen, ui::Window& window,
                                                         bool pictureBelowTopBar) {
    auto shown = [](const std::shared_ptr<ui::View>& view) {
        return view->convertRectToView(view->bounds(), nullptr);
    };
    auto describe = [](const std::string& name, const base::Rect& rect) {
        std::ostringstream text;
        text << name << " at " << rect.minX() << "," << rect.minY() << " " << rect.width() << "x"
             << rect.height();
        return text.str();
    };
    const std::vector<std::pair<std::string, base::Rect>> parts{
        {"the top bar", shown(screen.topPanel())},
        {"the readout", shown(screen.shootingInfoView())},
        {"the crop indicator", shown(screen.cropModeButton())},
        {"the format indicator", shown(screen.outputModeLabel())},
        {"the strip", shown(screen.functionView())},
        {"the shutter", shown(screen.shutterButton())},
        {"the picture", screen.preview()->previewRect()},
    };
    const base::Rect inside = window.bounds().insetBy(-0.5, -0.5);
    for (const auto& [name, rect] : parts)
        if (rect.isEmpty() || !inside.contains(rect))
            return ::testing::AssertionFailure() << describe(name, rect) << " is not inside the window";
    // Pairs that must not meet (the top bar holds the readout and the indicators).
    const std::vector<std::pair<int, int>> apart{{0, 4}, {0, 5}, {4, 5}, {1, 2}, {1, 3}, {2, 3}};
    for (const auto& [a, b] : apart)
        if (parts[a].second.insetBy(0.5, 0.5).intersects(parts[b].second))
            return ::testing::AssertionFailure() << describe(parts[a].first, parts[a].second) << " runs into "
                                                 << describe(parts[b].first, parts[b].second);
    if (pictureBelowTopBar && parts[6].second.minY() < parts[0].second.maxY() - 0.5)
        return ::testing::AssertionFailure() << describe("the picture", parts[6].second) << " lies under "
                                             << describe("the top bar", parts[0].second);
    return ::testing::AssertionSuccess();
}

// The camera opened at each window size, and opened at another and resized into it from the desktop: it
// fills the window, every shown control lies inside it and answers where it is drawn, the bars and what
// they show lie apart (the readout and the indicators inside the top bar, read whole), and the preview is
// drawn in the shape of the photo it takes, below the top bar where a portrait window leaves it room.
TEST_F(CaptureGeometryTest, TheCameraIsLaidOutInsideEachWindowSizeOpenedAtItOrResizedIntoIt) {
    struct Size {
        base::Size size;
        bool pictureBelowTopBar;  // the picture fills a landscape window's height, under the bars
    };
    const Size sizes[] = {
        {testsupport::kNarrowWindow, true},
        {testsupport::kPortraitWindow, true},
        {testsupport::kLandscapeWindow, false},
        {testsupport::kLargeWindow, false},
    };
    const base::Size start = window->bounds().size;
    for (const Size& test : sizes) {
        for (const bool resized : {false, true}) {
            const base::Size openedAt = !resized ? test.size
                                        : test.size == testsupport::kPortraitWindow
                                            ? testsupport::kNarrowWindow
                                            : testsupport::kPortraitWindow;
            SCOPED_TRACE(testsupport::sizeName(test.size) +
                         (resized ? ", resized from " + testsupport::sizeName(openedAt) : ", opened at it"));
            ui::resizeFromDesktop(*window, openedAt);
            openScreen();
            ASSERT_TRUE(showFrames(1));
            testsupport::expectScreensFollowTheWindow(
                *window,
                [&] {
                    settle(0.5);
                    ASSERT_TRUE(showFrames(2));
                    const base::Rect shown = screen->preview()->previewRect();
                    ASSERT_FALSE(shown.isEmpty());
                    EXPECT_EQ(shown.height() > shown.width(), test.size.height > test.size.width)
                        << "the picture keeps the other shape";
                    EXPECT_TRUE(topBarItemsApart(*screen, *window));
                    EXPECT_TRUE(barsApartAndClearOfThePicture(*screen, *window, test.pictureBelowTopBar));
                    EXPECT_EQ(whereCut(*screen->outputModeLabel()), "");
                    EXPECT_EQ(whereCut(*screen->isoLabel()), "");
                    EXPECT_EQ(whereCut(*screen->shutterSpeedLabel()), "");
                },
                "camera", {test.size});
            closeScreen();
        }
    }
    ui::resizeFromDesktop(*window, start);
}

// Where a readout's text is not drawn whole in its box: a line wider than the label at the type it is
// drawn in (shrunk where the label shrinks its text), type below `smallest`, a line taller than a label
// that cuts what leaves it, or a label outside `box`; empty when it reads whole.
std::string whereNotWhole(const ui::Label& label, const ui::View& box, double smallest) {
    const std::string text = label.text();
    const ui::Font font = label.fontForDrawing(label.bounds().width());
    std::ostringstream fault;
    if (font.sizeOfString(text).width > label.bounds().width() + 0.5)
        fault << "'" << text << "' is cut: " << font.sizeOfString(text).width << " points in "
              << label.bounds().width() << " at " << font.pointSize() << " pt";
    else if (font.pointSize() < smallest - 0.01)
        fault << "'" << text << "' is drawn at " << font.pointSize() << " pt";
    else if (label.clipsToBounds() && font.lineHeight() > label.bounds().height() + 0.5)
        fault << "'" << text << "' is taller than its " << label.bounds().height() << " points";
    const base::Rect rect = label.convertRectToView(label.bounds(), nullptr);
    if (!box.convertRectToView(box.bounds(), nullptr).insetBy(-0.5, -0.5).contains(rect))
        fault << "'" << text << "' lies outside its box";
    return fault.str();
}

// Each readout of the camera reads whole in its box at each window size, the narrowest too: the chosen
// bracket in the bracketing button, the recording time (or "Saving...") beside the shutter and the
// markers' captions, in smaller type where its box is small.
TEST_F(CaptureGeometryTest, EachReadoutIsDrawnWholeInItsBoxAtEachWindowSize) {
    const base::Size start = window->bounds().size;
    for (const base::Size size : {testsupport::kNarrowWindow, testsupport::kLandscapeWindow,
                                  testsupport::kPortraitWindow, testsupport::kLargeWindow}) {
        SCOPED_TRACE(testsupport::sizeName(size));
        ui::resizeFromDesktop(*window, size);
        openScreen();
        ASSERT_TRUE(showFrames(1));
        const auto& button = screen->hdrButton();
        for (std::uint64_t mode = 1; mode <= 5; ++mode) {
            screen->setExposureBracketingMode(mode);
            window->layoutIfNeeded();
            ASSERT_FALSE(button->isHidden());
            const auto& title = button->titleLabel();
            ASSERT_FALSE(title->text().empty()) << "mode " << mode;
            EXPECT_EQ(whereNotWhole(*title, *button, 7), "") << "mode " << mode;
        }
        screen->setExposureBracketingMode(0);
        // The texts the recording time shows, the longest of each kind.
        const auto& time = screen->recordingTimeLabel();
        for (const char* text : {"00:00", "60:00", "Saving..."}) {
            time->setText(base::localized(text));
            window->layoutIfNeeded();
            EXPECT_EQ(whereNotWhole(*time, *time, 9), "");
        }
        time->setText("");
        // The captions of the focus and exposure markers.
        for (const auto& caption : {screen->poiViews().focusCaption(), screen->poiViews().exposureCaption()})
            EXPECT_EQ(whereNotWhole(*caption, *caption, 8), "");
        closeScreen();
    }
    ui::resizeFromDesktop(*window, start);
}

// Where the pixels of the window differ from `without`: the box round them, empty when none do.
QRect differingBox(const QImage& with, const QImage& without) {
    QRect box;
    for (int y = 0; y < std::min(with.height(), without.height()); ++y)
        for (int x = 0; x < std::min(with.width(), without.width()); ++x)
            if (with.pixel(x, y) != without.pixel(x, y)) box |= QRect(x, y, 1, 1);
    return box;
}

// The confirmation the HDR button shows ("HDR On", then "HDR Off") is drawn whole at each window size,
// with the adjustments strip open too: its bezel lies in the window between the top bar and the controls
// over the bottom bar, and the window's pixels change over the whole bezel when it shows.
TEST_F(CaptureGeometryTest, TheHDRConfirmationIsDrawnWholeAboveTheControlsAtEachWindowSize) {
    const base::Size start = window->bounds().size;
    for (const base::Size size : {testsupport::kPortraitWindow, testsupport::kLandscapeWindow,
                                  testsupport::kLargeWindow, testsupport::kNarrowWindow}) {
        for (const bool adjustmentsOpen : {false, true}) {
            SCOPED_TRACE(testsupport::sizeName(size) + (adjustmentsOpen ? ", adjustments open" : ""));
            ui::resizeFromDesktop(*window, size);
            openScreen();
            ASSERT_TRUE(showFrames(1));
            if (adjustmentsOpen) {
                ASSERT_TRUE(testsupport::tapWhereDrawn(*window, screen->showAdjustmentsButton()));
                ASSERT_TRUE(waitFor([&] {
                    return screen->adjustmentsPanel() && screen->adjustmentsPanel()->adjustmentsPanelVisible();
                }));
                settle(0.5);  // the strip slides in on the test's clock
            }
            for (const char* text : {"HDR On", "HDR Off"}) {
                SCOPED_TRACE(text);
                ASSERT_TRUE(testsupport::tapWhereDrawn(*window, screen->hdrButton()));
                ASSERT_TRUE(waitFor([&] {
                    const auto& hud = screen->hud();
                    return hud && hud->superview() && hud->label()->text() == base::localized(text);
                })) << "no confirmation";
                // The test's clock lets it grow in (0.3 s), short of its hiding (1 s after it came).
                settle(0.4);
                ASSERT_TRUE(screen->hud() && screen->hud()->superview() && screen->hud()->alpha() == 1 &&
                            !screen->hud()->hasAnimations());
                const auto& hud = screen->hud();
                window->layoutIfNeeded();
                const base::Rect bezel = hud->convertRectToView(hud->bezelRect(), nullptr);
                auto windowRect = [](const std::shared_ptr<ui::View>& view) {
                    return view->convertRectToView(view->bounds(), nullptr);
                };
                EXPECT_TRUE(window->bounds().contains(bezel)) << "the bezel leaves the window";
                const double topBarBottom = windowRect(screen->topPanel()).maxY();
                EXPECT_GE(bezel.minY(), topBarBottom - 0.5) << "under the top bar";
                double controlsTop = std::min({windowRect(screen->panelToggleButtonsContainerView()).minY(),
                                               windowRect(screen->functionView()).minY(),
                                               windowRect(screen->bottomPanel()).minY()});
                if (adjustmentsOpen)
                    controlsTop = std::min(
                        controlsTop, windowRect(screen->adjustmentsPanel()->adjustmentsPanelView()).minY());
                // (Where the open strip reaches up to the top bar, as at 844 x 390, no place is free of
                // controls: the bezel is then laid over the strip, drawn whole as below.)
                if (controlsTop - topBarBottom >= bezel.height()) {
                    EXPECT_LE(bezel.maxY(), controlsTop + 0.5) << "over the controls at " << controlsTop;
                }
                EXPECT_EQ(whereCut(*hud->label()), "");
                // Its pixels: the window with and without it differs over the whole bezel.
                auto picture = [&] {
                    return window->render().orientedPixels().convertToFormat(QImage::Format_RGB32);
                };
                const QImage with = picture();
                hud->setHidden(true);
                const QImage without = picture();
                hud->setHidden(false);
                const double scale = with.width() / window->bounds().width();
                const QRect drawn = differingBox(with, without);
                const QRect expected(int(std::lround(bezel.minX() * scale)), int(std::lround(bezel.minY() * scale)),
                                     int(std::lround(bezel.width() * scale)), int(std::lround(bezel.height() * scale)));
                EXPECT_LE(std::abs(drawn.top() - expected.top()), 3 * scale) << "top drawn at " << drawn.top() / scale;
                EXPECT_LE(std::abs(drawn.bottom() - expected.bottom()), 3 * scale)
                    << "bottom drawn at " << drawn.bottom() / scale << ", the bezel's at " << bezel.maxY();
                EXPECT_LE(std::abs(drawn.left() - expected.left()), 3 * scale);
                EXPECT_LE(std::abs(drawn.right() - expected.right()), 3 * scale);
            }
            closeScreen();
        }
    }
    ui::resizeFromDesktop(*window, start);
}

// At the narrowest window each control of the camera takes a press where it is drawn and does its work.
TEST_F(CaptureGeometryTest, AtTheNarrowWindowEachControlTakesAPressWhereItIsDrawn) {
    // The effects' picker is a plain screen here.
    ZOVCaptureViewController::setEffectPickerFactory([](ZOVCaptureViewController::EffectPickerRequest) {
        ZOVCaptureViewController::EffectPicker picker;
        picker.viewController = std::make_shared<ui::ViewController>();
        return picker;
    });
    struct ForgetPicker {
        ~ForgetPicker() { ZOVCaptureViewController::setEffectPickerFactory(nullptr); }
    } forgetPicker;
    ui::resizeFromDesktop(*window, testsupport::kNarrowWindow);
    openScreen();
    ASSERT_TRUE(showFrames(2));
    ASSERT_TRUE(screen->settingsModel().didApplyDefaultSettings());
    settle(0.5);  // the controls that fade in with the first picture are in
    auto panels = screen->manualPanels();
    struct Case {
        const char* name;
        std::shared_ptr<ui::View> control;
        std::function<bool()> done;  // what the press does
        std::function<void()> undo;  // puts it back for the next press
    };
    const std::uint32_t function = screen->currentCameraFunction();
    const std::int64_t position = screen->cameraPosition();
    auto presented = [&] { return navigation->presentedViewController(); };
    auto dismiss = [&] {
        navigation->dismissViewController(false);
        base::RunLoop::drain();
    };
    const Case cases[] = {
        {"flash", screen->flashModeControl(), [&] { return screen->flashModeControl()->isOpen(); },
         [&] {
             // Off again, picked in the open row.
             ASSERT_FALSE(screen->flashModeControl()->flashModeButtons().empty());
             ASSERT_TRUE(
                 testsupport::tapWhereDrawn(*window, screen->flashModeControl()->flashModeButtons().front()));
         }},
        {"crop", screen->cropModeButton(), [&] { return screen->cropModeButton()->isExpanded(); },
         [&] {
             // A tap beside the open row closes it.
             window->tap({2, window->bounds().height() / 2});
         }},
        {"format", screen->outputModeLabel(), [&] { return presented() != nullptr; }, dismiss},
        {"effects", screen->effectsButton(), [&] { return screen->effectPicker() != nullptr; },
         [&] { screen->showEffectPicker(false); }},
        {"settings", screen->optionsButton(), [&] { return presented() != nullptr; }, dismiss},
        {"exposure panel", panels->exposurePanelToggleButton(),
         [&] { return panels->exposurePanelVisible(); },
         [&] { ASSERT_TRUE(testsupport::tapWhereDrawn(*window, panels->exposurePanelToggleButton())); }},
        {"adjustments panel", screen->showAdjustmentsButton(),
         [&] { return screen->adjustmentsPanel()->adjustmentsPanelVisible(); },
         [&] { ASSERT_TRUE(testsupport::tapWhereDrawn(*window, screen->showAdjustmentsButton())); }},
        {"a function of the strip", screen->functionView()->buttons()[ZOVCameraFunctionSelfTimer],
         [&] { return screen->currentCameraFunction() == std::uint32_t(ZOVCameraFunctionSelfTimer); },
         [&] { screen->functionView()->setCurrentFunction(function); }},
        {"camera switch", screen->toggleCameraButton(), [&] { return screen->cameraPosition() != position; },
         nullptr},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, test.control));
        EXPECT_TRUE(waitFor([&] {
            settle(0.05);
            return test.done();
        })) << "the press did nothing";
        if (!test.undo) continue;
        settle(0.5);
        test.undo();
        settle(0.5);
        EXPECT_FALSE(test.done()) << "not put back for the next press";
    }
    // The shutter takes a photo.
    ASSERT_TRUE(waitFor([&] { return screen->shutterButton()->isEnabled(); }));
    ASSERT_TRUE(testsupport::tapWhereDrawn(*window, screen->shutterButton()));
    EXPECT_TRUE(waitFor([&] {
        front->pushFrame();
        back->pushFrame();
        settle(0.05);
        return screen->lastCapturedAsset() != nullptr;
    })) << "the shutter took no photo";
}

// Each button menu of the top bar and the exposure panel (the flash row, the crop menu and the
// bracketing menu), opened by a press on its button at one window size, stays open through a resize into
// another: its box is as wide as its buttons and holds them, at its button inside the window; a press
// where any of its
// buttons is drawn reaches that button and no control beside or under the row; and a press on another
// choice picks it once and closes the row.
TEST_F(CaptureGeometryTest, AnOpenMenuRowKeepsItsBoxAndTakesThePressesWhereItIsDrawnThroughAResize) {
    openScreen();
    ASSERT_TRUE(showFrames(1));
    settle(0.5);  // the controls that fade in with the first picture are in
    auto panels = screen->manualPanels();
    using Views = std::vector<std::shared_ptr<ui::View>>;
    struct Menu {
        const char* name;
        std::shared_ptr<ui::Control> control;  // what the user presses to open the row
        std::function<bool()> isOpen;
        std::function<std::shared_ptr<ui::View>()> box;  // the row's box, drawn around its buttons
        std::function<Views()> buttons;                  // the row's buttons in row order
        std::function<std::uint64_t()> value;            // the control's choice
        std::function<std::uint64_t(std::size_t)> valueOfButton;
    };
    const auto flash = screen->flashModeControl();
    const auto menuRow = [](const std::shared_ptr<ZOVButtonMenu>& menu) {
        return [menu] {
            Views row;
            if (menu->expandedButtonMenu())
                for (const auto& button : menu->expandedButtonMenu()->buttons()) row.push_back(button);
            return row;
        };
    };
    const auto menuCase = [&](const char* name, const std::shared_ptr<ZOVButtonMenu>& menu) {
        return Menu{name,
                    menu,
                    [menu] { return menu->isExpanded(); },
                    [menu] { return std::shared_ptr<ui::View>(menu->expandedButtonMenu()); },
                    menuRow(menu),
                    [menu] { return std::uint64_t(menu->selectedItemIndex()); },
                    [](std::size_t position) { return std::uint64_t(position); }};
    };
    const Menu menus[] = {
        {"flash", flash, [flash] { return flash->isOpen(); },
         [flash] { return std::shared_ptr<ui::View>(flash); },
         [flash] { return Views(flash->flashModeButtons().begin(), flash->flashModeButtons().end()); },
         [flash] { return flash->value(); },
         [flash](std::size_t position) { return std::uint64_t(flash->flashModeButtons()[position]->tag()); }},
        menuCase("crop", screen->cropModeButton()),
        menuCase("bracketing", panels->bracketingButtonMenu()),
    };
    const base::Size sizes[] = {testsupport::kLandscapeWindow, testsupport::kLargeWindow,
                                testsupport::kPortraitWindow, testsupport::kNarrowWindow};
    const base::Size start = window->bounds().size;
    for (const Menu& menu : menus) {
        int valueChanges = 0;
        menu.control->addTarget([&valueChanges] { ++valueChanges; }, ui::ControlEvent::ValueChanged);
        for (const base::Size from : sizes) {
            for (const base::Size to : sizes) {
                if (from == to) continue;
                SCOPED_TRACE(std::string(menu.name) + ", opened at " + testsupport::sizeName(from) +
                             ", resized to " + testsupport::sizeName(to));
                ui::resizeFromDesktop(*window, from);
                settle(0.5);
                // The bracketing menu is in the exposure panel.
                if (menu.control == panels->bracketingButtonMenu() && !panels->exposurePanelVisible()) {
                    ASSERT_TRUE(testsupport::tapWhereDrawn(*window, panels->exposurePanelToggleButton()));
                    settle(0.5);
                    ASSERT_TRUE(panels->exposurePanelVisible());
                }
                ASSERT_TRUE(testsupport::tapWhereDrawn(*window, menu.control));
                settle(0.5);
                ASSERT_TRUE(menu.isOpen()) << "the press did not open the row";
                ui::resizeFromDesktop(*window, to);
                window->layoutIfNeeded();
                settle(0.5);
                ASSERT_TRUE(menu.isOpen()) << "the resize closed the row";

                const auto box = menu.box();
                const Views buttons = menu.buttons();
                ASSERT_TRUE(box && !buttons.empty());
                const base::Rect boxRect = box->convertRectToView(box->bounds(), nullptr);
                base::Rect held = buttons.front()->convertRectToView(buttons.front()->bounds(), nullptr);
                for (const auto& button : buttons) {
                    const base::Rect rect = button->convertRectToView(button->bounds(), nullptr);
                    held = held.unionWith(rect);
                    EXPECT_TRUE(boxRect.insetBy(-0.5, -0.5).contains(rect))
                        << "a button lies outside the row's box";
                    EXPECT_TRUE(testsupport::tapReaches(*window, button, rect.center()))
                        << "a press on a row button at " << rect.center().x << "," << rect.center().y
                        << " goes to another control";
                }
                EXPECT_NEAR(boxRect.width(), held.width(), 0.5) << "the box is not as wide as the buttons";
                EXPECT_NEAR(boxRect.height(), held.height(), 0.5) << "the box is not as high as the buttons";
                EXPECT_TRUE(window->bounds().insetBy(-0.5, -0.5).contains(boxRect))
                    << "the row leaves the window";
                const base::Point control =
                    menu.control->convertPointToView(menu.control->bounds().center(), nullptr);
                EXPECT_TRUE(boxRect.contains(control)) << "the row is not at its button";

                // Another choice than the one marked, pressed where it is drawn.
                std::size_t pick = 0;
                while (pick + 1 < buttons.size() && menu.valueOfButton(pick) == menu.value()) ++pick;
                const std::uint64_t picked = menu.valueOfButton(pick);
                const int changesBefore = valueChanges;
                ASSERT_TRUE(testsupport::tapWhereDrawn(*window, buttons[pick]));
                settle(0.5);
                EXPECT_EQ(menu.value(), picked);
                EXPECT_EQ(valueChanges, changesBefore + 1) << "the pick is not reported once";
                EXPECT_FALSE(menu.isOpen()) << "the pick did not close the row";
            }
        }
    }
    ui::resizeFromDesktop(*window, start);
}

// The viewfinder keeps the picture's shape through a resize while the camera records, at once: the
// frame drawn for the old size, shown until the next comes (a recording on a busy machine draws one
// now and then), is fitted into the resized view rather than stretched over it; the next is drawn
// where the preview places it at the new size.
TEST_F(CaptureGeometryTest, TheViewfinderKeepsThePicturesShapeThroughAResizeWhileRecording) {
    openScreen();
    ASSERT_TRUE(showFrames(1));
    ASSERT_TRUE(startRecording());
    auto recorder = screen->captureManager()->videoRecorder();
    ASSERT_TRUE(showFrames(2));
    // The picture alone: what lies over it is put out of the way.
    for (const auto& view : screen->view()->subviews())
        if (view != screen->glkView()) view->setHidden(true);
    // The extent of the picture in the window, from its pixels (the view around it is black; the
    // scene's darkest edges, at the camera's exposure of the moment, may pass for it: a few points).
    auto pictureShown = [&] {
        const QImage shown = window->render(1).qimage();
        QRect picture;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (qGray(shown.pixel(x, y)) > 2) picture |= QRect(x, y, 1, 1);
        return picture;
    };
    auto shape = [](double width, double height) { return width / std::max(1.0, height); };
    const base::Rect before = screen->preview()->previewRect();
    ASSERT_FALSE(before.isEmpty());
    const QRect portrait = pictureShown();
    // A stretched picture is another shape by a factor of two or more.
    constexpr double kShapeSlack = 0.12, kPlaceSlack = 30;
    EXPECT_NEAR(shape(portrait.width(), portrait.height()), shape(before.width(), before.height()),
                kShapeSlack);

    for (const base::Size size : {testsupport::kLandscapeWindow, testsupport::kPortraitWindow}) {
        SCOPED_TRACE(testsupport::sizeName(size));
        const base::Rect drawn = screen->preview()->previewRect();
        ui::resizeFromDesktop(*window, size);
        window->layoutIfNeeded();
        // No frame has come since: the one drawn for the old size keeps its shape.
        const QRect resized = pictureShown();
        EXPECT_NEAR(shape(resized.width(), resized.height()), shape(drawn.width(), drawn.height()),
                    kShapeSlack)
            << "the picture is stretched to " << resized.width() << " x " << resized.height();
        EXPECT_TRUE(QRect(0, 0, int(size.width), int(size.height)).contains(resized));
        // The next frame is drawn where the preview places it at this size.
        ASSERT_TRUE(showFrames(2));
        const base::Rect placed =
            screen->glkView()->convertRectToView(screen->preview()->previewRect(), nullptr);
        const QRect next = pictureShown();
        EXPECT_NEAR(next.left(), placed.minX(), kPlaceSlack);
        EXPECT_NEAR(next.top(), placed.minY(), kPlaceSlack);
        EXPECT_NEAR(next.width(), placed.width(), kPlaceSlack);
        EXPECT_NEAR(next.height(), placed.height(), kPlaceSlack);
    }
    EXPECT_EQ(recorder->videoCaptureStatus(), ZOVVideoCaptureStatusRecording);
}

}  // namespace
