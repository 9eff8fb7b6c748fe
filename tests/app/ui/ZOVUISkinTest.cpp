// The colour theme: its colours, one shared instance, and the defaults it gives bars and sliders.
#include <thread>
#include <vector>

#include "AppUiTestSupport.h"
#include "app/ui/AppearanceRegistry.h"
#include "app/ui/ZOVUISkin.h"
#include "platform/ui/ImageRenderer.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Slider.h"

namespace {

// Reduces a colour to the value part of its HSB form, so that shades of one theme can be ordered
// from dark to light without comparing channels one by one.
double brightness(const ui::Color& color) {
    double hue = 0, saturation = 0, value = 0;
    color.getHSB(hue, saturation, value);
    return value;
}

class ZOVUISkinTest : public apptest::AppUiTest {
protected:
    // The bar appearance is copied before the base class sets up, so the copy holds the values
    // from before this fixture did anything.
    void SetUp() override {
        savedBars = ui::NavigationBar::appearance();
        AppUiTest::SetUp();
    }
    // The bar appearance and the registry are shared by the whole process. Putting both back here
    // keeps the theme applied by one test from colouring bars and sliders in the next, whatever
    // order the tests run in.
    void TearDown() override {
        ui::NavigationBar::appearance() = savedBars;
        AppearanceRegistry::shared().reset();
        AppUiTest::TearDown();
    }
    ui::NavigationBarAppearance savedBars;
};

}  // namespace

TEST_F(ZOVUISkinTest, ColoursOfTheDarkTheme) {
    const ZOVUISkin& skin = ZOVUISkin::sharedSkin();
    struct Case {
        const char* name;
        ui::Color actual, expected;
    };
    // The division is done in float and widened afterwards, which gives about 0.5569 with float
    // rounding. The tolerance of 1e-3 used below is far wider than that rounding.
    const double blue142 = static_cast<double>(142.0f / 255.0f);
    // The two colours worked out by hand can be traced back. For selectionColor the largest
    // channel is 0.75, saturation is 1 - 0.075 / 0.75 = 0.9, and hue is 60 * (4 - 0.3915 / 0.675)
    // = 205.2 degrees, or 0.57 of the circle. For themeColor the same steps give brightness 0.2,
    // saturation 0.1 and hue 234 degrees, or 0.65.
    const Case cases[] = {
        {"homeBarBackgroundColor", skin.homeBarBackgroundColor(), {0, 0, 0, 1}},
        {"backgroundColor", skin.backgroundColor(), {0.1, 0.1, 0.1, 1}},
        {"tintColor", skin.tintColor(), {1, 1, 1, 1}},
        {"tintColorSpecial", skin.tintColorSpecial(), {0, blue142, 1, 1}},
        {"imageTintColor", skin.imageTintColor(), {0, blue142, 1, 1}},
        {"tableSeparatorColor", skin.tableSeparatorColor(), {1, 1, 1, 0.1}},
        {"subBarBackgroundColor", skin.subBarBackgroundColor(), {0.175, 0.175, 0.175, 1}},
        {"foregroundColorWeak", skin.foregroundColorWeak(), ui::Color::white(1.0 / 3)},
        {"foregroundColorMedium", skin.foregroundColorMedium(), ui::Color::white(2.0 / 3)},
        {"foregroundColorStrong", skin.foregroundColorStrong(), {1, 1, 1, 1}},
        {"contentBackgroundColor", skin.contentBackgroundColor(), {0, 0, 0, 1}},
        // Hue, saturation, brightness colours worked out by hand.
        {"selectionColor", skin.selectionColor(), {0.075, 0.4665, 0.75, 1}},
        {"themeColor", skin.themeColor(), {0.18, 0.182, 0.2, 1}},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(apptest::colorNear(c.actual, c.expected, 1e-3))
            << c.name << " is " << c.actual.hexString() << ", expected " << c.expected.hexString();
    // These two are compared exactly, without the tolerance, because they must stay the same
    // colour and not just look alike.
    EXPECT_EQ(skin.tintColorSpecial(), skin.imageTintColor());
    EXPECT_LT(brightness(skin.themeColor()), brightness(skin.themeColorHilight()));
    EXPECT_GT(brightness(skin.themeColor()), brightness(skin.themeColorShadow()));
}

TEST_F(ZOVUISkinTest, FixedColoursIgnoreTheirSettersStoredOnesKeepThem) {
    // A skin of its own is used here, so the setters do not change the shared one that the other
    // tests read.
    ZOVUISkin skin;
    skin.setTintColor(ui::Color::red());
    skin.setBackgroundColor(ui::Color::red());
    EXPECT_EQ(skin.tintColor(), ui::Color::white());
    EXPECT_EQ(skin.backgroundColor(), ui::Color::white(0.1));
    skin.setSubBarBackgroundColor(ui::Color::red());
    EXPECT_EQ(skin.subBarBackgroundColor(), ui::Color::red());
}

TEST_F(ZOVUISkinTest, SharedSkinFromManyThreadsIsOneTheme) {
    // Each thread writes its own element and the vector is not resized while they run, so no lock
    // is needed. The null start value makes a thread that stored nothing fail the comparison
    // below.
    std::vector<const ZOVUISkin*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &ZOVUISkin::sharedSkin(); });
    // Joining comes before reading, since the threads hold a reference to the vector and their
    // writes are visible here once they have ended.
    for (auto& thread : threads) thread.join();
    for (const ZOVUISkin* skin : seen) EXPECT_EQ(skin, &ZOVUISkin::sharedSkin());
}

