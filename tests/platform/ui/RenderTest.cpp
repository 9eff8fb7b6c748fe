// Renders a small screen (navigation bar, buttons, slider, labels, an alert) headless and checks
// that what should be on screen is there; writes the picture under $PIXQUA_SNAPSHOT_DIR.
#include <QMouseEvent>
#include <QWidget>

#include "UiTestSupport.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/DesktopInput.h"
#include "platform/ui/ImageRenderer.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"

using base::Rect;

namespace {

// A stand-in photo: an evening sky over hills, drawn in code.
class PhotoView : public ui::View {
public:
    using View::View;
    // Every coordinate is derived from rect, so the picture fits whatever frame the layout gives
    // it. The order of drawing is the order of depth: sky first, then the sun, then the hills on
    // top.
    void draw(ui::GraphicsContext& context, const Rect& rect) override {
        // The rounded clip set next stays in force for all the drawing below. The matching restore
        // at the end drops it, so that it does not cut what is drawn afterwards with the same
        // context.
        context.saveGState();
        context.clipToPath(ui::BezierPath::roundedRect(rect, 12));
        context.drawLinearGradient({{0, ui::Color(0.16, 0.22, 0.45)},
                                    {0.55, ui::Color(0.93, 0.55, 0.35)},
                                    {1, ui::Color(0.98, 0.8, 0.5)}},
                                   {rect.midX(), rect.minY()}, {rect.midX(), rect.maxY()});
        context.setFillColor(ui::Color(1, 0.93, 0.75));
        // For a 358 by 300 rect at the origin the sun's box starts at x = 179 + 30 = 209 and y =
        // 300 * 0.45 = 135. Its size is fixed at 46 points and does not grow with the rect.
        context.fillEllipse(Rect(rect.midX() + 30, rect.minY() + rect.height() * 0.45, 46, 46));
        ui::BezierPath hills;
        // The ridge runs from the left edge through the middle to the right edge, at 70, 60 and 90
        // points above the bottom. In each curve the end point comes first and the two control
        // points after it. The two lines then go down to the bottom corners, so that the filled
        // shape is solid ground.
        hills.moveTo({rect.minX(), rect.maxY() - 70});
        hills.curveTo({rect.midX(), rect.maxY() - 60}, {rect.minX() + 80, rect.maxY() - 120},
                      {rect.midX() - 60, rect.maxY() - 40});
        hills.curveTo({rect.maxX(), rect.maxY() - 90}, {rect.midX() + 70, rect.maxY() - 95},
                      {rect.maxX() - 60, rect.maxY() - 120});
        hills.lineTo({rect.maxX(), rect.maxY()});
        hills.lineTo({rect.minX(), rect.maxY()});
        hills.close();
        context.setFillColor(ui::Color(0.12, 0.1, 0.16));
        context.fillPath(hills);
        context.restoreGState();
    }
};

// The screen under test. viewDidLoad creates the views and sets their looks, while
// viewWillLayoutSubviews gives them their places from the current bounds. A new control therefore
// needs an entry in both, or it keeps the frame it was created with.
class AdjustController : public ui::ViewController {
public:
    std::shared_ptr<ui::Slider> slider;
    std::shared_ptr<ui::Label> value;
    // The render test reads apply to find where to sample its colour. Both pointers are null until
    // viewDidLoad has run, so the screen has to be shown first.
    std::shared_ptr<ui::Button> reset, apply;
    void viewDidLoad() override {
        auto root = view();
        root->setBackgroundColor(ui::Color(0.1, 0.1, 0.1));
        setTitle("Adjust");
        navigationItem()->setLeftBarButtonItem(
            ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Cancel));
        navigationItem()->setRightBarButtonItem(
            ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Done));

        // This is the frame that the layout also arrives at for a 390-point-wide view: 390 - 32 =
        // 358.
        photo = std::make_shared<PhotoView>(Rect(16, 16, 358, 300));
        photo->layer().setShadowOpacity(0.5);
        photo->layer().setShadowRadius(10);
        photo->layer().setShadowOffset({0, 6});
        // The path is in the photo's own coordinates and repeats its size and the corner radius of
        // 12 that PhotoView clips to. The layout does not touch it, so a change of the photo's
        // height, width or rounding has to be made here as well.
        photo->layer().setShadowPath(ui::BezierPath::roundedRect(Rect(0, 0, 358, 300), 12));
        root->addSubview(photo);

