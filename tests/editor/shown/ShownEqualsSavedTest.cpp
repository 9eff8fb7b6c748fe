// What the editor shows is what it saves: each tool brought to a non-default state through the window on a
// library photo (a JPEG and a DNG), the filtered view's own pixels read back once it has drawn that state,
// then Save pressed and the file it hands over read back, scaled to the view's size and compared. A mean
// difference above the tolerance fails, with both pictures written beside each other and their paths told.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>

#include "../screen/EditorTestSupport.h"
#include "decorations/ui/ZOVTextOverlaysViewController.h"
#include "editmodel/core/ParameterConfiguration.h"
#include "editor/core/ModePickerMode.h"
#include "editor/ui/ModePickerViewController.h"
#include "effects/core/ZOVEffectTemplatesManager.h"
#include "effects/ui/MaskOperationViewController.h"
#include "effects/ui/ZOVEffectsViewController.h"
#include "effects/ui/ZOVFilterSplashPaintViewController.h"
#include "platform/imageio/ImageSource.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/ProgressHUD.h"
#include "support/PixelCompare.h"
#include "support/WindowGestures.h"
#include "tools/ui/ZOVSlider.h"
#include "tools/ui/decorations/StickersViewController.h"
#include "tools/ui/decorations/ZOVFrameViewController.h"
#include "tools/ui/overlays/FIOverlayViewGeometry.h"
#include "tools/ui/overlays/FocusViewController.h"
#include "tools/ui/overlays/GeometryViewController.h"
#include "tools/ui/overlays/VignetteViewController.h"
#include "tools/ui/overlays/ZOVGradientViewController.h"
#include "tools/ui/overlays/ZOVSelectiveFilterViewController.h"

