// A small export screen in the application's theme (navigation bar, labels, a slider, a switch,
// buttons), with the file-format popover open and an alert over it, rendered headless. Writes
// app_ui_themed_screen.png under $PIXQUA_SNAPSHOT_DIR.
#include <cmath>
#include <string>
#include <vector>

#include "AppUiTestSupport.h"
#include "app/ui/AppearanceRegistry.h"
#include "app/ui/PopoverController.h"
#include "app/ui/ZOVUISkin.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageRenderer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"

namespace {

// Builds an export screen from themed controls, opens a popover list and then an alert over it,
// and checks frames, tints and single pixels of the rendered window. Colours are read from the
// shared skin while each view is being built, so the fixture's launch theme has to be in force
// before a screen is created. The test runs in a fixed order: root controller and layout, popover,
// first render, alert, second render. The colour checks sample the first render, where the alert
// is not yet up.
const ZOVUISkin& skin() {
    return ZOVUISkin::sharedSkin();
}

// A landscape at dusk: the photo the screen is about to export.
ui::Image landscape(base::Size size) {
    return ui::ImageRenderer(size).image([&](ui::GraphicsContext& context) {
        // At the 358 by 236 the screen asks for, the horizon falls at 236 * 0.62 = 146.32.
        const double w = size.width, h = size.height, horizon = h * 0.62;
        // Gradients fill the clip: each one is clipped to its band.
        context.saveGState();
        context.clipToRect({0, 0, w, horizon});
        context.drawLinearGradient({{0, ui::Color(0.10, 0.12, 0.30)},
                                    {0.55, ui::Color(0.72, 0.36, 0.42)},
                                    {1, ui::Color(0.98, 0.66, 0.36)}},
                                   {0, 0}, {0, horizon});
        // The glow is centred near (236, 124) with a radius of 80, so it would reach down to about
        // 204. The clip to the sky band cuts it off at the horizon, and the last stop has zero
        // alpha so that it fades into the gradient beneath without an edge.
        context.drawRadialGradient({{0, ui::Color(1, 0.95, 0.8)},
                                    {0.25, ui::Color(1, 0.88, 0.6, 0.95)},
                                    {1, ui::Color(1, 0.7, 0.4, 0)}},
                                   {w * 0.66, horizon - 22}, 80);
        context.restoreGState();
        // The sky's clip has to be gone before this one is set: clips intersect, and the two bands
        // have no area in common.
        context.saveGState();
        context.clipToRect({0, horizon, w, h - horizon});
        context.drawLinearGradient({{0, ui::Color(0.70, 0.42, 0.40)}, {1, ui::Color(0.08, 0.09, 0.18)}},
                                   {0, horizon}, {0, h});
        context.restoreGState();
        // Points are fractions: x of the width, y of the height, measured upwards from the
        // horizon. In the 358 by 236 image {0.4, 0.3} lands near (143, 76). The outline starts and
        // ends on the horizon, which gives the closed shape a flat foot.
        auto ridge = [&](std::vector<base::Point> points, const ui::Color& colour) {
            ui::BezierPath path;
            path.moveTo({0, horizon});
            for (const base::Point& point : points) path.lineTo({point.x * w, horizon - point.y * h});
            path.lineTo({w, horizon});
            path.close();
            context.setFillColor(colour);
            context.fillPath(path);
        };
        ridge({{0, 0.16},
               {0.12, 0.24},
               {0.26, 0.12},
               {0.4, 0.3},
               {0.55, 0.14},
               {0.72, 0.22},
               {0.86, 0.1},
               {1, 0.18}},
              ui::Color(0.36, 0.25, 0.38));
        // Drawn second, so the lower and darker ridge stands in front of the taller one.
        ridge({{0, 0.06}, {0.18, 0.14}, {0.33, 0.05}, {0.5, 0.11}, {0.68, 0.03}, {0.84, 0.12}, {1, 0.04}},
              ui::Color(0.17, 0.13, 0.22));
        // The sun's glitter on the water.
        context.setFillColor(ui::Color(1, 0.85, 0.6, 0.55));
        for (int i = 0; i < 6; ++i) {
            // Strips step down by 9 and narrow by 10: the first is 68 wide at 8 below the horizon,
            // the sixth 18 wide at 53 below. An eighth would have a negative width.
            double y = horizon + 8 + i * 9, half = 34 - i * 5;
            context.fillRect({w * 0.66 - half, y, half * 2, 2});
        }
    });
}

std::shared_ptr<ui::Label> makeLabel(const std::string& text, const ui::Color& colour, double size,
                                     ui::FontWeight weight = ui::FontWeight::Regular) {
    auto label = std::make_shared<ui::Label>();
    label->setText(text);
    label->setTextColor(colour);
    label->setFont(ui::Font::systemFont(size, weight));
    return label;
}

// The list of file formats shown in the popover, the current one ticked.
class FormatListController : public ui::ViewController {
public:
    static constexpr double kRowHeight = 40, kWidth = 200;
    std::vector<std::string> formats{"JPEG (Low)", "JPEG (Standard)", "JPEG (Maximum)", "PNG", "TIFF",
                                     "HEIF"};
    // Index into formats; 1 is the format named on the screen's button. loadView reads it once, so
    // a change after the view has loaded does not move the tick.
    size_t current = 1;