        modes = std::make_shared<ui::SegmentedControl>(std::vector<std::string>{"Light", "Color", "Detail"});
        modes->setSelectedSegmentIndex(0);
        root->addSubview(modes);

        caption = std::make_shared<ui::Label>();
        caption->setText("Exposure");
        caption->setFont(ui::Font::systemFont(15, ui::FontWeight::Semibold));
        caption->setTextColor(ui::Color::white(0.92));
        root->addSubview(caption);

        value = std::make_shared<ui::Label>();
        value->setText("+0.35");
        value->setFont(ui::Font::monospacedDigitSystemFont(15));
        value->setTextColor(ui::Color::white(0.6));
        value->setTextAlignment(ui::TextAlignment::Right);
        root->addSubview(value);

        slider = std::make_shared<ui::Slider>();
        // The range is in place before the value is given. With -1 to 1, the value 0.35 lies at
        // (0.35 + 1) / 2 = 0.675 of the track, so the picture shows the thumb right of the middle.
        slider->setMinimumValue(-1);
        slider->setMaximumValue(1);
        slider->setValue(0.35);
        slider->setMinimumTrackTintColor(ui::Color::fromHSB(0.57, 0.9, 0.75));
        root->addSubview(slider);

        autoLabel = std::make_shared<ui::Label>();
        autoLabel->setText("Auto-enhance");
        autoLabel->setFont(ui::Font::systemFont(15));
        autoLabel->setTextColor(ui::Color::white(0.92));
        root->addSubview(autoLabel);
        toggle = std::make_shared<ui::Switch>();
        toggle->setOn(true);
        toggle->setOnTintColor(ui::Color::fromHSB(0.57, 0.9, 0.75));
        root->addSubview(toggle);

        reset = ui::Button::create(ui::ButtonType::System);
        reset->setTitle("Reset");
        reset->setTintColor(ui::Color::white());
        reset->setBackgroundColor(ui::Color::white(1, 0.12));
        reset->layer().setCornerRadius(10);
        root->addSubview(reset);
        apply = ui::Button::create(ui::ButtonType::Custom);
        apply->setTitle("Apply");
        apply->titleLabel()->setFont(ui::Font::systemFont(17, ui::FontWeight::Semibold));
        apply->setTitleColor(ui::Color::white());
        // The test's colour checks depend on this fill: full blue and no red give a sample above
        // 200 in blue and below 40 in red. A new colour here means new limits there.
        apply->setBackgroundColor(ui::Color(0, 142 / 255.0, 1));
        apply->layer().setCornerRadius(10);
        root->addSubview(apply);
    }
    void viewWillLayoutSubviews() override {
        // Everything is computed from the bounds at the time of the call, so the method can run
        // again after any change of size. At a width of 390, w is 358, which leaves 16 points on
        // both sides.
        Rect b = view()->bounds();
        double w = b.width() - 32;
        photo->setFrame(Rect(16, 16, w, 300));
        modes->setFrame(Rect(16, 336, w, 32));
        caption->setFrame(Rect(16, 388, 200, 22));
        // The right edge comes to b.width() - 116 + 100, which is 16 points from the side. The
        // right-aligned number thus ends in line with the slider below it.
        value->setFrame(Rect(b.width() - 116, 388, 100, 22));
        slider->setFrame(Rect(16, 414, w, 31));
        autoLabel->setFrame(Rect(16, 468, 200, 31));
        toggle->setFrame(Rect(b.width() - 16 - 51, 468, 51, 31));
        // The two buttons hang from the bottom, above the safe area and a 16-point margin. The
        // rows above are placed from the top, so a low view would bring the two groups together.
        double bottom = b.height() - view()->safeAreaInsets().bottom - 16;
        // The buttons share w with a gap of 12 between them. For w = 358 both are 173 wide: reset
        // covers 16 to 189 and apply covers 201 to 374.
        reset->setFrame(Rect(16, bottom - 50, (w - 12) / 2, 50));
        apply->setFrame(Rect(16 + (w + 12) / 2, bottom - 50, (w - 12) / 2, 50));
    }

