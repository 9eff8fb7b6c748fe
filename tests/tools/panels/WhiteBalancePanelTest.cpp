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
#include "support/WindowGestures.h"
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
    void press(const std::shared_ptr<ui::Button>& button) {
        advance(1);
        window->tap(centerOf(*button));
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

// Every preset's name is drawn whole at the window sizes the application takes (the phone's and the
// pad's screen, upright and on its side, and the desktop's window sizes), in the panel as wide as the
// editor's bottom bar leaves it (the bar's three buttons on the left and one on the right: 184 points):
// the text its title label lays out in its frame, with the font it draws with, is the whole name, and
// the names stand apart by the buttons' margins, not run together.
TEST_F(WhiteBalancePanelTest, EveryPresetNameIsDrawnWholeAtEverySupportedWindowSize) {
    auto panel = showPanel(true);
    const std::vector<std::string> names = ZOVWhiteBalanceViewController::presetNames();
    const base::Size phone = ui::Screen::kPhoneSize, pad = ui::Screen::kPadSize;
    for (double windowWidth :
         {phone.width, phone.height, pad.width, pad.height, 300.0, 390.0, 844.0, 1200.0}) {
        double lastTextEnd = -1e9;
        SCOPED_TRACE(windowWidth);
        const double width = windowWidth - 184;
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
            const ui::TextLayoutResult drawn =
                ui::layoutText(label->text(), label->fontForDrawing(frame.width()), frame.width(), 1,
                               label->lineBreakMode());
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