    void loadView() override {
        // Six rows of 40 with a margin of 4 above and below make 200 by 248. The test samples the
        // bubble's colour 2 points below the top, in that margin, where no label or separator is
        // drawn.
        auto view = std::make_shared<ui::View>(base::Rect(0, 0, kWidth, kRowHeight * formats.size() + 8));
        view->setBackgroundColor(skin().themeColor());
        for (size_t i = 0; i < formats.size(); ++i) {
            double y = 4 + i * kRowHeight;
            auto label = makeLabel(formats[i],
                                   i == current ? skin().tintColorSpecial() : skin().foregroundColorStrong(),
                                   16, i == current ? ui::FontWeight::Semibold : ui::FontWeight::Regular);
            // The text runs from 16 to 160 and the tick from 160 to 184, so they do not overlap
            // and 16 points stay free on the right.
            label->setFrame({16, y, kWidth - 56, kRowHeight});
            view->addSubview(label);
            if (i == current) {
                auto tick = makeLabel("\u2713", skin().tintColorSpecial(), 17, ui::FontWeight::Bold);
                tick->setTextAlignment(ui::TextAlignment::Right);
                tick->setFrame({kWidth - 40, y, 24, kRowHeight});
                view->addSubview(tick);
            }
            // Separators go between rows only, so six formats get five.
            if (i + 1 < formats.size()) {
                auto separator =
                    std::make_shared<ui::View>(base::Rect(16, y + kRowHeight - 0.5, kWidth - 16, 0.5));
                separator->setBackgroundColor(skin().tableSeparatorColor());
                view->addSubview(separator);
            }
        }
        setView(view);
    }
};

// The export screen: preview, size, metadata and album settings, and a bar of actions.
class ExportScreen : public ui::ViewController {
public:
    // These views are null until viewDidLoad makes them; the test reads some of them directly,
    // after it has laid the window out.
    std::shared_ptr<ui::ImageView> preview;
    std::shared_ptr<ui::View> group;
    std::shared_ptr<ui::Label> sizeLabel, sizeValue, metadataLabel, albumLabel, albumValue;
    std::shared_ptr<ui::Slider> sizeSlider;
    std::shared_ptr<ui::Switch> metadataSwitch;
    std::vector<std::shared_ptr<ui::View>> separators;
    std::shared_ptr<ui::View> actionBar;
    std::shared_ptr<ui::Button> cancelButton, formatButton, exportButton;

    void viewDidLoad() override {
        setTitle("Export");
        navigationItem()->setLeftBarButtonItem(
            ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Cancel));
        navigationItem()->setRightBarButtonItem(
            ui::BarButtonItem::withTitle("Reset", ui::BarButtonItemStyle::Plain, nullptr));
        auto root = view();
        root->setBackgroundColor(skin().backgroundColor());

        // This is the size the preview gets in a window 390 wide (390 - 32 = 358), so the image
        // fits it exactly there; at other widths aspect fill crops it.
        preview = std::make_shared<ui::ImageView>(landscape({358, 236}));
        preview->setContentMode(ui::ContentMode::ScaleAspectFill);
        preview->setClipsToBounds(true);
        preview->layer().setCornerRadius(12);
        root->addSubview(preview);