private:
    std::shared_ptr<ui::View> photo;
    std::shared_ptr<ui::SegmentedControl> modes;
    std::shared_ptr<ui::Label> caption, autoLabel;
    std::shared_ptr<ui::Switch> toggle;
};

// Adds nothing to the common fixture; it gives these tests their own suite name and access to
// helpers such as advance().
class RenderTest : public uitest::UiTest {};

// Takes a position in points and turns it into a pixel by the scale the image was rendered at,
// cutting off fractions: (8, 22) at scale 2 is pixel (16, 44). The position has to lie inside the
// image, as QImage::pixel gives no usable colour outside it.
QColor pixelAt(const QImage& image, base::Point point, double scale) {
    return QColor(image.pixel(static_cast<int>(point.x * scale), static_cast<int>(point.y * scale)));
}

}  // namespace

TEST_F(RenderTest, ScreenWithNavigationBarControlsAndAlert) {
    // The appearance is shared by navigation bars at large, so it is set before the controller is
    // made and put back to its defaults once the window is up. Without the reset the black style
    // would carry over into later tests.
    ui::NavigationBar::appearance().barStyle = ui::BarStyle::Black;
    ui::NavigationBar::appearance().tintColor = ui::Color::white();
    auto adjust = std::make_shared<AdjustController>();
    auto navigation = ui::NavigationController::withRoot(adjust);
    auto window = std::make_shared<ui::Window>();
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    ui::NavigationBar::appearance() = {};

    ui::Image screen = window->render(2);
    // The window is 390 by 844 points and is rendered at two pixels per point, hence 780 by 1688.
    // These are assertions because the sampling below relies on this size.
    ASSERT_EQ(screen.pixelWidth(), 780);
    ASSERT_EQ(screen.pixelHeight(), 1688);
    uitest::writeSnapshot(screen, "ui-adjust-screen");
    QImage pixels = screen.qimage();
    // The bar is black-ish and the title white; the apply button blue.
    QColor bar = pixelAt(pixels, {8, 22}, 2);
    EXPECT_LT(bar.red(), 40);
    // The samples are taken from a picture of the whole window, so the button's bounds have to be
    // converted from its own coordinates to the window's, which a null target view stands for.
    base::Rect applyFrame = adjust->apply->convertRectToView(adjust->apply->bounds(), nullptr);
    // Eight points in from the left edge at mid height is clear of the rounded corners and of the
    // centred title, so the sample hits the plain fill.
    QColor applyColor = pixelAt(pixels, {applyFrame.minX() + 8, applyFrame.midY()}, 2);
    EXPECT_GT(applyColor.blue(), 200);
    EXPECT_LT(applyColor.red(), 40);

    auto alert = ui::AlertController::create("Save Changes?",
                                             "Your adjustments will be applied to the original photo.",
                                             ui::AlertControllerStyle::Alert);
    alert->addAction(ui::AlertAction::create("Discard", ui::AlertActionStyle::Destructive));
    alert->addAction(ui::AlertAction::create("Cancel", ui::AlertActionStyle::Cancel));
    auto save = ui::AlertAction::create("Save", ui::AlertActionStyle::Default);
    alert->addAction(save);
    alert->setPreferredAction(save);
    adjust->presentViewController(alert, true);
    // The alert is presented with animation, so time has to pass before the picture is taken;
    // otherwise the dimming and the panel could be caught half way.
    advance(1);
    ui::Image withAlert = window->render(2);

    uitest::writeSnapshot(withAlert, "ui-adjust-alert");
    QImage alertPixels = withAlert.qimage();
    // The screen behind is dimmed; the panel is centred.
    EXPECT_LT(pixelAt(alertPixels, {applyFrame.minX() + 8, applyFrame.midY()}, 2).blue(), 160);
    base::Rect panel = alert->panel()->convertRectToView(alert->panel()->bounds(), nullptr);
    // The window is 390 points wide, so its middle is at 195. One point of tolerance allows for
    // rounding in the panel's placement, while the width below has to match exactly.
    EXPECT_NEAR(panel.midX(), 195, 1);
    EXPECT_EQ(panel.width(), ui::AlertController::kAlertWidth);
}

