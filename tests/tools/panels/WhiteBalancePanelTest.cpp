// The white balance panel: the slider maps, relative and absolute writing, presets and their
// highlighting, the custom preset (a malformed stored value is ignored), keys and the loupe.
#include <gtest/gtest.h>

#include "PanelTestSupport.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextLayout.h"
#include "support/ShownControls.h"
#include "support/WindowGestures.h"
#include "support/WindowResize.h"
#include "tools/ui/ZOVSlider.h"
#include "tools/ui/ZOVWhiteBalanceViewController.h"

namespace {

using paneltest::changedPaths;
using paneltest::PanelTest;

class WhiteBalancePanelTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        defaults = std::make_unique<base::UserDefaults>((home.path() / "defaults.plist").string());
    }
    std::shared_ptr<ZOVWhiteBalanceViewController> showPanel(bool absolute) {
        auto panel = std::make_shared<ZOVWhiteBalanceViewController>(defaults.get());
        panel->setAbsoluteMode(absolute);
        return show(panel);
    }
    void dragSlider(const ZOVSlider& slider, double value) { testsupport::dragSlider(*window, slider, value); }
    // A preset the row has scrolled out of view is scrolled into it first.
    void press(const std::shared_ptr<ui::Button>& button) {
        advance(1);
        if (auto row = std::dynamic_pointer_cast<ui::ScrollView>(button->superview()))
            row->scrollRectToVisible(button->frame(), false);
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, button));
    }
    // A RAW photo shot at `kelvin` and `tint`: the as-shot values are the absolute parameters' defaults.
    void asShot(double kelvin, double tint) { manager->config().setAsShotWhiteBalanceTemperature(kelvin, tint); }

    testsupport::TempDir home;
    std::unique_ptr<base::UserDefaults> defaults;
};

TEST_F(WhiteBalancePanelTest, SliderMapsSpanTwentyFiveHundredToTwentyThousandKelvin) {
    struct Case {
        double slider, kelvin;
    } cases[] = {{0.5, 12495}, {-0.5, 3745}, {0, 4990}, {1, 20000}, {-1, 2500}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(ZOVWhiteBalanceViewController::absoluteTemperatureFromSliderValue(c.slider), c.kelvin);
        EXPECT_DOUBLE_EQ(ZOVWhiteBalanceViewController::absoluteTemperatureToSliderValue(c.kelvin), c.slider);
    }
    EXPECT_DOUBLE_EQ(ZOVWhiteBalanceViewController::absoluteTintFromSliderValue(1), 150);
    EXPECT_DOUBLE_EQ(ZOVWhiteBalanceViewController::absoluteTintToSliderValue(-75), -0.5);
}

TEST_F(WhiteBalancePanelTest, RelativeModeWritesShiftsAndHidesThePresets) {
    auto panel = showPanel(false);
    EXPECT_TRUE(panel->presetsView()->isHidden());
    for (auto [slider, path] : {std::pair{panel->temperatureSlider(), "Tune.WhiteBalance.Temperature"},
                                std::pair{panel->tintSlider(), "Tune.WhiteBalance.Tint"}}) {
        const FilterSettings before = settings();
        dragSlider(*slider, -0.4);
        EXPECT_EQ(changedPaths(before, settings()), std::vector<std::string>{path});
        EXPECT_NEAR(valueAt(path), -0.4, 0.02);
    }
}

TEST_F(WhiteBalancePanelTest, AbsoluteModeWritesKelvinAndTint) {
    asShot(5200, 0);
    auto panel = showPanel(true);
    EXPECT_FALSE(panel->presetsView()->isHidden());
    const FilterSettings before = settings();
    dragSlider(*panel->temperatureSlider(), 0.5);
    EXPECT_EQ(changedPaths(before, settings()), std::vector<std::string>{"Tune.WhiteBalance.AbsoluteTemperature"});
    EXPECT_DOUBLE_EQ(valueAt("Tune.WhiteBalance.AbsoluteTemperature"),
                     ZOVWhiteBalanceViewController::absoluteTemperatureFromSliderValue(panel->temperatureSlider()->value()));
    dragSlider(*panel->tintSlider(), 1);
    EXPECT_DOUBLE_EQ(valueAt("Tune.WhiteBalance.AbsoluteTint"), 150);
}