TEST_F(ZOVUISkinTest, BarsAndSlidersMadeAfterLaunchTakeTheTheme) {
    const ZOVUISkin& skin = ZOVUISkin::sharedSkin();
    // The theme must be applied before the bar is made, because the bar is expected to pick up its
    // defaults without being styled itself.
    skin.applyAppearanceCustomizations();

    // A navigation bar made afterwards is black with white buttons, without further code.
    auto navigation = ui::NavigationController::withRoot(std::make_shared<ui::ViewController>());
    auto bar = navigation->navigationBar();
    EXPECT_EQ(bar->barStyle(), ui::BarStyle::Black);
    EXPECT_EQ(bar->tintColor(), ui::Color::white());

    // The application's slider class takes the selection colour for its active track; the
    // platform's plain sliders are left alone.
    ui::Slider slider;
    // The class name passed in decides whether the slider is styled: the same call with another
    // name, further down, must leave the track colour unset.
    AppearanceRegistry::shared().applySliderAppearance(slider, "ZOVSlider");
    EXPECT_EQ(slider.minimumTrackTintColor(), skin.selectionColor());
    ui::Slider plain;
    EXPECT_FALSE(plain.minimumTrackTintColor().has_value());
    AppearanceRegistry::shared().applySliderAppearance(plain, "SomeOtherSlider");
    EXPECT_FALSE(plain.minimumTrackTintColor().has_value());
}

TEST_F(ZOVUISkinTest, TintedImageIsTheImageTintWithTheImageAlpha) {
    // A red disc on transparency.
    ui::Image disc = ui::ImageRenderer({20, 20}, {1, false, false}).image([](ui::GraphicsContext& context) {
        // The red fill differs from the image tint, so a result that kept the source colour would
        // fail at the centre pixel.
        context.setFillColor(ui::Color::red());
        context.fillEllipse(base::Rect(0, 0, 20, 20));
    });
    ui::Image tinted = ZOVUISkin::sharedSkin().tintedImage(disc);
    ASSERT_FALSE(tinted.isNull());
    EXPECT_EQ(tinted.size(), disc.size());
    const double scale = tinted.scale();
    // Sizes are in points and pixels are scaled: at a scale of 2 the 20 point image is 40 pixels
    // wide and its centre is pixel 20. The corner pixel lies about 14 points from the centre,
    // beyond the radius of 10.
    const int centre = static_cast<int>(10 * scale);
    EXPECT_TRUE(apptest::colorNear(apptest::pixelAt(tinted, centre, centre),
                                   ZOVUISkin::sharedSkin().imageTintColor()));
    EXPECT_EQ(apptest::pixelAt(tinted, 0, 0).a, 0);  // outside the disc stays transparent
}