TEST_F(RenderTest, QtWindowShowsTheTreeAndTakesMouseInput) {
    auto root = std::make_shared<ui::ViewController>();
    auto window = std::make_shared<ui::Window>();
    window->setRootViewController(root);
    root->view()->setBackgroundColor(ui::Color(0, 0.5, 0));
    auto button = ui::Button::create(ui::ButtonType::Custom);
    button->setFrame(Rect(100, 100, 120, 60));
    button->setBackgroundColor(ui::Color::red());
    int taps = 0;
    button->addTarget([&] { ++taps; }, ui::ControlEvent::TouchUpInside);
    root->view()->addSubview(button);
    // The host widget is asked for after this call, and the assertion below stops the test if
    // there is none, before the pointer is used.
    window->showOnScreen();
    QWidget* widget = window->hostWidget();
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->width(), 390);
    EXPECT_EQ(widget->height(), 844);
    QImage shown = widget->grab().toImage();
    // The grabbed picture may have more than one pixel per point, so the button's sample is scaled
    // by the device pixel ratio. The point (150, 120) lies inside the button, which covers 100 to
    // 220 by 100 to 160. The background sample needs no scaling, as pixel (10, 10) is left of the
    // button at any ratio of 1 or more.
    QColor background(shown.pixel(10, 10)),
        red(shown.pixel(static_cast<int>(150 * shown.devicePixelRatio()),
                        static_cast<int>(120 * shown.devicePixelRatio())));
    // Half intensity is 0.5 * 255 = 127.5, which is expected to round up to 128.
    EXPECT_EQ(background.green(), 128);
    EXPECT_EQ(red.red(), 255);

    // Press and release share one position inside the button, so the pair counts as a touch that
    // ends inside. The button state differs: the left button is down during the press and no
    // button is down any more at the release.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(150, 120), QPointF(150, 120), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(150, 120), QPointF(150, 120), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    // sendEvent delivers at once and does not take ownership, so the events can live on the stack
    // and the tap count can be checked straight after.
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
    EXPECT_EQ(taps, 1);
}

TEST_F(RenderTest, AResizedQtWindowLaysOutAndDrawsAtItsNewSize) {
    auto root = std::make_shared<ui::ViewController>();
    auto window = std::make_shared<ui::Window>();
    window->setRootViewController(root);
    root->view()->setBackgroundColor(ui::Color(0, 0.5, 0));
    // A bar pinned to the bottom edge, as the tab bar and the tool bars are.
    auto bar = std::make_shared<ui::View>(Rect(0, 844 - 50, 390, 50));
    bar->setBackgroundColor(ui::Color::red());
    // With a flexible width and top margin the distance to the bottom edge stays at 0. Going from
    // 390 by 844 to 1100 by 700 stretches the bar to 1100 and moves its top from 794 to 650.
    bar->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleTopMargin);
    root->view()->addSubview(bar);
    window->showOnScreen();
    QWidget* widget = window->hostWidget();
    ASSERT_NE(widget, nullptr);
    widget->resize(1100, 700);
    // The resize may still have events waiting; they are worked off here so that the tree has its
    // new layout before the checks.
    QApplication::processEvents();
    EXPECT_EQ(window->bounds().size, (base::Size{1100, 700}));
    EXPECT_EQ(root->view()->frame(), Rect(0, 0, 1100, 700));
    EXPECT_EQ(bar->frame(), Rect(0, 650, 1100, 50));
    QImage shown = widget->grab().toImage();
    const double scale = shown.devicePixelRatio();
    // With a fractional ratio the picture's width may be rounded either way, so one pixel less is
    // accepted. A much narrower picture would put the samples at x = 1000 outside it.
    ASSERT_GE(shown.width(), int(1100 * scale) - 1);
    auto at = [&](double x, double y) { return QColor(shown.pixel(int(x * scale), int(y * scale))); };
    EXPECT_EQ(at(1000, 100).green(), 128);  // beyond the old width
    EXPECT_EQ(at(1000, 680).red(), 255);    // the bar at the new bottom edge
    // The idiom follows the width: a wide window lays out as the pad, a narrow one as the phone.
    EXPECT_EQ(window->windowTraitCollection().userInterfaceIdiom, ui::UserInterfaceIdiom::Pad);
    widget->resize(420, 700);
    QApplication::processEvents();
    EXPECT_EQ(root->view()->frame(), Rect(0, 0, 420, 700));
    EXPECT_EQ(window->windowTraitCollection().userInterfaceIdiom, ui::UserInterfaceIdiom::Phone);
    EXPECT_EQ(window->windowTraitCollection().horizontalSizeClass, ui::UserInterfaceSizeClass::Compact);
}