namespace {

namespace fs = std::filesystem;
using editortest::EditorTest;

constexpr int kPhotoWidth = 600, kPhotoHeight = 400;
// Mean difference of the red, green and blue levels (0...255) that still counts as the same picture: the
// view samples the photo at its own scale, the file is a JPEG scaled here.
constexpr double kTolerance = 3.0;

// The photo: a warm left half and a cool right half, each with a soft gradient down and across, so that
// tone, colour, geometry and placement all show.
void photoPixel(int x, int y, std::uint8_t* rgb) {
    const double u = double(x) / kPhotoWidth, v = double(y) / kPhotoHeight;
    if (x < kPhotoWidth / 2) {
        rgb[0] = std::uint8_t(170 + 60 * v);
        rgb[1] = std::uint8_t(90 + 80 * u);
        rgb[2] = std::uint8_t(50 + 30 * v);
    } else {
        rgb[0] = std::uint8_t(40 + 40 * v);
        rgb[1] = std::uint8_t(70 + 60 * (1 - u));
        rgb[2] = std::uint8_t(150 + 70 * v);
    }
}

std::string writeJPEGPhoto(const fs::path& path) {
    QImage image(kPhotoWidth, kPhotoHeight, QImage::Format_RGB32);
    for (int y = 0; y < kPhotoHeight; ++y)
        for (int x = 0; x < kPhotoWidth; ++x) {
            std::uint8_t rgb[3];
            photoPixel(x, y, rgb);
            image.setPixel(x, y, qRgb(rgb[0], rgb[1], rgb[2]));
        }
    EXPECT_TRUE(image.save(QString::fromStdString(path.string()), "JPEG", 95));
    return path.string();
}

std::string writeDNGPhoto(const fs::path& path) {
    imageio::Bitmap bitmap(kPhotoWidth, kPhotoHeight);
    for (int y = 0; y < kPhotoHeight; ++y)
        for (int x = 0; x < kPhotoWidth; ++x) {
            std::uint8_t* p = bitmap.pixel(x, y);
            photoPixel(x, y, p);
            p[3] = 255;
        }
    auto destination = imageio::ImageDestination::createWithData(imageio::types::DNG);
    destination->addImage(bitmap, base::Value::dictionary({{imageio::keys::Orientation, 1}}));
    EXPECT_TRUE(destination->finalize());
    EXPECT_TRUE(base::File::write(path.string(), destination->data(), {}));
    return path.string();
}

enum class Photo { JPEG, DNG };

// A presenter that reads the file the editor hands over as it is shown (orientation applied).
class ReadingPresenter : public editortest::FakePresenter {
public:
    int saves = 0;
    QImage saved;
    void editViewControllerSaveModifiedImage(ZOVEditViewController&, const std::string& url, const ui::Image&,
                                             const std::shared_ptr<ZOVAsset>&, const base::Dictionary&,
                                             SaveCompletion completion) override {
        ++saves;
        if (auto source = imageio::ImageSource::createWithURL(url); source.ok()) {
            int orientation = 1;
            if (auto properties = (*source)->propertiesAtIndex(0); properties.ok())
                orientation = int((*properties)[imageio::keys::Orientation].toInt(1));
            if (auto image = (*source)->imageAtIndex(0); image.ok()) {
                const imageio::Bitmap shown = imageio::applyOrientation(*image, orientation ? orientation : 1);
                saved = QImage(shown.width, shown.height, QImage::Format_RGBA8888);
                for (int y = 0; y < shown.height; ++y)
                    std::memcpy(saved.scanLine(y), shown.pixel(0, y), std::size_t(shown.width) * 4);
            }
        }
        if (completion) completion(std::nullopt, std::nullopt);
    }
};

class ShownEqualsSavedTest;

struct Row {
    const char* name;
    // Brings the editor, open on the photo, to the state through its controls.
    std::function<void(ShownEqualsSavedTest&)> reach;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class ShownEqualsSavedTest : public EditorTest, public ::testing::WithParamInterface<std::tuple<Row, Photo>> {
public:
    using EditorTest::editor;
    using EditorTest::settle;
    using EditorTest::waitFor;
    using EditorTest::window;
    void SetUp() override {
        EditorTest::SetUp();
        presenter = reading;
        const bool raw = std::get<1>(GetParam()) == Photo::DNG;
        auto asset = editortest::addToLibrary(raw ? writeDNGPhoto(file("photo.dng")) : writeJPEGPhoto(file("photo.jpg")));
        ASSERT_TRUE(asset);
        presenter->assets = {asset};
        editor = present(asset);
        ASSERT_TRUE(waitForWorkingImage(editor));
        settle(1);
    }

    // ---- The user's roads ----------------------------------------------------------------------------
    void key(const std::string& input, unsigned modifiers = 0) {
        window->layoutIfNeeded();
        ASSERT_TRUE(window->handleKey(input, modifiers)) << "no key command " << input;
        settle(0.6);
    }
    // A tap in the middle of the control where the window shows it; the control must be what is hit.
    void press(const std::shared_ptr<ui::View>& control) {
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, control));
        settle(0.6);
    }
    void pressItem(const std::shared_ptr<ui::BarButtonItem>& item) {
        ASSERT_TRUE(item);
        window->layoutIfNeeded();
        press(item->view());
    }
    void tapItem(ui::CollectionView& strip, int item) {
        window->layoutIfNeeded();
        ASSERT_TRUE(testsupport::tapStripItem(*window, strip, item)) << "item " << item;
        settle(0.6);
    }
    // Taps the strip's item whose name is `name` among the items' names.
    template <class Items>
    void tapNamed(ui::CollectionView& strip, const Items& items, const std::string& name) {
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i]->name() == name) return tapItem(strip, int(i));
        ADD_FAILURE() << "no item " << name;
    }
    void tapMode(ModePickerMode mode) {
        tapModeCell(*editor->modePickerViewController(), mode);
        settle(0.4);
    }
    // The slider's thumb dragged through the window to the place of `value`.
    void drag(ZOVSlider& slider, double value) {
        window->layoutIfNeeded();
        testsupport::dragSlider(*window, slider, value);
        settle(0.6);
        EXPECT_NEAR(slider.value(), value, 0.02 * (slider.maximumValue() - slider.minimumValue()));
    }
    template <typename Panel>
    std::shared_ptr<Panel> openTool(const std::string& keyInput) {
        key(keyInput);
        std::shared_ptr<Panel> panel;
        EXPECT_TRUE(waitFor([&] {
            panel = std::dynamic_pointer_cast<Panel>(editor->currentModeViewController());
            return panel != nullptr;
        }));
        settle(1);
        return panel;
    }
    template <typename Panel>
    std::shared_ptr<Panel> openToolFromStrip(ModePickerMode mode) {
        tapMode(mode);
        std::shared_ptr<Panel> panel;
        EXPECT_TRUE(waitFor([&] {
            panel = std::dynamic_pointer_cast<Panel>(editor->currentModeViewController());
            return panel != nullptr;
        }));
        settle(1);
        return panel;
    }
    // Apply, and the progress of its work on workers, if any, ended.
    void applyTool(ZOVEditModalViewController& panel) {
        press(panel.applyButton());
        ASSERT_TRUE(waitFor([&] {
            return editor->currentModeViewController() == nullptr &&
                   !ui::ProgressHUD::HUDForView(editor->view());
        }));
        settle(1);
    }
    // A value set on the document the open tool works on (its temporary one, or the editor's).
    void setValue(const char* path, double value) {
        auto parameter = editor->filterManager()->config().parameterConfigurationNamed(path);
        ASSERT_TRUE(parameter) << path;
        parameter->setValue(ParameterValue(base::Value(value)));
        editor->glkFilteredImageView()->filterParametersDidChange();
        settle(0.3);
    }
    // Tune mode, the exposure raised by its key.
    void raiseExposureInTuneMode() {
        key("a");
        ASSERT_TRUE(editor->inTuneMode());
        key("X");
        for (int i = 0; i < 6; ++i) key(ui::KeyInput::RightArrow);
    }
    void applyTuneMode() {
        press(editor->tuneApplyButton());
        ASSERT_FALSE(editor->inTuneMode());
    }
    // The tune mode's Brush chooser, then one of its buttons.
    void choose(std::shared_ptr<ui::Button> (ZOVSelectiveFilterViewController::*button)() const) {
        press(editor->tuneBrushButton());
        auto chooser = editor->selectiveFilterViewController();
        ASSERT_TRUE(chooser);
        press(((*chooser).*button)());
        settle(1);
    }
    std::shared_ptr<ZOVFilterSplashPaintViewController> paintScreen() {
        std::shared_ptr<ZOVFilterSplashPaintViewController> paint;
        EXPECT_TRUE(waitFor([&] {
            paint = editor->filterSplashPaintViewController();
            return editor->filterSplashIsOpen() && paint && paint->document() && paint->contentView();
        }));
        settle(0.8);
        return paint;
    }
    void applyPaint(ZOVFilterSplashPaintViewController& paint) {
        pressItem(paint.navigationItem()->rightBarButtonItem());
        // Apply's render runs on a worker under the progress HUD: applied once the paint screen has gone.
        ASSERT_TRUE(waitFor([&] {
            auto navigation = paint.navigationController();
            return !editor->filterSplashIsOpen() && !editor->currentModeViewController() &&
                   !(navigation && navigation->presentingViewController());
        }));
        settle(1.5);
    }

    // ---- What is shown and what is saved -------------------------------------------------------------
    // The image part of the filtered view's drawn pixels, once the view has drawn the editor's state as it
    // stands (the frame of that filter manager, input and settings).
    QImage shownPixels() {
        auto view = editor->glkFilteredImageView();
        editor->filterManager()->waitForLightingPreprocessingCompletion();
        auto drawnNow = [&] {
            return !editor->currentModeViewController() && !editor->filterSplashIsOpen() &&
                   !editor->textOverlaysViewController() && !view->backgroundFilterRunning() &&
                   view->filterManager() == editor->filterManager() &&
                   &editor->filterManager()->config() == editor->config().get() &&
                   view->drawnState() == view->currentState();
        };
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(int(testsupport::kWaitSeconds));
        // The window draws its frames (the view's stale content among them) as the screen does.
        while (!drawnNow() && std::chrono::steady_clock::now() < end) {
            clock.advance(0.02);
            base::RunLoop::runUntil(drawnNow, 0.02);
            window->render(1);
        }
        EXPECT_TRUE(drawnNow()) << "the view never drew the editor's state";
        const ui::Image& drawn = view->snapshot();
        const QImage pixels = drawn.qimage().convertToFormat(QImage::Format_RGBA8888);
        const double scale = view->contentScaleFactor();
        const base::Rect r = view->imageDisplayRect();
        // One pixel in from each side: the edge pixels blend with the background.
        const QRect inside(int(std::ceil(r.minX() * scale)) + 1, int(std::ceil(r.minY() * scale)) + 1,
                           int(std::floor(r.width() * scale)) - 2, int(std::floor(r.height() * scale)) - 2);
        return pixels.copy(inside.intersected(pixels.rect()));
    }
    QImage savedPixels(QSize size) {
        press(editor->saveButton());
        EXPECT_TRUE(waitFor([&] { return reading->saves > 0 && !editor->saveInProgress(); }));
        EXPECT_EQ(reading->saves, 1);
        return testsupport::scaledInside(reading->saved, size);
    }

    std::shared_ptr<ReadingPresenter> reading = std::make_shared<ReadingPresenter>();
};