TEST_F(WhiteBalancePanelTest, PresetsSetTheirValuesAndHighlightEveryMatch) {
    asShot(5200, 0);
    auto panel = showPanel(true);
    const auto& buttons = panel->presetButtons();
    // As shot at 5200 K, tint 0: As Shot and Daylight both match.
    EXPECT_TRUE(buttons[0]->isSelected());
    EXPECT_TRUE(buttons[1]->isSelected());
    EXPECT_FALSE(buttons[2]->isSelected());
    press(buttons[5]);
    EXPECT_EQ(valueAt("Tune.WhiteBalance.AbsoluteTemperature"), 4000);
    EXPECT_EQ(valueAt("Tune.WhiteBalance.AbsoluteTint"), 21);
    EXPECT_EQ(editor->messages.back(), "Fluorescent");
    panel->updatePresetButtons();
    EXPECT_TRUE(buttons[5]->isSelected());
    EXPECT_FALSE(buttons[1]->isSelected());
    dragSlider(*panel->temperatureSlider(), 0.3);
    EXPECT_FALSE(buttons[5]->isSelected());
    press(buttons[0]);
    EXPECT_EQ(valueAt("Tune.WhiteBalance.AbsoluteTemperature"), 5200);
    EXPECT_EQ(editor->messages.back(), "As Shot");
}

TEST_F(WhiteBalancePanelTest, CustomPresetIsStoredByALongPress) {
    asShot(5200, 0);
    auto panel = showPanel(true);
    press(panel->presetButtons()[6]);
    ASSERT_TRUE(root->presentedViewController());  // "Custom White Balance": set it first
    auto alert = std::dynamic_pointer_cast<ui::AlertController>(root->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Custom White Balance");
    root->dismissViewController(false);
    advance(1);
    setValueAt("Tune.WhiteBalance.AbsoluteTemperature", 6100);
    setValueAt("Tune.WhiteBalance.AbsoluteTint", -12);
    panel->createCustomPreset();
    EXPECT_EQ(editor->messages.back(), "Custom preset set");
    EXPECT_EQ(panel->presetButtons()[6]->tintColor(), ui::Color::white());
    const base::Value stored = defaults->value(ZOVWhiteBalanceViewController::kCustomPresetKey);
    ASSERT_TRUE(stored.arrayValue());
    EXPECT_EQ((*stored.arrayValue())[0].toDouble(), 6100);
    auto again = std::make_shared<ZOVWhiteBalanceViewController>(defaults.get());
    EXPECT_EQ(again->whiteBalancePresets()[6], (std::array<double, 2>{6100, -12}));
}

TEST_F(WhiteBalancePanelTest, MalformedStoredCustomPresetsAreIgnored) {
    const base::Value malformed[] = {
        base::Value("6000"),
        base::Value(base::Array{base::Value(6000.0)}),
        base::Value(base::Array{base::Value("6000"), base::Value(0.0)}),
        base::Value(base::Array{base::Value(6000.0), base::Value(0.0), base::Value(1.0)}),
        base::Value(base::Array{base::Value(std::nan("")), base::Value(0.0)}),
        base::Value(base::Array{base::Value(1e9), base::Value(0.0)}),
    };
    for (const base::Value& value : malformed) {
        defaults->setValue(ZOVWhiteBalanceViewController::kCustomPresetKey, value);
        ZOVWhiteBalanceViewController panel(defaults.get());
        EXPECT_FALSE(panel.customPresetIsSet());
        EXPECT_EQ(panel.whiteBalancePresets()[6], (std::array<double, 2>{0, 0}));
    }
    defaults->setValue(ZOVWhiteBalanceViewController::kCustomPresetKey,
                       base::Value(base::Array{base::Value(std::int64_t(7000)), base::Value(std::int64_t(5))}));
    EXPECT_TRUE(ZOVWhiteBalanceViewController(defaults.get()).customPresetIsSet());
}

TEST_F(WhiteBalancePanelTest, KeysStepTemperatureAndTint) {
    auto panel = showPanel(false);
    for (const auto& command : panel->keyCommands())
        if (command.matches(ui::KeyInput::RightArrow, ui::KeyModifier::Shift)) command.action();
    EXPECT_NEAR(valueAt("Tune.WhiteBalance.Tint"), 0.05, 1e-6);
    EXPECT_EQ(valueAt("Tune.WhiteBalance.Temperature"), 0);
}

TEST_F(WhiteBalancePanelTest, LoupeOpensAtTheImageCentreAndStopsAtItsEdges) {
    auto panel = showPanel(false);
    imageView->setZoomScale(2);
    panel->eyeDropperAction();
    auto loupe = panel->loupeView();
    ASSERT_TRUE(loupe);
    EXPECT_EQ(imageView->zoomAnimations, 1);
    EXPECT_FALSE(imageView->enablePanAndZoom());
    EXPECT_EQ(loupe->center(), centerOf(*imageView));
    panel->moveLoupeTo({-500, 5000});
    EXPECT_EQ(panel->loupePosition(), base::Point(0, imageView->frame().maxY()));
    // Any slider change takes the loupe away (once the loupe has moved off the slider: a finger lands on
    // what is on screen).
    advance(0.4);
    dragSlider(*panel->temperatureSlider(), 0.2);
    advance(0.4);
    EXPECT_FALSE(panel->loupeView());
    EXPECT_TRUE(imageView->enablePanAndZoom());
}

}  // namespace

