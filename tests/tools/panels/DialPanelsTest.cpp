// The dial panels (Brilvane, Tone EQ, Color EQ): a drag on each dial writes exactly its parameter,
// a double tap resets it in a cross-fade, outside changes turn the dials without events, and the
// band pictures follow the tonal bands.
#include <gtest/gtest.h>

#include "PanelTestSupport.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SegmentedControl.h"
#include "support/WindowResize.h"
#include "tools/ui/BrilvaneViewController.h"
#include "tools/ui/ColorEQViewController.h"
#include "tools/ui/ToneEQViewController.h"
#include "tools/ui/ZOVDial.h"

namespace {

using paneltest::changedPaths;
using paneltest::PanelTest;

// Shows a dial panel, drags or taps its dials in the test window and compares the filter settings
// before and after. The list from changedPaths() carries most of the checks: a dial that writes a
// second parameter fails just like one that writes nothing. The colour panel also has three pages
// in a scrolling strip, so its tests choose a page first and let the slide end before they touch a
// dial. Calls of advance() move the clock past fades, slides and the dials' own swings.
class DialPanelsTest : public PanelTest {
protected:
    // Drags `dial` by `dx` points from its centre; returns the dial's value at the end.
    double dragDial(const ZOVDial& dial, double dx) {
        // Read at the moment of the drag, so a dial that has moved with its page or a new window
        // size is still hit.
        const base::Point start = centerOf(dial);
        window->drag(start, {start.x + dx, start.y}, 6);
        return dial.value();
    }
};

TEST_F(DialPanelsTest, EachBrilvaneDialWritesItsBandOnly) {
    auto panel = show(std::make_shared<BrilvaneViewController>());
    ASSERT_EQ(panel->dials().size(), 5u);
    EXPECT_EQ(panel->modeViewType(), 2u);
    for (int band = 0; band < 5; ++band) {
        // Taken anew for each dial, so that bands changed in earlier rounds do not appear among
        // the changes.
        const FilterSettings before = settings();
        // Odd bands are dragged to the left and even ones to the right, which tries both
        // directions.
        const double value = dragDial(*panel->dials()[std::size_t(band)], band % 2 ? -30 : 30);
        ASSERT_NE(value, 0) << band;
        const std::string path = "Tune.Lighting.Brilvane.Band" + std::to_string(band);
        EXPECT_EQ(changedPaths(before, settings()), std::vector<std::string>{path});
        EXPECT_NEAR(valueAt(path), value, 1e-6);
    }
    // The last entry must be false: every drag has to close the modal change it opened, or the
    // image view would stay in it.
    EXPECT_EQ(imageView->modalChanges.back(), false);
    EXPECT_FALSE(editor->changed.empty());
}

TEST_F(DialPanelsTest, DraggingTheThirdBrilvaneDialRendersAtReducedResolutionUntilLift) {
    auto panel = show(std::make_shared<BrilvaneViewController>());
    const auto& dial = *panel->dials()[2];
    const base::Point start = centerOf(dial);
    // Counted from before the touch. The expected three renders belong to the three moves, so the
    // touch down must not add one of its own.
    const int renders = imageView->renders;
    const int finger = window->touchDown(start);
    EXPECT_TRUE(imageView->inModalParameterChange());
    for (int i = 1; i <= 3; ++i) window->touchMove(finger, {start.x + 10 * i, start.y});
    EXPECT_EQ(imageView->renders - renders, 3);
    window->touchUp(finger);
    EXPECT_FALSE(imageView->inModalParameterChange());
    // The value reached by the last move has to survive the lift.
    EXPECT_NEAR(valueAt("Tune.Lighting.Brilvane.Band2"), dial.value(), 1e-6);
}

TEST_F(DialPanelsTest, DoubleTapResetsTheParameterInACrossFadeAndSwingsTheDialBack) {
    auto panel = show(std::make_shared<BrilvaneViewController>());
    auto dial = panel->dials()[1];
    dragDial(*dial, 40);
    ASSERT_NE(valueAt("Tune.Lighting.Brilvane.Band1"), 0);
    // Puts a second between the drag and the taps, so that they stand apart as separate gestures.
    advance(1);
    const base::Point center = centerOf(*dial);
    window->tap(center);
    window->tap(center);
    // The document is at 0 as soon as the second tap is done, while the dial itself needs another
    // 0.3 seconds to swing back. Code that needs the current value should therefore read the
    // parameter and not the dial.
    EXPECT_EQ(valueAt("Tune.Lighting.Brilvane.Band1"), 0);
    ASSERT_FALSE(imageView->fadeDurations.empty());
    EXPECT_DOUBLE_EQ(imageView->fadeDurations.back(), 0.3);
    advance(0.3);
    EXPECT_EQ(dial->value(), 0);
}

TEST_F(DialPanelsTest, OutsideChangesTurnTheDialsWithoutWritingTheDocument) {
    auto panel = show(std::make_shared<BrilvaneViewController>());
    setValueAt("Tune.Lighting.Brilvane.Band4", 0.6);
    // Counted after the outside write, so it measures just what the panel does in response. A
    // report here would mean that turning a dial from code counts as an edit by the user.
    const std::size_t reports = editor->changed.size();
    panel->filterConfigurationDidChange();
    advance(0.3);
    EXPECT_NEAR(panel->dials()[4]->value(), 0.6, 1e-6);
    EXPECT_EQ(editor->changed.size(), reports);
}

TEST_F(DialPanelsTest, ToneBandsRampFromDarkToLight) {
    // The bands are centred at index / (count - 1), reach 1 / (2 x count) to both sides and are
    // cut off at 0 and 1. Dial 1 of 4 has its centre at 1/3 and a reach of 0.125, which gives
    // 0.208 to 0.458. The ring takes the grey of the centre, except for the first dial, where that
    // would be black: it takes the band's end, 0.125.
    struct Case {
        int index, count;
        float start, end, ring;
    } cases[] = {{0, 4, 0, 0.125f, 0.125f},      {1, 4, 0.208333f, 0.458333f, 1.0f / 3},
                 {2, 4, 0.541667f, 0.791667f, 2.0f / 3}, {3, 4, 0.875f, 1, 1},
                 {0, 5, 0, 0.1f, 0.1f},          {2, 5, 0.4f, 0.6f, 0.5f}};
    for (const Case& c : cases) {
        const auto band = DialPanelSupport::toneBandForDial(c.index, c.count);
        EXPECT_NEAR(band.start, c.start, 1e-5) << c.index << "/" << c.count;
        EXPECT_NEAR(band.end, c.end, 1e-5) << c.index << "/" << c.count;
        EXPECT_NEAR(DialPanelSupport::ringGreyForDial(c.index, c.count), c.ring, 1e-5) << c.index << "/" << c.count;
    }
}

TEST_F(DialPanelsTest, ToneEQDialsWriteBlacksDarksLightsWhitesNeverContrast) {
    auto panel = show(std::make_shared<ToneEQViewController>());
    ASSERT_EQ(panel->dials().size(), 4u);
    // In the order of the dials from dark to light, so an exchanged pair of dials fails.
    const char* expected[] = {"Tune.Balance.Blacks", "Tune.Balance.Darks", "Tune.Balance.Lights", "Tune.Balance.Whites"};
    for (int i = 0; i < 4; ++i) {
        const FilterSettings before = settings();
        dragDial(*panel->dials()[std::size_t(i)], 25);
        EXPECT_EQ(changedPaths(before, settings()), std::vector<std::string>{expected[i]});
    }
    // Contrast belongs to the same group but has no dial here, so four drags must leave it at 0.
    EXPECT_EQ(valueAt("Tune.Balance.Contrast"), 0);
    // The first of four dials, so the grey is 1 / (2 x 4) = 0.125.
    EXPECT_EQ(panel->dials()[0]->ringColorForCurrentState(), ui::Color::white(0.125f));
}

TEST_F(DialPanelsTest, ColorEQDialsWriteTheSelectedPagesColourBand) {
    auto panel = show(std::make_shared<ColorEQViewController>());
    const char* colours[] = {"Red", "Orange", "Yellow", "Green", "Cyan", "Blue", "Violet", "Magenta"};
    // Listed in the order of the segments, which is also the order of parameters(): the same index
    // picks the segment, the dials and the path.
    const std::vector<std::shared_ptr<ZOVDial>>* pages[] = {&panel->satDials(), &panel->hueDials(), &panel->lumDials()};
    for (int mode = 0; mode < 3; ++mode) {
        panel->modeSegmentedControl()->setSelectedSegmentIndex(mode);
        panel->modeChanged();
        advance(0.5);
        // The pages lie side by side, each as wide as the visible strip, so page 2 starts at twice
        // that width.
        EXPECT_DOUBLE_EQ(panel->scrollView()->contentOffset().x, mode * panel->scrollView()->bounds().size.width);
        // Tries Red, Green and Violet, with the indices 0, 3 and 6, as samples of each page.
        for (int c = 0; c < 8; c += 3) {
            const FilterSettings before = settings();
            dragDial(*(*pages[mode])[std::size_t(c)], 20);
            const std::string path = ColorEQViewController::parameters()[std::size_t(mode)] + "." + colours[c];
            EXPECT_EQ(changedPaths(before, settings()), std::vector<std::string>{path});
        }
    }
    // The master value of each page must not move along with a single colour.
    for (const auto& path : ColorEQViewController::parameters()) EXPECT_EQ(valueAt(path + ".Master"), 0);
}

TEST_F(DialPanelsTest, ColorEQBandPicturesWrapAroundRed) {
    // Each picture covers a tenth of the hue circle. Red lies across the point where it closes, so
    // its start of 0.95 is greater than its end of 0.05; code that draws the band must not sort
    // the two.
    struct Case {
        int color;
        double from, to;
    } cases[] = {{0, 0.95, 0.05}, {2, 0.15, 0.25}, {7, 0.825, 0.925}};
    for (const Case& c : cases) {
        const auto [from, to] = ColorEQViewController::gradientHuesForColor(c.color);
        EXPECT_NEAR(from, c.from, 1e-9);
        EXPECT_NEAR(to, c.to, 1e-9);
    }
}

// The segment titles are drawn whole, selected or not, in the panel as wide as the editor's bottom bar
// leaves it (the bar's buttons take 184 points) and on the whole width: at a readable size (the
// editor's small labels') in the desktop's window from 390 points wide, and no smaller than the
// control's smallest in the phone's.
TEST_F(DialPanelsTest, ColorEQSegmentTitlesAreDrawnWhole) {
    auto panel = show(std::make_shared<ColorEQViewController>());
    auto segments = panel->modeSegmentedControl();
    const double readable = ColorEQViewController::kSmallestTitleSize;
    // The first two widths come from windows of 375 and 390 points less the 184 for the buttons.
    // Just the narrowest may shrink its titles below the readable size, from 13 points down to the
    // control's smallest scale.
    const struct {
        double width, smallest;
    } cases[] = {{191, 13 * ui::SegmentedControl::kMinimumTitleScale},
                 {206, readable},
                 {375, readable},
                 {660, readable},
                 {1016, readable}};
    for (const auto [width, smallest] : cases) {
        SCOPED_TRACE(width);
        panel->view()->setFrame({0, 0, width, ColorEQViewController::kPanelHeight});
        panel->view()->layoutIfNeeded();
        // Every title is measured under every selection, since the selected segment may use
        // another font than the rest.
        for (int selected = 0; selected < segments->numberOfSegments(); ++selected) {
            segments->setSelectedSegmentIndex(selected);
            for (int i = 0; i < segments->numberOfSegments(); ++i) {
                const std::string title = segments->titleForSegment(i);
                const ui::Font font = segments->titleFontForSegment(i);
                // The two checks work against each other: a title may shrink until it fits its
                // segment, but not below the smallest size for this width.
                EXPECT_LE(font.sizeOfString(title).width, segments->titleRectForSegment(i).width()) << title;
                EXPECT_GE(font.pointSize(), smallest) << title;
            }
        }
    }
}

// Only the selected page's dials stand in the strip (with the page it slides from while it slides in):
// the pages beside it cannot be reached, by hand or by the wheel, and must not stand there as if they
// could; a new width ends the slide with the selected page in place.
TEST_F(DialPanelsTest, ColorEQShowsTheSelectedPageOnlyOnceItHasSlidIn) {
    auto panel = show(std::make_shared<ColorEQViewController>());
    const std::vector<std::shared_ptr<ZOVDial>>* pages[] = {&panel->satDials(), &panel->hueDials(),
                                                            &panel->lumDials()};
    // Returns the pages in ascending order whichever way the strip slides, so a slide from 2 to 1
    // is also expected as {1, 2}. A page counts as shown when its eight dials are visible, and a
    // partly shown page is reported as an error.
    auto shownPages = [&] {
        std::vector<int> shown;
        for (int m = 0; m < 3; ++m) {
            int count = 0;
            for (const auto& dial : *pages[m]) count += dial->isHidden() ? 0 : 1;
            EXPECT_TRUE(count == 0 || count == 8) << "page " << m << " is partly shown";
            if (count) shown.push_back(m);
        }
        return shown;
    };
    // Taps in the middle of a segment, taking the three as equally wide: index 2 is hit at 2.5
    // thirds of the width. The touch goes through the window, so the control has to send its own
    // change event.
    auto tapSegment = [&](int index) {
        auto segments = panel->modeSegmentedControl();
        const base::Rect b = segments->bounds();
        const double third = b.width() / 3;
        window->tap(segments->convertPointToView({third * (index + 0.5), b.midY()}, nullptr));
    };
    EXPECT_EQ(shownPages(), std::vector<int>{0});
    tapSegment(2);
    ASSERT_EQ(panel->modeSegmentedControl()->selectedSegmentIndex(), 2);
    advance(0.05);
    // In the middle of the slide the start and the target are visible, while page 1, which the
    // strip passes on the way, stays hidden.
    EXPECT_EQ(shownPages(), (std::vector<int>{0, 2}));
    advance(0.5);
    EXPECT_EQ(shownPages(), std::vector<int>{2});

    tapSegment(1);
    advance(0.05);
    EXPECT_EQ(shownPages(), (std::vector<int>{1, 2}));
    // Changes the width while the slide is still running.
    panel->view()->setFrame({0, panel->view()->frame().minY(), 300, ColorEQViewController::kPanelHeight});
    panel->view()->layoutIfNeeded();
    EXPECT_EQ(shownPages(), std::vector<int>{1});
    // Page 1 starts at one strip width, measured with the new width; an offset kept from the old
    // one would leave the page out of place.
    EXPECT_DOUBLE_EQ(panel->scrollView()->contentOffset().x, panel->scrollView()->bounds().width());
    // Lets the time of the interrupted slide run out, to show that its end no longer changes which
    // page is visible.
    advance(0.5);
    EXPECT_EQ(shownPages(), std::vector<int>{1});
    // Both rectangles are taken in window coordinates, because the dials lie inside a scrolled
    // strip and their frames alone would not show where they stand.
    const base::Rect strip = panel->view()->convertRectToView(panel->view()->bounds(), nullptr);
    for (const auto& dial : panel->hueDials())
        EXPECT_TRUE(strip.contains(dial->convertRectToView(dial->bounds(), nullptr)));
}

TEST_F(DialPanelsTest, ColorEQIgnoresADialOfAnotherPage) {
    auto panel = show(std::make_shared<ColorEQViewController>());
    // The hue page is selected, the saturation dial is not on it.
    panel->modeSegmentedControl()->setSelectedSegmentIndex(1);
    // The index was set without calling modeChanged(), so the lookup has to go by the control's
    // current selection. A dial from another page gives no parameter, and callers must be ready
    // for that.
    EXPECT_FALSE(panel->parameterForDial(*panel->satDials()[1]));
    auto orange = panel->parameterForDial(*panel->hueDials()[1]);
    ASSERT_TRUE(orange);
    EXPECT_EQ(orange->name(), "Orange");
}

}  // namespace

