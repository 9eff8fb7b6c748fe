// The small choosers around the tools: crop ratio buttons parsed from their titles and drawn to their
// ratio, the chooser reporting a tapped ratio, the selective-application chooser's callbacks, and the
// remembered gradient type with unknown stored types.
#include "OverlayTestSupport.h"

#include "platform/base/UserDefaults.h"
#include "tools/core/overlays/GradientTypes.h"
#include "tools/ui/overlays/CropRatioViewController.h"
#include "tools/ui/overlays/ZOVSelectiveFilterViewController.h"

using overlaytest::drawnBounds;
using overlaytest::OverlayTest;

namespace {

class ChoosersTest : public OverlayTest {};

// Keeps each reported ratio in the order it arrives, so a test can check both how many taps got
// through and which button each one came from.
class RecordingRatioDelegate : public CropRatioDelegate {
public:
    std::vector<base::Size> ratios;
    void cropRatioViewControllerDidSelectCropRatio(CropRatioViewController&, base::Size ratio) override {
        ratios.push_back(ratio);
    }
};

TEST_F(ChoosersTest, RatioButtonsReadTheirTitles) {
    struct Case {
        const char* title;
        base::Size ratio;
    } cases[] = {{"4:3", {4, 3}},   {"16:10", {16, 10}}, {"10:16", {10, 16}}, {"Free", {0, 0}},
                 {"1:2:3", {0, 0}}, {"16", {0, 0}},      {"1:1", {1, 1}}};
    // A ratio needs exactly two numbers around one colon: "1:2:3" and "16" give 0 by 0, the same
    // value as "Free", so a title that cannot be read acts as no constraint.
    for (const Case& c : cases) EXPECT_EQ(CropRatioButton::ratioFromTitle(c.title), c.ratio) << c.title;
}

TEST_F(ChoosersTest, RatioButtonFacesFollowTheirRatio) {
    // A 72 × 54 button draws a face of two thirds of it: 48 × 36 points.
    struct Case {
        const char* title;
        std::string label;
        // The largest box of the ratio, centred in the 48 × 36 face. For 3:2 the full width gives
        // a height of 32 and a top margin of (36 - 32) / 2 = 2. For 10:16 the full height would
        // give a width of 22.5, while the expected width is 24 with margins of 12. A ratio without
        // a usable side, such as 5:0, has an empty rectangle.
        base::Rect rect;
    } cases[] = {
        {"1:1", "1:1", {6, 0, 36, 36}},     {"3:2", "3:2", {0, 2, 48, 32}},
        {"16:10", "", {0, 3, 48, 30}},      {"10:16", "", {12, 0, 24, 36}},
        {"Free", "Free", {0, 0, 0, 0}},     {"5:0", "5:0", {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        auto button = CropRatioButton::buttonWithTitle(c.title, {0, 0, 72, 54});
        EXPECT_EQ(button->faceLabel(), c.label) << c.title;
        EXPECT_EQ(button->faceRect(), c.rect) << c.title;
        // The label is part of the drawn face, so the normal title has to stay empty. The image
        // exists even for the titles whose rectangle is empty.
        EXPECT_EQ(button->titleForState(ui::ControlState::Normal), "") << c.title;
        EXPECT_FALSE(button->imageForState(ui::ControlState::Normal).isNull()) << c.title;
    }
}

// The golden buttons draw the golden figure (white) the way their ratio's box (grey) stands: wider
// than tall for 16:10, taller than wide for 10:16, inside the box.
TEST_F(ChoosersTest, GoldenRatioButtonsDrawTheirFigureAlongTheirBox) {
    auto chooser = std::make_shared<CropRatioViewController>();
    window->setRootViewController(chooser);
    window->makeKeyAndVisible();
    window->layoutIfNeeded();
    const ui::Image picture = window->render();
    int golden = 0;
    for (const auto& button : chooser->buttons()) {
        const base::Size ratio = button->ratio();
        const bool landscape = ratio.width == 16 && ratio.height == 10;
        if (!landscape && !(ratio.width == 10 && ratio.height == 16)) continue;
        ++golden;
        SCOPED_TRACE(ratio.width);
        const base::Rect face = button->imageView()->convertRectToView(button->imageView()->bounds(), nullptr);
        // faceRect is measured from the corner of the image, so it is moved by the image view's
        // place in the window before it is compared with pixels found in the window's picture.
        const base::Rect box = button->faceRect().offsetBy(face.minX(), face.minY());
        // The search covers the whole button, not just the box, so a figure drawn outside its box
        // is found too. The threshold of 235 on all three channels leaves the grey box out.
        const base::Rect figure = drawnBounds(picture, button->convertRectToView(button->bounds(), nullptr),
                                              [](int r, int g, int b) { return r > 235 && g > 235 && b > 235; });
        ASSERT_FALSE(figure.isEmpty());
        if (landscape)
            EXPECT_GT(figure.width(), 1.2 * figure.height());
        else
            EXPECT_GT(figure.height(), 1.2 * figure.width());
        // One point of slack on each side allows for edges that fall between pixels.
        EXPECT_TRUE(box.insetBy(-1, -1).contains(figure))
            << "figure " << figure.minX() << "," << figure.minY() << " " << figure.width() << "x"
            << figure.height() << " box " << box.minX() << "," << box.minY() << " " << box.width() << "x"
            << box.height();
    }
    // Without this count the test would pass with nothing checked if no button had a golden ratio.
    EXPECT_EQ(golden, 2);
}

TEST_F(ChoosersTest, TappingARatioButtonReportsItsRatio) {
    auto chooser = std::make_shared<CropRatioViewController>();
    auto delegate = std::make_shared<RecordingRatioDelegate>();
    chooser->delegate = delegate;
    window->setRootViewController(chooser);
    window->makeKeyAndVisible();
    chooser->viewWillAppear(false);
    EXPECT_EQ(chooser->preferredContentSize(), chooser->view()->bounds().size);
    for (const auto& button : chooser->buttons()) {
        EXPECT_EQ(button->layer().cornerRadius(), 5);
        const base::Rect frame = button->convertRectToView(button->bounds(), nullptr);
        window->tap({frame.midX(), frame.midY()});
        // Each tap gets time to finish before the next one starts, which keeps the reports in
        // button order.
        settle(0.5);
    }
    // A missing or doubled report shows up here, and the loop below can then index the titles by
    // report number. It must be an ASSERT, because a longer list of reports would read past the
    // titles.
    ASSERT_EQ(delegate->ratios.size(), CropRatioViewController::buttonTitles().size());
    for (std::size_t i = 0; i < delegate->ratios.size(); ++i)
        EXPECT_EQ(delegate->ratios[i], CropRatioButton::ratioFromTitle(CropRatioViewController::buttonTitles()[i]));
    EXPECT_EQ(delegate->ratios[0], (base::Size{0, 0}));
}

TEST_F(ChoosersTest, TheSelectiveChooserCallsOnlyTheCallbacksThatAreSet) {
    auto chooser = std::make_shared<ZOVSelectiveFilterViewController>();
    std::vector<std::string> calls;
    // The gradient callback is left unset on purpose. Its button is tapped between the other two,
    // so the tap must pass without a call and the flat button must still work afterwards.
    chooser->brushSelectedBlock = [&] { calls.push_back("brush"); };
    chooser->flatSelectedBlock = [&] { calls.push_back("flat"); };
    window->setRootViewController(chooser);
    window->makeKeyAndVisible();
    for (const auto& button : {chooser->brushButton(), chooser->gradientButton(), chooser->flatButton()}) {
        ASSERT_TRUE(button);
        EXPECT_EQ(button->layer().cornerRadius(), 10);
        const base::Rect frame = button->convertRectToView(button->bounds(), nullptr);
        window->tap({frame.midX(), frame.midY()});
        settle(0.5);
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"brush", "flat"}));
}

TEST_F(ChoosersTest, TheRememberedGradientTypeFallsBackSafely) {
    testsupport::TempDir folder;
    base::UserDefaults defaults((folder.path() / "defaults.plist").string());
    using gradienttypes::GradientType;
    // With nothing stored yet the answer is Circular. A stored value that names no known type
    // gives None instead, so the two situations must stay apart.
    EXPECT_EQ(gradienttypes::rememberedGradientType(defaults), GradientType::Circular);
    struct Case {
        base::Value stored;
        GradientType expected;
    } cases[] = {{base::Value(2), GradientType::MirroredLinear},
                 {base::Value(0), GradientType::None},
                 {base::Value(7), GradientType::None},
                 {base::Value(-1), GradientType::None},
                 {base::Value("elliptical"), GradientType::None}};
    for (const Case& c : cases) {
        // Each case overwrites the one before. 7 and -1 lie outside the known types and the last
        // value is text, not a number.
        defaults.setValue(gradienttypes::kDefaultsKey, c.stored);
        EXPECT_EQ(gradienttypes::rememberedGradientType(defaults), c.expected) << c.stored.toDouble(-9);
    }
    // The store still holds the text from the last case, so this also shows that remembering a
    // type replaces an unusable value.
    gradienttypes::rememberGradientType(defaults, GradientType::Elliptical);
    EXPECT_EQ(gradienttypes::rememberedGradientType(defaults), GradientType::Elliptical);
}

}  // namespace