namespace {

// The panel as wide as the editor's bottom bar leaves it in a window `windowWidth` wide (the bar's
// three buttons on the left and one on the right: 184 points), along the window's bottom.
constexpr double kBarButtonsWidth = 184;
void fitToBottomBar(ZOVWhiteBalanceViewController& panel, ui::Window& window) {
    auto view = panel.view();
    const base::Rect bounds = window.bounds();
    view->setFrame({0, bounds.maxY() - view->frame().height(), bounds.width() - kBarButtonsWidth,
                    view->frame().height()});
    window.layoutIfNeeded();
}

// Every preset's name is drawn whole at the window sizes the application takes (the phone's and the
// pad's screen, upright and on its side, and the desktop's window sizes), in the panel as wide as the
// editor's bottom bar leaves it: the text its title label lays out in its frame, with the font it draws
// with, is the whole name at the names' own size (no smaller than the editor's other small labels), and
// the names stand apart by the buttons' margins, not run together.
TEST_F(WhiteBalancePanelTest, EveryPresetNameIsDrawnWholeAtEverySupportedWindowSize) {
    auto panel = showPanel(true);
    const std::vector<std::string> names = ZOVWhiteBalanceViewController::presetNames();
    const base::Size phone = ui::Screen::kPhoneSize, pad = ui::Screen::kPadSize;
    for (double windowWidth :
         {phone.width, phone.height, pad.width, pad.height, 250.0, 300.0, 390.0, 844.0, 1200.0}) {
        double lastTextEnd = -1e9;
        SCOPED_TRACE(windowWidth);
        const double width = windowWidth - kBarButtonsWidth;
        auto view = panel->view();
        view->setFrame({0, view->frame().minY(), width, view->frame().height()});
        window->layoutIfNeeded();
        ASSERT_EQ(panel->presetButtons().size(), names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(names[i]);
            const auto& button = panel->presetButtons()[i];
            button->layoutIfNeeded();
            const auto label = button->titleLabel();
            ASSERT_FALSE(label->isHidden());
            const base::Rect frame = label->frame();
            ASSERT_GT(frame.width(), 0);
            const ui::Font font = label->fontForDrawing(frame.width());
            EXPECT_GE(font.pointSize(), 11);
            const ui::TextLayoutResult drawn =
                ui::layoutText(label->text(), font, frame.width(), 1, label->lineBreakMode());
            std::string text;
            for (const ui::TextLine& line : drawn.lines) text += line.text.toStdString();
            EXPECT_EQ(text, names[i]);
            // The label stands inside its button, which stands inside the preset row.
            EXPECT_TRUE(button->bounds().insetBy(-0.5, -0.5).contains(frame));
            // Its drawn name (centred in the label) starts a margin's worth after the one before ends.
            const double textWidth = drawn.lines.empty() ? 0 : drawn.lines.front().rect.width();
            const double middle = button->convertRectToView(frame, panel->view().get()).midX();
            EXPECT_GE(middle - textWidth / 2 - lastTextEnd,
                      2 * ZOVWhiteBalanceViewController::kPresetMargin - 0.5);
            lastTextEnd = middle + textWidth / 2;
        }
    }
}

}  // namespace