const Row kRows[] = {
    {"TuneExposure",
     [](ShownEqualsSavedTest& t) {
         t.raiseExposureInTuneMode();
         t.applyTuneMode();
     }},
    {"TuneColourAndDetail",
     [](ShownEqualsSavedTest& t) {
         t.key("a");
         ASSERT_TRUE(t.editor->inTuneMode());
         for (const char* mode : {"C", "V", "A"}) {
             t.key(mode);
             for (int i = 0; i < 5; ++i) t.key(ui::KeyInput::RightArrow);
         }
         t.key("S", ui::KeyModifier::Shift);
         for (int i = 0; i < 5; ++i) t.key(ui::KeyInput::LeftArrow);
         // The panels' own values (colour equaliser, split toning, tone curve).
         t.setValue("Tune.Hue.Orange", 0.4);
         t.setValue("Tune.SplitToning.HiliteSat", 0.5);
         t.setValue("Tune.Balance.Darks", 0.4);
         t.applyTuneMode();
     }},
    {"Focus",
     [](ShownEqualsSavedTest& t) {
         // Opens circular; the feathering narrowed by its slider.
         auto panel = t.openTool<FocusViewController>("f");
         ASSERT_TRUE(panel);
         ZOVSlider& feathering = *panel->featheringSlider();
         t.drag(feathering, feathering.minimumValue() + 0.25 * (feathering.maximumValue() - feathering.minimumValue()));
         t.applyTool(*panel);
     }},
    {"Vignette",
     [](ShownEqualsSavedTest& t) {
         auto panel = t.openTool<VignetteViewController>("v");
         ASSERT_TRUE(panel);
         t.drag(*panel->amountSlider(), 0.7);
         t.applyTool(*panel);
     }},
    {"GeometryCrop",
     [](ShownEqualsSavedTest& t) {
         auto tool = t.openTool<GeometryViewController>("g");
         ASSERT_TRUE(tool);
         // The crop's top-left corner dragged in by three tenths of its size (the bottom-right one lies
         // under the tool's controls).
         auto overlay = tool->overlayView();
         ASSERT_TRUE(overlay);
         const base::Rect crop = overlay->cropRectInView();
         t.window->drag(overlay->convertPointToView({crop.minX() + 2, crop.minY() + 2}, nullptr),
                        overlay->convertPointToView({crop.minX() + 0.3 * crop.width(), crop.minY() + 0.3 * crop.height()},
                                                    nullptr));
         t.settle(1);
         const base::Rect cropped = tool->values().cropRectangle();
         ASSERT_LT(cropped.width(), 0.8);
         ASSERT_LT(cropped.height(), 0.8);
         t.applyTool(*tool);
     }},
    {"Effect",
     [](ShownEqualsSavedTest& t) {
         auto tool = t.openTool<ZOVEffectsViewController>("e");
         ASSERT_TRUE(tool);
         t.tapNamed(*tool->collectionView(), ZOVEffectTemplatesManager::sharedManager().packs(), "Graphic");
         ASSERT_TRUE(t.waitFor([&] { return tool->currentEffectPack() != nullptr; }));
         t.tapNamed(*tool->collectionView(), tool->currentEffectPack()->templates(), "Negative");
         ASSERT_TRUE(tool->selectedEffect());
         t.settle(0.5);
         t.applyTool(*tool);
     }},
    {"Stickers",
     [](ShownEqualsSavedTest& t) {
         auto tool = t.openToolFromStrip<StickersViewController>(ModePickerModes::Stickers);
         ASSERT_TRUE(tool);
         t.tapItem(*tool->collectionView(), 0);
         ASSERT_TRUE(tool->currentStickerPack());
         t.tapItem(*tool->collectionView(), 0);
         t.settle(2);
         ASSERT_EQ(tool->stickerViews().size(), 1u);
         t.applyTool(*tool);
     }},
    {"FlattenedAdjustments",
     [](ShownEqualsSavedTest& t) {
         t.raiseExposureInTuneMode();
         t.choose(&ZOVSelectiveFilterViewController::flatButton);
         // Rendered on a worker under the progress HUD: done once tune mode has ended and the HUD gone.
         ASSERT_TRUE(t.waitFor(
             [&] { return !t.editor->inTuneMode() && !ui::ProgressHUD::HUDForView(t.editor->view()); }));
         ASSERT_TRUE(t.editor->baseImageChanged());
     }},
    {"AdjustmentsGradient",
     [](ShownEqualsSavedTest& t) {
         t.raiseExposureInTuneMode();
         t.choose(&ZOVSelectiveFilterViewController::gradientButton);
         std::shared_ptr<ZOVGradientViewController> panel;
         ASSERT_TRUE(t.waitFor([&] {
             panel = std::dynamic_pointer_cast<ZOVGradientViewController>(t.editor->currentModeViewController());
             return panel && panel->overlayView() && panel->overlayView()->window();
         }));
         t.settle(1);
         // The gradient's centre dragged on the photo from the middle to a quarter of the way in from the left.
         auto position = t.editor->filterManager()->config().parameterConfigurationNamed("Mask.Gradient.Position");
         ASSERT_TRUE(position);
         ASSERT_TRUE(position->isDefault());
         const base::Rect photo = t.editor->glkFilteredImageView()->imageDisplayRect();
         auto view = t.editor->glkFilteredImageView();
         t.window->layoutIfNeeded();
         t.window->drag(view->convertPointToView(photo.center(), nullptr),
                        view->convertPointToView({photo.minX() + 0.25 * photo.width(), photo.midY()}, nullptr));
         t.settle(1);
         ASSERT_FALSE(position->isDefault()) << "the drag moved no gradient";
         t.pressItem(panel->applyBarButtonItem());
         ASSERT_TRUE(t.waitFor([&] { return !t.editor->currentModeViewController() && !t.editor->inTuneMode(); }));
         t.settle(1);
     }},
    {"AdjustmentsBrush",
     [](ShownEqualsSavedTest& t) {
         t.raiseExposureInTuneMode();
         t.choose(&ZOVSelectiveFilterViewController::brushButton);
         auto paint = t.paintScreen();
         ASSERT_TRUE(paint);
         auto operations = std::make_shared<MaskOperationViewController>();
         paint->maskOperationControllerDidSelectOperation(*operations, MaskOperation::kGradientCircular);
         t.settle(0.8);
         t.applyPaint(*paint);
     }},
    {"FrameWithTemplate",
     [](ShownEqualsSavedTest& t) {
         auto tool = t.openToolFromStrip<ZOVFrameViewController>(ModePickerModes::Frames);
         ASSERT_TRUE(tool);
         t.tapItem(*tool->collectionView(), 0);
         ASSERT_TRUE(tool->currentFramePack());
         t.tapItem(*tool->collectionView(), 1);
         ASSERT_TRUE(tool->frameConfiguration().frameTemplate());
         t.drag(*tool->matSlider(), 0.5);
         t.settle(2);
         t.applyTool(*tool);
     }},
    // A mat without a frame is the first pack's mat-only frame (without a frame the tool offers no mat).
    {"FrameMatWithoutTemplate",
     [](ShownEqualsSavedTest& t) {
         auto tool = t.openToolFromStrip<ZOVFrameViewController>(ModePickerModes::Frames);
         ASSERT_TRUE(tool);
         t.tapItem(*tool->collectionView(), 0);
         ASSERT_TRUE(tool->currentFramePack());
         t.tapNamed(*tool->collectionView(), tool->currentFramePack()->templates(), "NoFrame");
         ASSERT_TRUE(tool->frameConfiguration().frameTemplate());
         t.drag(*tool->matSlider(), 0.6);
         t.settle(2);
         t.applyTool(*tool);
     }},
    {"FramesBrush",
     [](ShownEqualsSavedTest& t) {
         auto tool = t.openToolFromStrip<ZOVFrameViewController>(ModePickerModes::Frames);
         ASSERT_TRUE(tool);
         t.tapItem(*tool->collectionView(), 0);
         t.tapItem(*tool->collectionView(), 1);
         t.settle(1);
         t.pressItem(tool->secondaryBarButtonItem());
         auto paint = t.paintScreen();
         ASSERT_TRUE(paint);
         auto operations = std::make_shared<MaskOperationViewController>();
         paint->maskOperationControllerDidSelectOperation(*operations, MaskOperation::kGradientCircular);
         t.settle(0.8);
         t.applyPaint(*paint);
     }},
    {"Text",
     [](ShownEqualsSavedTest& t) {
         t.tapMode(ModePickerModes::Text);
         std::shared_ptr<ZOVTextOverlaysViewController> tool;
         ASSERT_TRUE(t.waitFor([&] {
             tool = t.editor->textOverlaysViewController();
             return tool && tool->presentingViewController();
         }));
         t.settle(1);
         tool->addTextOverlayWithText("Shown", std::string("DejaVuSans-Bold"), ui::Color(1, 0.8, 0.1, 1),
                                      {0.0, 0.0}, 0, 0, 0.3, 0.0, false);
         t.settle(0.5);
         t.pressItem(tool->navigationBar()->topItem()->rightBarButtonItem());
         ASSERT_TRUE(t.waitFor([&] { return !t.editor->textOverlaysViewController(); }));
         t.settle(1);
     }},
};

TEST_P(ShownEqualsSavedTest, TheViewShowsWhatSaveWrites) {
    const auto& [row, photo] = GetParam();
    row.reach(*this);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(editor->haveUnsavedChanges()) << "the row changed nothing";
    const QImage shown = shownPixels();
    ASSERT_FALSE(shown.isNull());
    const QImage saved = savedPixels(shown.size());
    ASSERT_FALSE(saved.isNull()) << "nothing was saved";
    testsupport::expectShownIsSaved(std::string(row.name) + (photo == Photo::DNG ? "-DNG" : "-JPEG"), shown, saved,
                                    kTolerance);
}

INSTANTIATE_TEST_SUITE_P(EditorTools, ShownEqualsSavedTest,
                         ::testing::Combine(::testing::ValuesIn(kRows), ::testing::Values(Photo::JPEG, Photo::DNG)),
                         [](const ::testing::TestParamInfo<std::tuple<Row, Photo>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Photo::DNG ? "_DNG" : "_JPEG");
                         });

}  // namespace
