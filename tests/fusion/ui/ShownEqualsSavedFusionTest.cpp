// What the fusion screens show is what they save: the HDR screen at its sliders' ends and the flash mixer
// between its ends, the sliders dragged through the window, the preview view's own pixels read back once
// it has drawn the preview of the values set, then Save pressed and the new item's file read back,
// scaled to the view's size and compared. A mean difference above the tolerance fails, with both
// pictures written and their paths told.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "FusionUiTestSupport.h"
#include "compose/ui/FusionPreviewView.h"
#include "compose/ui/ZOVFlashMixerActivity.h"
#include "compose/ui/ZOVFlashMixerViewController.h"
#include "compose/ui/ZOVHDRFusionActivity.h"
#include "compose/ui/ZOVHDRFusionViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Screen.h"
#include "support/PixelCompare.h"
#include "support/WindowGestures.h"
#include "tools/ui/ZOVSlider.h"

using namespace fusiontest;

namespace {

// Mean difference of the red, green and blue levels (0...255) that still counts as the same picture.
constexpr double kTolerance = 3.0;

class ShownEqualsSavedFusionTest;

struct Row {
    const char* name;
    // Opens the screen over its shots and sets its values through its controls.
    std::function<void(ShownEqualsSavedFusionTest&)> reach;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class ShownEqualsSavedFusionTest : public FusionUiTest, public ::testing::WithParamInterface<Row> {
public:
    void openHDR() {
        const double gains[] = {4, 0.5, 1}, biases[] = {2, -2, 0};
        for (int i = 0; i < 3; ++i)
            assets.push_back(addItem(sceneShot(gains[i], 240, 160), bracketMetadata(biases[i], 240, 160)));
        auto activity = std::make_shared<ZOVHDRFusionActivity>();
        activity->setImageAssetsToFuse(assets);
        activity->setEaglContext(glContext);
        activity->completionHandler = [this] { ++completions; };
        activity->prepareWithActivityItems({});
        auto screen = activity->fusionViewController();
        hdr = screen;
        held = activity;
        root->presentViewController(screen, false);
        window->layoutIfNeeded();
        preview = screen->glkView();
        save = screen->saveButton();
        busy = [screen] { return screen->isProcessing(); };
        ASSERT_TRUE(waitFor([&] { return screen->previewJobCount() > 0 && !screen->isProcessing(); }));
    }
    void openFlashMixer() {
        // Shots of a camera's proportions and a few hundred pixels, so that the view samples them as
        // it samples photos (not a few pixels blown up).
        assets.push_back(addItem(flashPairShot(false, 600, 400), bracketMetadata(0.3, 600, 400)));
        assets.push_back(addItem(flashPairShot(true, 600, 400), bracketMetadata(std::nullopt, 600, 400)));
        auto activity = std::make_shared<ZOVFlashMixerActivity>();
        activity->setNoFlashImage(assets[0]);
        activity->setFlashImage(assets[1]);
        activity->completionHandler = [this] { ++completions; };
        activity->prepareWithActivityItems({});
        auto screen = activity->fusionViewController();
        flash = screen;
        held = activity;
        root->presentViewController(screen, false);
        window->layoutIfNeeded();
        preview = screen->glkView();
        save = screen->saveButton();
        busy = [] { return false; };
        ASSERT_TRUE(waitFor([&] { return screen->saveButton()->isEnabled() && screen->mixSlider()->alpha() == 1; }));
    }
    // The slider's thumb dragged through the window to the place of `value`.
    void slide(ZOVSlider& slider, float value) {
        window->layoutIfNeeded();
        testsupport::dragSlider(*window, slider, value);
        EXPECT_NEAR(slider.value(), value, 0.01 * (slider.maximumValue() - slider.minimumValue()));
    }

    // The fitted picture of the preview view's drawn pixels, once it has drawn the screen's preview.
    QImage shownPixels() {
        auto drawn = [&] {
            return !busy() && !preview->previewImage().isNull() && preview->drawnImage() == preview->previewImage();
        };
        EXPECT_TRUE(waitFor([&] {
            window->render(1);
            return drawn();
        })) << "the view never drew the screen's preview";
        const QImage pixels = preview->snapshot().qimage().convertToFormat(QImage::Format_RGBA8888);
        const base::Rect r = FusionPreviewView::fittedRect(preview->drawnImage().extent().size,
                                                           {double(preview->drawableWidth()),
                                                            double(preview->drawableHeight())});
        const QRect inside(int(std::ceil(r.minX())) + 1, int(std::ceil(r.minY())) + 1, int(std::floor(r.width())) - 2,
                           int(std::floor(r.height())) - 2);
        return pixels.copy(inside.intersected(pixels.rect()));
    }
    QImage savedPixels(QSize size) {
        tapOnScreen(*save);
        EXPECT_TRUE(waitFor([&] { return completions == 1; }));
        auto items = newItems(assets);
        EXPECT_EQ(items.size(), 1u);
        if (items.empty()) return {};
        const Shown file = shownFile(*items.front());
        QImage saved(file.bitmap.width, file.bitmap.height, QImage::Format_RGBA8888);
        for (int y = 0; y < file.bitmap.height; ++y)
            std::memcpy(saved.scanLine(y), file.bitmap.pixel(0, y), std::size_t(file.bitmap.width) * 4);
        return testsupport::scaledInside(saved, size);
    }

    ZOVFusionActivity::AssetList assets;
    std::shared_ptr<void> held;
    std::shared_ptr<ZOVHDRFusionViewController> hdr;
    std::shared_ptr<ZOVFlashMixerViewController> flash;
    std::shared_ptr<FusionPreviewView> preview;
    std::shared_ptr<ui::Button> save;
    std::function<bool()> busy;
    int completions = 0;
};

Row hdrRow(const char* name, float brightness, float contrast) {
    return {name, [brightness, contrast](ShownEqualsSavedFusionTest& t) {
                t.openHDR();
                if (t.HasFatalFailure()) return;
                t.slide(*t.hdr->brightnessSlider(), brightness);
                t.slide(*t.hdr->contrastSlider(), contrast);
            }};
}

const Row kRows[] = {
    hdrRow("HDRDefaults", 1, 0),
    hdrRow("HDRBrightnessLowest", 0.02f, 0),
    hdrRow("HDRBrightnessHighest", 2, 0),
    hdrRow("HDRContrastLowest", 1, -1),
    hdrRow("HDRContrastHighest", 1, 1),
    {"FlashMixerMiddle",
     [](ShownEqualsSavedFusionTest& t) {
         t.openFlashMixer();
         if (t.HasFatalFailure()) return;
         t.slide(*t.flash->mixSlider(), 0.5f);
     }},
};

TEST_P(ShownEqualsSavedFusionTest, TheViewShowsWhatSaveWrites) {
    const Row& row = GetParam();
    row.reach(*this);
    if (HasFatalFailure()) return;
    const QImage shown = shownPixels();
    ASSERT_FALSE(shown.isNull());
    const QImage saved = savedPixels(shown.size());
    ASSERT_FALSE(saved.isNull()) << "nothing was saved";
    testsupport::expectShownIsSaved(row.name, shown, saved, kTolerance);
}

INSTANTIATE_TEST_SUITE_P(FusionScreens, ShownEqualsSavedFusionTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// Shown in a window drawn at fewer pixels a point than the screen's scale, the preview draws the pixels
// the window shows, not four times as many.
class FusionPreviewScaleTest : public ShownEqualsSavedFusionTest {};

const Row kOpenings[] = {
    {"HDR", [](ShownEqualsSavedFusionTest& t) { t.openHDR(); }},
    {"FlashMixer", [](ShownEqualsSavedFusionTest& t) { t.openFlashMixer(); }},
};

TEST_P(FusionPreviewScaleTest, ThePreviewDrawsAtTheWindowsScale) {
    window->showOnScreen("Pixqua Pro");
    ASSERT_TRUE(window->hostWidget());
    const double scale = window->drawingScale();
    ASSERT_LT(scale, ui::Screen::main().scale()) << "needs a window drawn below the screen's scale";
    GetParam().reach(*this);
    if (HasFatalFailure()) return;
    ASSERT_FALSE(shownPixels().isNull());
    EXPECT_EQ(preview->contentScaleFactor(), scale);
    const QImage drawn = preview->snapshot().qimage();
    EXPECT_EQ(drawn.width(), std::lround(preview->bounds().width() * scale));
    EXPECT_EQ(drawn.height(), std::lround(preview->bounds().height() * scale));
}

INSTANTIATE_TEST_SUITE_P(FusionScreens, FusionPreviewScaleTest, ::testing::ValuesIn(kOpenings),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