        group = std::make_shared<ui::View>();
        group->setBackgroundColor(skin().subBarBackgroundColor());
        group->layer().setCornerRadius(12);
        root->addSubview(group);
        sizeLabel = makeLabel("Size", skin().foregroundColorStrong(), 17);
        sizeValue = makeLabel("3024 \u00d7 2016", skin().foregroundColorMedium(), 17);
        sizeValue->setTextAlignment(ui::TextAlignment::Right);
        sizeSlider = std::make_shared<ui::Slider>();
        AppearanceRegistry::shared().applySliderAppearance(*sizeSlider, "ZOVSlider");
        sizeSlider->setMinimumValue(1);
        sizeSlider->setMaximumValue(4);
        sizeSlider->setValue(3);
        metadataLabel = makeLabel("Keep Metadata", skin().foregroundColorStrong(), 17);
        metadataSwitch = std::make_shared<ui::Switch>();
        metadataSwitch->setOnTintColor(skin().selectionColor());
        metadataSwitch->setOn(true);
        albumLabel = makeLabel("Add to Album", skin().foregroundColorStrong(), 17);
        albumValue = makeLabel("Pixqua", skin().foregroundColorMedium(), 17);
        albumValue->setTextAlignment(ui::TextAlignment::Right);
        for (auto view : std::vector<std::shared_ptr<ui::View>>{
                 sizeLabel, sizeValue, sizeSlider, metadataLabel, metadataSwitch, albumLabel, albumValue})
            group->addSubview(view);
        // Layout addresses separators[0] and separators[1] by index, so both must exist by then:
        // one above the metadata row, one above the album row.
        for (int i = 0; i < 2; ++i) {
            auto separator = std::make_shared<ui::View>();
            separator->setBackgroundColor(skin().tableSeparatorColor());
            group->addSubview(separator);
            separators.push_back(separator);
        }

        actionBar = std::make_shared<ui::View>();
        actionBar->setBackgroundColor(skin().subBarBackgroundColor());
        root->addSubview(actionBar);
        auto hairline = std::make_shared<ui::View>(base::Rect(0, 0, 390, 0.5));
        hairline->setBackgroundColor(skin().tableSeparatorColor());
        hairline->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
        actionBar->addSubview(hairline);
        cancelButton = ui::Button::create(ui::ButtonType::System);
        cancelButton->setTitle("Cancel");
        cancelButton->setTitleColor(skin().foregroundColorMedium());
        formatButton = ui::Button::create(ui::ButtonType::System);
        formatButton->setTitle("JPEG (Standard) \u25be");
        formatButton->setTitleColor(skin().tintColor());
        exportButton = ui::Button::create(ui::ButtonType::Custom);
        exportButton->setTitle("Export");
        exportButton->setTitleColor(ui::Color::white());
        exportButton->titleLabel()->setFont(ui::Font::systemFont(17, ui::FontWeight::Semibold));
        exportButton->setBackgroundColor(skin().tintColorSpecial());
        exportButton->layer().setCornerRadius(10);
        for (auto button : {cancelButton, formatButton, exportButton}) actionBar->addSubview(button);
    }

    // Places everything from the current bounds, so it can run again after a change of size. The
    // preview spans 16 to 252, and after a gap of 16 the group starts at 268 with four rows of 52.
    // The size setting takes two of those rows, one for its labels and one for the slider.
    void viewWillLayoutSubviews() override {
        const base::Rect b = view()->bounds();
        const double bottomInset = view()->safeAreaInsets().bottom;
        preview->setFrame({16, 16, b.width() - 32, 236});
        const double rowHeight = 52, groupWidth = b.width() - 32;
        group->setFrame({16, 268, groupWidth, rowHeight * 4});
        sizeLabel->setFrame({16, 0, 120, rowHeight});
        // 176 is the value's width of 160 plus a margin of 16, so the right-aligned text ends in
        // line with the slider and the switch.
        sizeValue->setFrame({groupWidth - 176, 0, 160, rowHeight});
        sizeSlider->setFrame({16, rowHeight - 4, groupWidth - 32, 40});
        separators[0]->setFrame({16, rowHeight * 2, groupWidth - 16, 0.5});
        metadataLabel->setFrame({16, rowHeight * 2, 200, rowHeight});
        // The switch reports its own size, so it is measured first and then centred on the
        // metadata row, whose middle lies 2.5 rows down, at 130.
        base::Size switchSize = metadataSwitch->sizeThatFits({0, 0});
        metadataSwitch->setFrame({groupWidth - 16 - switchSize.width, rowHeight * 2.5 - switchSize.height / 2,
                                  switchSize.width, switchSize.height});
        separators[1]->setFrame({16, rowHeight * 3, groupWidth - 16, 0.5});
        albumLabel->setFrame({16, rowHeight * 3, 200, rowHeight});
        albumValue->setFrame({groupWidth - 176, rowHeight * 3, 160, rowHeight});

        const double barHeight = 64;
        // The bar grows by the bottom inset, so its background reaches the lower edge while the
        // buttons, placed from its top, stay within the first 64 points.
        actionBar->setFrame({0, b.height() - barHeight - bottomInset, b.width(), barHeight + bottomInset});
        cancelButton->setFrame({12, 10, 84, 44});
        formatButton->setFrame({(b.width() - 170) / 2, 10, 170, 44});
        exportButton->setFrame({b.width() - 16 - 96, 12, 96, 40});
    }
};