namespace {

// At each window size, in the panel as wide as the editor's bottom bar leaves it, a finger reaches
// every page and every dial of it: each dial is drawn at a usable size inside the panel, apart from the
// others, and a drag on it writes its colour band.
TEST_F(DialPanelsTest, ColorEQEveryPageAndDialIsUsableAtEverySupportedWindowSize) {
    auto panel = show(std::make_shared<ColorEQViewController>());
    const std::vector<std::shared_ptr<ZOVDial>>* pages[] = {&panel->satDials(), &panel->hueDials(),
                                                            &panel->lumDials()};
    for (const base::Size size : {testsupport::kNarrowWindow, testsupport::kPortraitWindow,
                                  testsupport::kLandscapeWindow, testsupport::kLargeWindow}) {
        SCOPED_TRACE(testsupport::sizeName(size));
        // The same panel goes through all the sizes, so each round also checks the change from the
        // previous one.
        ui::resizeFromDesktop(*window, size);
        // Stands at the bottom of the window and leaves 184 points of its width free.
        panel->view()->setFrame({0, size.height - ColorEQViewController::kPanelHeight, size.width - 184,
                                 ColorEQViewController::kPanelHeight});
        window->layoutIfNeeded();
        const base::Rect panelRect = panel->view()->convertRectToView(panel->view()->bounds(), nullptr);
        auto segments = panel->modeSegmentedControl();
        // In this order each tap goes to a page that is not yet selected, also from one window
        // size to the next, where page 1 is followed by page 2.
        for (int page : {2, 0, 1}) {
            SCOPED_TRACE(segments->titleForSegment(page));
            window->tap(segments->convertRectToView(segments->rectForSegment(page), nullptr).center());
            // Waits until the slide is over, since the dial rectangles below are read once and
            // must be final.
            advance(0.6);
            ASSERT_EQ(segments->selectedSegmentIndex(), page);
            const auto& dials = *pages[page];
            for (std::size_t c = 0; c < dials.size(); ++c) {
                SCOPED_TRACE(c);
                const base::Rect rect = dials[c]->convertRectToView(dials[c]->bounds(), nullptr);
                EXPECT_GE(std::min(rect.width(), rect.height()), ColorEQViewController::kMinimumDialSide);
                // The negative inset widens the panel by half a point on each side, which allows
                // for rounding in the layout.
                EXPECT_TRUE(panelRect.insetBy(-0.5, -0.5).contains(rect));
                // Compares with the earlier dials alone, so each pair is tested once: 28 pairs for
                // eight dials.
                for (std::size_t other = 0; other < c; ++other)
                    EXPECT_FALSE(
                        rect.intersects(dials[other]->convertRectToView(dials[other]->bounds(), nullptr)))
                        << "overlaps dial " << other;
                // The expected path comes from the panel's own lookup, so this checks that lookup
                // and writing agree.
                auto parameter = panel->parameterForDial(*dials[c]);
                ASSERT_TRUE(parameter);
                const FilterSettings before = settings();
                // The settings are not reset between window sizes, so each dial starts from the
                // value the last size left. Its drags go the same way every time and add up to 80
                // points over four sizes; a dial that reached its limit sooner would change
                // nothing and fail.
                dragDial(*dials[c], c % 2 ? -20 : 20);
                EXPECT_EQ(changedPaths(before, settings()),
                          std::vector<std::string>{ColorEQViewController::parameters()[std::size_t(page)] +
                                                   "." + parameter->name()});
                // Keeps this drag apart from the one on the next dial.
                advance(1);
            }
        }
    }
}

}  // namespace