namespace {

// In a narrow window the preset row shows a few names at a time: a finger drags the row until each
// preset stands whole in view, and a tap where it is drawn applies it.
TEST_F(WhiteBalancePanelTest, ThePresetRowScrollsToEveryPresetInANarrowWindow) {
    asShot(5200, 0);
    auto panel = showPanel(true);
    const std::vector<std::string> names = ZOVWhiteBalanceViewController::presetNames();
    for (double windowWidth : {300.0, 390.0}) {
        SCOPED_TRACE(windowWidth);
        auto view = panel->view();
        view->setFrame({0, view->frame().minY(), windowWidth - kBarButtonsWidth, view->frame().height()});
        window->layoutIfNeeded();
        auto row = panel->presetsView();
        ASSERT_GT(row->contentSize().width, row->bounds().width());
        for (std::size_t i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(names[i]);
            const auto& button = panel->presetButtons()[i];
            const base::Rect shown = row->convertRectToView(row->bounds(), nullptr);
            const double away = button->convertRectToView(button->bounds(), nullptr).midX() - shown.midX();
            if (std::abs(away) > 1) {
                // The finger takes the row by its middle and moves it the way to the button, a step at
                // a time (no fling past it), and lifts; the row settles.
                const base::Point from{shown.midX() + (away > 0 ? 10 : -10), shown.midY()};
                window->drag(from, {from.x - away, from.y}, 40);
                advance(2);
            }
            const base::Rect now = button->convertRectToView(button->bounds(), nullptr);
            EXPECT_TRUE(shown.insetBy(-1, -1).contains(now))
                << "the row shows " << shown.minX() << ".." << shown.maxX() << ", the button stands at "
                << now.minX() << ".." << now.maxX();
            if (int(i) == ZOVWhiteBalanceViewController::kCustomPresetIndex) {
                ASSERT_TRUE(testsupport::tapWhereDrawn(*window, button));
                EXPECT_TRUE(root->presentedViewController());  // not set yet: how to set it
                root->dismissViewController(false);
                advance(1);
                continue;
            }
            const std::size_t before = editor->messages.size();
            ASSERT_TRUE(testsupport::tapWhereDrawn(*window, button));
            ASSERT_EQ(editor->messages.size(), before + 1);
            EXPECT_EQ(editor->messages.back(), names[i]);
            advance(1);
        }
        // Back to the start for the next width.
        row->setContentOffset({0, 0}, false);
    }
}

// Both sliders show their track and thumb, and a finger drags them, in the panel of the editor's bottom
// bar at each window size (the slider as long as the panel lets it be, its caption over it when the
// panel is too narrow to stand them side by side).
TEST_F(WhiteBalancePanelTest, EverySliderIsDrawnAndDraggableAtEverySupportedWindowSize) {
    auto panel = showPanel(false);
    for (const base::Size size : {testsupport::kNarrowWindow, testsupport::kPortraitWindow,
                                  testsupport::kLandscapeWindow, testsupport::kLargeWindow}) {
        SCOPED_TRACE(testsupport::sizeName(size));
        ui::resizeFromDesktop(*window, size);
        fitToBottomBar(*panel, *window);
        const base::Rect panelRect = panel->view()->convertRectToView(panel->view()->bounds(), nullptr);
        for (auto [slider, path] : {std::pair{panel->temperatureSlider(), "Tune.WhiteBalance.Temperature"},
                                    std::pair{panel->tintSlider(), "Tune.WhiteBalance.Tint"}}) {
            SCOPED_TRACE(path);
            const base::Rect rect = slider->convertRectToView(slider->bounds(), nullptr);
            EXPECT_TRUE(panelRect.insetBy(-0.5, -0.5).contains(rect));
            const double from = slider->xForValue(-1), to = slider->xForValue(1);
            ASSERT_GE(to - from, 60) << "the track runs " << from << ".." << to;
            // The track's pixels: along its line, the picture differs from one without the slider.
            auto picture = [&] {
                return window->render().orientedPixels().convertToFormat(QImage::Format_RGBA8888);
            };
            const QImage shown = picture();
            slider->setHidden(true);
            const QImage without = picture();
            slider->setHidden(false);
            const base::Point left = slider->convertPointToView({from, slider->bounds().midY()}, nullptr);
            const base::Rect line{left.x, left.y - 1, to - from, 2};
            EXPECT_GE(testsupport::differingPixels(shown, without, line, window->bounds().width()),
                      int(0.8 * (to - from)));
            // A finger drags the thumb; the value follows it and is written.
            for (double value : {0.6, -0.3}) {
                dragSlider(*slider, value);
                EXPECT_NEAR(slider->value(), value, 0.05);
                EXPECT_NEAR(valueAt(path), value, 0.05);
                advance(1);
            }
        }
        // The captions stand clear of the sliders' tracks.
        for (auto [caption, slider] : {std::pair{panel->temperatureLabel(), panel->temperatureSlider()},
                                       std::pair{panel->tintLabel(), panel->tintSlider()}}) {
            const base::Rect text = caption->convertRectToView(caption->bounds(), nullptr);
            const base::Rect track =
                slider->convertRectToView(base::Rect{slider->xForValue(-1), slider->bounds().midY() - 2,
                                                     slider->xForValue(1) - slider->xForValue(-1), 4},
                                          nullptr);
            EXPECT_FALSE(text.intersects(track)) << caption->text();
        }
    }
}

}  // namespace