class ThemedScreenTest : public apptest::AppUiTest {
protected:
    // The theme is applied on top of the base fixture, and TearDown undoes the two in the opposite
    // order.
    void SetUp() override {
        AppUiTest::SetUp();
        theme = std::make_unique<apptest::ScopedLaunchTheme>();
    }
    void TearDown() override {
        theme.reset();
        AppUiTest::TearDown();
    }
    // Held by pointer so that TearDown can end it early; a plain member would last until the
    // fixture's destructor, after AppUiTest::TearDown.
    std::unique_ptr<apptest::ScopedLaunchTheme> theme;
};

// Takes window points and scales them to pixels: in a render at scale 2, (195, 50.5) reads pixel
// (390, 101). Fractions are cut off, not rounded.
ui::Color pixelAtPoint(const ui::Image& image, base::Point point) {
    return apptest::pixelAt(image, static_cast<int>(point.x * image.scale()),
                            static_cast<int>(point.y * image.scale()));
}

}  // namespace

TEST_F(ThemedScreenTest, ExportScreenWithPopoverAndAlert) {
    auto screen = std::make_shared<ExportScreen>();
    auto navigation = ui::NavigationController::withRoot(screen);
    window->setRootViewController(navigation);
    // Layout has to run before the test reads the controls and their frames.
    window->layoutIfNeeded();
    advance(1);

    // The bar took the theme without any code of the screen's.
    EXPECT_EQ(navigation->navigationBar()->barStyle(), ui::BarStyle::Black);
    // Unlike the bar, the slider gets its look from the explicit registry call in viewDidLoad.
    EXPECT_EQ(screen->sizeSlider->minimumTrackTintColor(), skin().selectionColor());

    auto formats = std::make_shared<FormatListController>();
    auto popover = std::make_shared<PopoverController>(formats);
    base::Rect anchor =
        screen->formatButton->convertRectToView(screen->formatButton->bounds(), screen->view().get());
    // The inset takes 6 points off the top and bottom of the 44 point button, leaving an anchor 32
    // high. The expected bubble edge below adds the same 6, so the two have to change together.
    popover->presentPopoverFromRect(anchor.insetBy(0, 6), screen->view(), true);
    advance(0.5);
    ui::Image withPopover = window->render(2);
    apptest::writeSnapshot(withPopover, "app_ui_themed_screen_popover");

    auto alert = ui::AlertController::create("Replace the current Live Photo with a still photo?", "",
                                             ui::AlertControllerStyle::Alert);
    alert->addAction(ui::AlertAction::create("Replace Live Photo", ui::AlertActionStyle::Default));
    alert->addAction(ui::AlertAction::create("Save to New Photo", ui::AlertActionStyle::Default));
    alert->addAction(ui::AlertAction::create("Cancel", ui::AlertActionStyle::Cancel));
    // Presented while the popover is still open, so the second image shows both.
    navigation->presentViewController(alert, true);
    advance(1);
    ui::Image withAlert = window->render(2);
    apptest::writeSnapshot(withAlert, "app_ui_themed_screen");

    ASSERT_EQ(withAlert.pixelWidth(), 780);
    ASSERT_EQ(withAlert.pixelHeight(), 1688);
    // The popover's bubble sits above the format button, in the theme colour (dimmed by its backdrop
    // only outside the bubble).
    base::Rect bubble = formats->view()->convertRectToView(formats->view()->bounds(), nullptr);
    EXPECT_NEAR(bubble.maxY(),
                screen->formatButton->convertRectToView(screen->formatButton->bounds(), nullptr).minY() + 6 -
                    PopoverController::kAnchorGap,
                1e-6);
    EXPECT_TRUE(apptest::colorNear(pixelAtPoint(withPopover, {bubble.minX() + 100, bubble.minY() + 2}),
                                   skin().themeColor(), 0.02));
    // The export button keeps the accent blue under the popover's dim backdrop only as a darker blue.
    base::Rect exportFrame = screen->exportButton->convertRectToView(screen->exportButton->bounds(), nullptr);
    // Six points in at half height, the sample misses the rounded corners and the title.
    ui::Color exportColour = pixelAtPoint(withPopover, {exportFrame.minX() + 6, exportFrame.midY()});
    EXPECT_GT(exportColour.b, 0.4);
    EXPECT_LT(exportColour.r, 0.1);
    // The alert is centred over everything.
    base::Rect panel = alert->panel()->convertRectToView(alert->panel()->bounds(), nullptr);
    // 195 is the middle of the 390 point wide window. Vertically the panel only has to end above
    // the popover's bubble.
    EXPECT_NEAR(panel.midX(), 195, 1);
    EXPECT_LT(panel.maxY(), bubble.minY());
}
