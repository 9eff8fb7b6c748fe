// The slider panels (denoise, softness, skin tune, split toning): each slider writes exactly its
// parameter, keys step by 0.05 through value-changed events, a double tap resets in a cross-fade, and
// the split-toning swatches open, switch and close the hue/saturation picker.
#include <gtest/gtest.h>

#include "PanelTestSupport.h"
#include "platform/ui/Label.h"
#include "tools/ui/ZOVColorSwatchView.h"
#include "support/WindowGestures.h"
#include "tools/ui/ZOVSlider.h"
#include "tools/ui/ZOVSliderPairPanelViewController.h"
#include "tools/ui/ZOVSplitToningViewController.h"

namespace {

using paneltest::changedPaths;
using paneltest::PanelTest;

class SliderPanelsTest : public PanelTest {
protected:
    // Drags the slider's thumb to the place of `value`.
    void dragSlider(const ZOVSlider& slider, double value) { testsupport::dragSlider(*window, slider, value); }
    // Runs the first matching command's action directly, without sending a key through the window.
    // The list is fetched anew for each press, and a missing command fails the test without
    // stopping it.
    void pressKey(const ZOVEditModalViewController& panel, const std::string& input, unsigned modifiers) {
        for (const auto& command : panel.keyCommands())
            if (command.matches(input, modifiers)) {
                command.action();
                return;
            }
        ADD_FAILURE() << "no key command " << input;
    }
    // 0 is denoise, 1 softness and any other number skin tune. The casts make show() work on the
    // common base type, so the three branches return the same pointer type.
    std::shared_ptr<ZOVSliderPairPanelViewController> showPair(int which) {
        if (which == 0) return show(std::shared_ptr<ZOVSliderPairPanelViewController>(std::make_shared<ZOVDenoiseViewController>()));
        if (which == 1) return show(std::shared_ptr<ZOVSliderPairPanelViewController>(std::make_shared<ZOVPresenceViewController>()));
        return show(std::shared_ptr<ZOVSliderPairPanelViewController>(std::make_shared<ZOVSkinTuneViewController>()));
    }
};

TEST_F(SliderPanelsTest, EachSliderWritesExactlyItsParameter) {
    const char* paths[3][2] = {{"Detail.Denoise", "Detail.DenoiseColor"},
                               {"Detail.Presence.Orton", "Detail.Presence.SoftLight"},
                               {"Detail.Skin.Smoothing", "Detail.Skin.Brightening"}};
    const char* names[3] = {"denoise", "softness", "skin tune"};
    for (int which = 0; which < 3; ++which) {
        auto panel = showPair(which);
        EXPECT_EQ(panel->modeViewType(), 2u);
        for (int i = 0; i < 2; ++i) {
            // Taken anew for each slider, so the second comparison doesn't contain the first
            // slider's change.
            const FilterSettings before = settings();
            dragSlider(*panel->sliderMap()[std::size_t(i)], 0.6);
            // Comparing with a one-entry list catches a slider that writes nothing as well as one
            // that also touches a neighbour.
            EXPECT_EQ(changedPaths(before, settings()), std::vector<std::string>{paths[which][i]}) << names[which];
            // The slider and the stored value must agree closely, while the place the drag reaches
            // is only held to within 0.02 of 0.6.
            EXPECT_NEAR(valueAt(paths[which][i]), panel->sliderMap()[std::size_t(i)]->value(), 1e-6);
            EXPECT_NEAR(valueAt(paths[which][i]), 0.6, 0.02);
        }
        // The drags must have closed each modal change they opened.
        EXPECT_FALSE(imageView->inModalParameterChange());
        // Makes room for the next panel, which show() puts at the same place. The manager stays,
        // so values set through earlier panels remain.
        panel->view()->removeFromSuperview();
        panel->removeFromParentViewController();
    }
}

TEST_F(SliderPanelsTest, ArrowKeysStepTheFirstSliderAndShiftArrowsTheSecond) {
    // The cast is valid because showPair(0) creates this type, and it is needed for the two labels
    // read at the end.
    auto panel = std::static_pointer_cast<ZOVDenoiseViewController>(showPair(0));
    for (double expected : {0.05, 0.1, 0.15, 0.2}) {
        pressKey(*panel, ui::KeyInput::RightArrow, ui::KeyModifier::None);
        EXPECT_NEAR(valueAt("Detail.Denoise"), expected, 1e-6);
    }
    // 0.02 is less than one step, so the key would lead to -0.03 and must stop at 0.
    setValueAt("Detail.DenoiseColor", 0.02);
    panel->filterConfigurationDidChange();
    pressKey(*panel, ui::KeyInput::LeftArrow, ui::KeyModifier::Shift);
    EXPECT_EQ(valueAt("Detail.DenoiseColor"), 0);
    // The comparison is exact, and the value is held at float precision: 0.2f widened to double is
    // not equal to the double 0.2. It also shows that the Shift key left the first slider alone.
    EXPECT_EQ(valueAt("Detail.Denoise"), 0.2f);

    const auto commands = panel->keyCommands();
    ASSERT_EQ(commands.size(), 4u);  // a bottom-bar panel has no Cancel or Apply keys
    // The list runs slider by slider, minus before plus, so index 0 is the first slider's step
    // down and index 3 the second's step up.
    EXPECT_EQ(commands[0].discoverabilityTitle, panel->luminanceLabel()->text() + " -");
    EXPECT_EQ(commands[3].discoverabilityTitle, panel->colorLabel()->text() + " +");
}

TEST_F(SliderPanelsTest, KeyStepsStopAtTheEndOfTheRange) {
    auto panel = showPair(2);
    // At the upper end a step would give 1.05; the value has to stay exactly 1.
    setValueAt("Detail.Skin.Smoothing", 1);
    panel->filterConfigurationDidChange();
    pressKey(*panel, ui::KeyInput::RightArrow, ui::KeyModifier::None);
    EXPECT_EQ(valueAt("Detail.Skin.Smoothing"), 1);
}

TEST_F(SliderPanelsTest, DoubleTapResetsInACrossFade) {
    auto panel = showPair(0);
    const auto& slider = panel->sliderMap()[1];
    dragSlider(*slider, 0.7);
    // Makes sure the drag really moved the value, since a reset from 0 would prove nothing.
    ASSERT_GT(valueAt("Detail.DenoiseColor"), 0.5);
    // The pause keeps the drag's touch from counting as the first half of the double tap.
    advance(1);
    // The thumb has moved with the drag, so its place is computed from the current value, in the
    // slider's coordinates, and then converted for the window.
    const base::Point thumb = slider->convertPointToView({slider->xForValue(slider->value()), slider->bounds().midY()},
                                                         window.get());
    window->tap(thumb);
    window->tap(thumb);
    // The stored value is back at once, because the recording image view runs the fade's change
    // block within the call. The slider is checked only after its own time has passed.
    EXPECT_EQ(valueAt("Detail.DenoiseColor"), 0);
    ASSERT_FALSE(imageView->fadeDurations.empty());
    EXPECT_DOUBLE_EQ(imageView->fadeDurations.back(), 0.3);
    advance(0.4);
    EXPECT_EQ(slider->value(), 0);
}

TEST_F(SliderPanelsTest, OutsideChangesMoveTheSlidersWithoutWritingTheDocument) {
    auto panel = showPair(1);
    setValueAt("Detail.Presence.SoftLight", 0.4);
    // Counted after the value was set, so that only reports caused by
    // filterConfigurationDidChange() could make a difference. Equal counts mean the sliders moved
    // without echoing the change back.
    const std::size_t reports = editor->changed.size();
    panel->filterConfigurationDidChange();
    EXPECT_NEAR(panel->sliderMap()[1]->value(), 0.4, 1e-6);
    EXPECT_EQ(editor->changed.size(), reports);
}

class SplitToningTest : public SliderPanelsTest {
protected:
    void SetUp() override {
        // The base set-up comes first, as show() needs its window, image view, manager and editor.
        SliderPanelsTest::SetUp();
        panel = show(std::make_shared<ZOVSplitToningViewController>());
    }
    void tapSwatch(const std::shared_ptr<ZOVColorSwatchView>& swatch) {
        // The second before the tap keeps two swatch taps in a row from pairing up as a double
        // tap, and the time after it lets the picker finish opening or closing.
        advance(1);
        window->tap(centerOf(*swatch));
        advance(0.4);
    }
    std::shared_ptr<ZOVSplitToningViewController> panel;
};

TEST_F(SplitToningTest, SwatchesOpenSwitchAndCloseThePicker) {
    // Values unlike the highlights' hue of 0.5, read further down, show that the picker loads the
    // pair of the tapped swatch.
    setValueAt("Tune.SplitToning.ShadowHue", 0.3);
    setValueAt("Tune.SplitToning.ShadowSat", 0.7);
    panel->filterConfigurationDidChange();
    tapSwatch(panel->shadowsSwatchView());
    ASSERT_TRUE(panel->pickerVC());
    EXPECT_TRUE(panel->adjustingShadows());
    EXPECT_DOUBLE_EQ(panel->pickerVC()->pickerView()->hue(), 0.3);
    EXPECT_DOUBLE_EQ(panel->pickerVC()->pickerView()->saturation(), 0.7);
    EXPECT_EQ(panel->shadowsSwatchView()->layer().borderColor(), ui::Color::white());
    // The picker covers the editor from the top down to the panel.
    EXPECT_DOUBLE_EQ(panel->pickerVC()->view()->frame().maxY(), panel->view()->frame().minY());

    // Tapping the other swatch moves the open picker over to it; tapping the swatch being edited,
    // as below, closes it.
    tapSwatch(panel->highlightsSwatchView());
    EXPECT_TRUE(panel->adjustingHighlights());
    EXPECT_DOUBLE_EQ(panel->pickerVC()->pickerView()->hue(), 0.5);
    EXPECT_EQ(panel->shadowsSwatchView()->layer().borderColor(), ui::Color::darkGray());

    // Held separately, because the panel gives up its picker on closing and the view must still be
    // asked whether it left the tree.
    auto pickerView = panel->pickerVC()->view();
    tapSwatch(panel->highlightsSwatchView());
    EXPECT_FALSE(panel->pickerVC());
    EXPECT_FALSE(panel->adjustingHighlights());
    EXPECT_FALSE(pickerView->superview());
}

TEST_F(SplitToningTest, APickStoresTheToneOfTheSwatchBeingEdited) {
    tapSwatch(panel->shadowsSwatchView());
    const FilterSettings before = settings();
    auto picker = panel->pickerVC()->pickerView();
    // Hue runs across the field and saturation down it, so 0.6 of the width and 0.4 of the height
    // should be stored as 0.6 and 0.4.
    const base::Rect field = picker->colorGradientImageView()->bounds();
    const base::Point point = picker->colorGradientImageView()->convertPointToView(
        {field.size.width * 0.6, field.size.height * 0.4}, window.get());
    window->tap(point);
    EXPECT_NEAR(valueAt("Tune.SplitToning.ShadowHue"), 0.6, 1e-3);
    EXPECT_NEAR(valueAt("Tune.SplitToning.ShadowSat"), 0.4, 1e-3);
    const auto changed = changedPaths(before, settings());
    EXPECT_EQ(changed, (std::vector<std::string>{"Tune.SplitToning.ShadowHue", "Tune.SplitToning.ShadowSat"}));
    // Built from the stored values and not from 0.6 and 0.4, so that the exact colour comparison
    // isn't upset by the small error of the tap.
    const ui::Color expected = ZOVColorSwatchView::colorWithHue(valueAt("Tune.SplitToning.ShadowHue"),
                                                                valueAt("Tune.SplitToning.ShadowSat"), 0.25);
    EXPECT_EQ(*panel->shadowsSwatchView()->backgroundColor(), expected);
    // One pick changes two parameters, but the last report names their group.
    EXPECT_EQ(editor->changed.back(), "SplitToning");
}

TEST_F(SplitToningTest, ATouchAboveTheStripClosesAndASingleTapOpensAgain) {
    tapSwatch(panel->highlightsSwatchView());
    ASSERT_TRUE(panel->pickerVC());
    // The open picker reaches from the top of the editor down to the panel, so this point lies on
    // it.
    window->tap({100, 100});
    advance(0.4);
    EXPECT_FALSE(panel->pickerVC());
    tapSwatch(panel->shadowsSwatchView());
    EXPECT_TRUE(panel->pickerVC());
}

TEST_F(SplitToningTest, BalanceSliderAndOutsideChangesReachEveryControl) {
    // Serves twice: as the base of the comparison and as the state that the undo below restores.
    const FilterSettings before = settings();
    dragSlider(*panel->balanceSlider(), 0.8);
    EXPECT_EQ(changedPaths(before, settings()), std::vector<std::string>{"Tune.SplitToning.Balance"});
    tapSwatch(panel->highlightsSwatchView());
    // An undo while the picker is open: everything follows the restored values.
    manager->config().applySettings(before);
    // Differs from the restored hue, so the picker can only show 0.9 if it reads the document
    // again while open.
    setValueAt("Tune.SplitToning.HiliteHue", 0.9);
    panel->filterConfigurationDidChange();
    // The restored balance is 0.5, so the slider has to come back from the 0.8 it was dragged to.
    EXPECT_NEAR(panel->balanceSlider()->value(), 0.5, 1e-6);
    EXPECT_DOUBLE_EQ(panel->pickerVC()->pickerView()->hue(), 0.9);
}

TEST_F(SplitToningTest, LeavingTheEditorClosesAnOpenPicker) {
    tapSwatch(panel->shadowsSwatchView());
    auto pickerView = panel->pickerVC()->view();
    // A null parent announces the removal. The picker's view sits in the editor and not inside the
    // panel, so it has to be closed separately.
    panel->willMoveToParentViewController(nullptr);
    advance(0.4);
    EXPECT_FALSE(panel->pickerVC());
    EXPECT_FALSE(pickerView->superview());
}

}  // namespace