// Needs no fixture, since the function is handed both sizes and no window is involved.
TEST(ScreenTest, TheScreenShrinksToWhatTheDesktopOffers) {
    using base::Size;
    // The first case shows that a side is cut by itself: 1024 - 40 leaves 984 points of height,
    // while the width of 820 fits and stays. An available size of zero leaves the screen as it is
    // instead of shrinking it to nothing.
    const struct {
        Size size, available, fitted;
    } cases[] = {
        {ui::Screen::kPadSize, {1280, 1024 - 40}, {820, 984}},  // the pad on a 1024-pixel-high screen
        {ui::Screen::kPhoneSize, {1920, 1040}, ui::Screen::kPhoneSize},
        {ui::Screen::kPhoneSize, {0, 0}, ui::Screen::kPhoneSize},  // no screen known
    };
    for (const auto& c : cases) EXPECT_EQ(ui::fittedScreenSize(c.size, c.available), c.fitted);
}

TEST_F(RenderTest, ActionSheetAndProgressHUD) {
    auto adjust = std::make_shared<AdjustController>();
    auto navigation = ui::NavigationController::withRoot(adjust);
    navigation->setToolbarHidden(false);
    adjust->setToolbarItems({ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Action),
                             ui::BarButtonItem::flexibleSpace(),
                             ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Trash)});
    auto window = std::make_shared<ui::Window>();
    window->setSimulatesDeviceInsets(true);
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();

    // Shown without animation, so the picture can be taken without letting any time pass.
    auto hud = ui::ProgressHUD::showHUDAddedTo(adjust->view(), false);
    hud->setMode(ui::ProgressHUDMode::AnnularDeterminate);
    hud->setProgress(0.6);
    hud->setLabelText("Exporting");
    hud->setDetailsLabelText("3 of 5");
    uitest::writeSnapshot(window->render(2), "ui-hud");
    // The bezel's rectangle is compared with the view's bounds without conversion, which holds as
    // long as the HUD's coordinates start at the view's left edge.
    EXPECT_NEAR(hud->bezelRect().midX(), adjust->view()->bounds().midX(), 1);
    // Hidden without animation before the sheet comes up, so that the second snapshot is free of
    // it.
    hud->hide(false);

    auto sheet = ui::AlertController::create("", "Delete this photo?", ui::AlertControllerStyle::ActionSheet);
    sheet->addAction(ui::AlertAction::create("Delete Photo", ui::AlertActionStyle::Destructive));
    sheet->addAction(ui::AlertAction::create("Duplicate", ui::AlertActionStyle::Default));
    sheet->addAction(ui::AlertAction::create("Cancel", ui::AlertActionStyle::Cancel));
    adjust->presentViewController(sheet, true);
    advance(1);
    uitest::writeSnapshot(window->render(2), "ui-action-sheet");
    base::Rect panel = sheet->panel()->convertRectToView(sheet->panel()->bounds(), nullptr);
    // Strictly less: the sheet has to leave a gap above the window's bottom edge, and merely
    // ending at the edge would fail.
    EXPECT_LT(panel.maxY(), window->bounds().maxY());
}
