// The editor's side of the text tool: opening it with a still and the document's captions, the picture
// flown between the photo views on opening and closing, Apply as one undo step, Cancel leaving the
// document exactly as it was; and the stored captions rendered into the photo where the tool showed them,
// in the face their stored name opens with, under every quarter turn and a crop.
#include <QImage>
#include <QKeyEvent>
#include <cmath>

#include "decorations/core/ZOVTextOverlayDefinition.h"
#include "decorations/ui/ZOVTextOverlaysViewController.h"
#include "editmodel/core/ParameterConfiguration.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "platform/base/PropertyList.h"
#include "platform/gl/Context.h"
#include "platform/imaging/UIImageConversion.h"
#include "platform/ui/DesktopInput.h"
#include "platform/ui/FontFaces.h"
#include "tests/editor/screen/EditorTestSupport.h"
#include "viewer/ui/ImageViewTransitionAnimator.h"
#include "viewer/ui/ZOVPhotoViewTransitionAnimator.h"
#include "viewer/ui/ZOVViewerTransitions.h"

namespace {

using editortest::EditorTest;

base::Value captions(base::Array definitions) {
    return base::Value(std::move(definitions));
}

base::Value caption(const std::string& text, const char* position, std::int64_t horizontal,
                    std::int64_t vertical, const char* font = "DejaVuSans-Book", double scale = 0.1) {
    return base::Value(base::Dictionary{{"Text", base::Value(text)},
                                        {"TextColor", base::Value("[1 1 0 1]")},
                                        {"Scale", base::Value(scale)},
                                        {"FontName", base::Value(font)},
                                        {"Angle", base::Value(0.0)},
                                        {"Position", base::Value(position)},
                                        {"HorizontalPositioning", base::Value(horizontal)},
                                        {"VerticalPositioning", base::Value(vertical)}});
}

class TextHandOffTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        editor = present(fileAsset(
            editortest::writeJPEG(file("text.jpg"), 96, 64, QColor(40, 60, 200), QColor(40, 60, 200))));
        ASSERT_TRUE(waitForWorkingImage(editor));
        settle(0.5);
    }
    base::Value definitions() {
        auto parameter = editor->config()->parameterConfigurationNamed("Text.TextDefinitions");
        const base::Value* value = parameter ? parameter->value().plain() : nullptr;
        return value ? *value : base::Value();
    }
    void setDefinitions(base::Value value) {
        editor->config()
            ->parameterConfigurationNamed("Text.TextDefinitions")
            ->setValue(ParameterValue(value));
    }
    std::shared_ptr<ZOVTextOverlaysViewController> openTool() {
        editor->enterTextMode();
        // The tool is presented once the photo is back at zoom 1.
        waitFor([&] {
            auto tool = editor->textOverlaysViewController();
            return tool && tool->presentingViewController();
        });
        settle(1.0);
        auto tool = editor->textOverlaysViewController();
        return tool && tool->presentingViewController() ? tool : nullptr;
    }

};

TEST_F(TextHandOffTest, ApplyStoresTheCaptionsAsOneUndoStepAndReopeningShowsThemInPlace) {
    setDefinitions(captions({caption("First", "[0.05 0.05]", -1, -1)}));
    auto tool = openTool();
    ASSERT_TRUE(tool);
    // The still shows the photo without its captions: no yellow anywhere.
    const QImage still = tool->image().qimage().convertToFormat(QImage::Format_RGBA8888);
    int yellow = 0;
    for (int y = 0; y < still.height(); ++y)
        for (int x = 0; x < still.width(); ++x) {
            const QColor c = still.pixelColor(x, y);
            if (c.red() > 150 && c.green() > 150 && c.blue() < 100) ++yellow;
        }
    EXPECT_EQ(yellow, 0);
    ASSERT_EQ(tool->textOverlayViews().size(), 1u);
    tool->addTextOverlayWithText("Second", std::string("AvenirNext-DemiBold"), ui::Color(1, 0, 0, 1),
                                 {0.1, -0.2}, 0, 0, 0.07, 0.3, false);
    std::vector<base::Point> centres;
    for (const auto& view : tool->textOverlayViews()) centres.push_back(view->center());
    tool->applyAction();
    settle(1.0);
    EXPECT_FALSE(editor->textOverlaysViewController());
    EXPECT_EQ(editor->currentPickerMode(), ModePickerModes::None);
    EXPECT_EQ(editor->undoManager().undoActionName(), "Text");

    // Saved with the document (its property list) and opened again: same places, same font names.
    const base::Value stored = definitions();
    ASSERT_EQ(stored.arrayValue()->size(), 2u);
    auto bytes = base::PropertyList::write(stored);
    ASSERT_TRUE(bytes.ok());
    auto reread = base::PropertyList::read(bytes.value());
    ASSERT_TRUE(reread.ok());
    setDefinitions(reread.value());
    auto reopened = openTool();
    ASSERT_TRUE(reopened);
    const auto views = reopened->textOverlayViews();
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[1]->fontName(), "AvenirNext-DemiBold");
    EXPECT_EQ(views[1]->textColor(), ui::Color(1, 0, 0, 1));
    EXPECT_DOUBLE_EQ(views[1]->rotationAngle(), 0.3);
    for (std::size_t i = 0; i < views.size(); ++i) {
        EXPECT_NEAR(views[i]->center().x, centres[i].x, 1e-6) << i;
        EXPECT_NEAR(views[i]->center().y, centres[i].y, 1e-6) << i;
    }
    reopened->cancelAction();
    settle(1.0);

    // Undo takes the captions back to the one from before.
    editor->undoManager().undo();
    settle(1.0);
    ASSERT_TRUE(definitions().arrayValue());
    EXPECT_EQ(definitions().arrayValue()->size(), 1u);
}

TEST_F(TextHandOffTest, CancelLeavesTheDocumentExactlyAsItWas) {
    setDefinitions(captions({caption("Stay", "[0 0]", 0, 0)}));
    const FilterSettings before = editor->config()->filterSettings();
    auto tool = openTool();
    ASSERT_TRUE(tool);
    tool->textOverlayViews().front()->setText("Changed");
    tool->addTextOverlayWithText("New", std::nullopt, ui::Color::white(), {0, 0}, 0, 0, 0.05, 0, false);
    tool->cancelAction();
    settle(1.0);
    EXPECT_FALSE(editor->textOverlaysViewController());
    EXPECT_EQ(editor->config()->filterSettings(), before);
    EXPECT_FALSE(editor->undoManager().canUndo());
    EXPECT_EQ(editor->currentPickerMode(), ModePickerModes::None);
}

// Typed on the keyboard through the window, as the desktop delivers keys: the editor's letter and
// digit commands (Focus on "f", the tools on 1-4) never take a key meant for the caption.
TEST_F(TextHandOffTest, TypedCaptionKeepsEveryLetterAndApplyOpensNoOtherTool) {
    const FilterSettings before = editor->config()->filterSettings();
    auto tool = openTool();
    ASSERT_TRUE(tool);
    tapCenterOf(*tool->addButton());
    settle(1.0);
    ASSERT_TRUE(tool->textView()->isFirstResponder());
    const std::string typed = "Paris 2025 fox hack 1234";
    for (char c : typed) {
        const bool upper = c >= 'A' && c <= 'Z';
        const int key = c == ' ' ? Qt::Key_Space : upper ? Qt::Key_A + (c - 'A')
                                              : c >= 'a' && c <= 'z' ? Qt::Key_A + (c - 'a')
                                                                     : Qt::Key_0 + (c - '0');
        EXPECT_TRUE(ui::handleKeyEvent(*window, QKeyEvent(QEvent::KeyPress, key,
                                                          upper ? Qt::ShiftModifier : Qt::NoModifier,
                                                          QString(QChar(c)))))
            << c;
        settle(0.1);
    }
    EXPECT_EQ(tool->textView()->text(), typed);
    EXPECT_EQ(editor->textOverlaysViewController(), tool);
    EXPECT_EQ(editor->currentPickerMode(), ModePickerModes::None);
    tool->applyAction();
    settle(1.0);
    EXPECT_FALSE(editor->textOverlaysViewController());
    EXPECT_EQ(editor->currentPickerMode(), ModePickerModes::None);
    EXPECT_EQ(editor->undoManager().undoActionName(), "Text");
    const base::Value stored = definitions();
    ASSERT_TRUE(stored.arrayValue());
    ASSERT_EQ(stored.arrayValue()->size(), 1u);
    EXPECT_EQ(ZOVTextOverlayDefinition::fromArray(*stored.arrayValue()).front().text, typed);
    // Nothing but the captions changed: no tool's parameter (a focus blur) came with them.
    editor->undoManager().undo();
    settle(1.0);
    EXPECT_EQ(editor->config()->filterSettings(), before);
    EXPECT_FALSE(editor->undoManager().canUndo());
}

// A caption longer than the photo is wide shrinks to fit it, and the field grows to show the lines
// being typed.
TEST_F(TextHandOffTest, LongCaptionFitsThePhotoAndTheFieldShowsItsLines) {
    auto tool = openTool();
    ASSERT_TRUE(tool);
    tapCenterOf(*tool->addButton());
    settle(1.0);
    const double oneLineBar = tool->textBarView()->frame().height();
    const std::string words = "A long caption about the evening walk along the river in Paris 2025";
    for (char c : words) window->handleText(std::string(1, c));
    settle(0.5);
    auto caption = tool->textOverlayViews().back();
    EXPECT_EQ(caption->text(), words);
    EXPECT_LE(caption->bounds().size.width - 2 * ZOVTextOverlayView::kTextMargin, tool->imageRect().size.width + 0.5);
    EXPECT_LT(caption->fontScale(), ZOVTextOverlayDefinition::kDefaultScale);
    // The field is tall enough for its wrapped lines, and its first line is still in view.
    auto field = tool->textView();
    EXPECT_GT(tool->textBarView()->frame().height(), oneLineBar);
    EXPECT_GE(field->bounds().height() + 0.5, field->contentHeight());
    EXPECT_EQ(field->bounds().origin.y, 0);
    EXPECT_LE(tool->textBarView()->frame().maxY(), tool->bottomBar()->frame().minY() + 0.5);
}

// ---- Rendering the stored captions ----

struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool empty() const { return right < left; }
};

Box yellowBox(const QImage& image) {
    Box box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() < 180 || c.green() < 180 || c.blue() > 120) continue;
            box.left = std::min(box.left, x);
            box.right = std::max(box.right, x);
            box.top = std::min(box.top, y);
            box.bottom = std::max(box.bottom, y);
        }
    return box;
}

// The viewer's image-view flight, installed as at start-up, runs when the tool opens and closes: the still flies
// from the editor's photo view to the tool's, the tool's picture (with its caption) flies back; halfway the
// picture lies between the two rectangles, shown on screen, and each screen shows its photo when it lands.
TEST_F(TextHandOffTest, OpeningAndClosingFlyThePictureBetweenThePhotoViews) {
    std::vector<std::shared_ptr<ImageViewTransitionAnimator>> flights;
    installViewerTransitions();
    ui::TransitionAnimators::install(
        [](const ui::PictureFlight& flight) -> std::shared_ptr<ui::ViewControllerAnimatedTransitioning> {
            return makePictureFlightAnimator(flight);
        },
        [&](const ui::Image& picture, std::shared_ptr<ui::View> from, ui::ContentMode fromMode,
            std::shared_ptr<ui::View> to, ui::ContentMode toMode)
            -> std::shared_ptr<ui::ViewControllerAnimatedTransitioning> {
            flights.push_back(makeImageViewFlightAnimator(picture, std::move(from), fromMode, std::move(to), toMode));
            return flights.back();
        });
    struct Uninstall {
        ~Uninstall() { ui::TransitionAnimators::install(nullptr, nullptr); }
    } uninstall;
    auto isBlue = [](const QColor& c) { return c.blue() > 150 && c.red() < 100 && c.green() < 110; };
    // The picture halfway: its on-screen frame strictly between the flight's rectangles, the photo there.
    auto expectHalfway = [&](const ImageViewTransitionAnimator& flight) {
        const auto& flying = flight.flyingView();
        ASSERT_TRUE(flying);
        const base::Rect from = flight.sourceRect(), to = flight.destinationRect();
        auto apart = [](const base::Rect& a, const base::Rect& b) {
            return std::abs(a.minX() - b.minX()) + std::abs(a.minY() - b.minY()) +
                   std::abs(a.width() - b.width()) + std::abs(a.height() - b.height());
        };
        ASSERT_GT(apart(from, to), 8) << "the picture has nowhere to fly";
        ASSERT_TRUE(waitFor([&] {
            return flying->superview() && apart(flying->presentationFrame(), from) >= apart(from, to) / 2;
        }, 2));
        const base::Rect frame = flying->presentationFrame();
        EXPECT_GT(apart(frame, to), 2) << "the picture is not on its way";
        auto between = [](double v, double a, double b) { return v >= std::min(a, b) - 1 && v <= std::max(a, b) + 1; };
        EXPECT_TRUE(between(frame.minX(), from.minX(), to.minX()) && between(frame.minY(), from.minY(), to.minY()) &&
                    between(frame.width(), from.width(), to.width()) &&
                    between(frame.height(), from.height(), to.height()));
        const base::Rect shown = flying->superview()->convertRectToView(frame, nullptr);
        const QColor middle = window->render(1).qimage().pixelColor(int(shown.midX()), int(shown.midY()));
        EXPECT_TRUE(isBlue(middle)) << middle.name().toStdString();
    };
    auto photoShownIn = [&](const ui::View& view) {
        const base::Rect rect = view.convertRectToView(view.bounds(), nullptr);
        const QColor middle = window->render(1).qimage().pixelColor(int(rect.midX()), int(rect.midY()));
        return isBlue(middle);
    };

    setDefinitions(captions({caption("Shown", "[0.1 0.1]", -1, -1, "DejaVuSans-Book", 0.3)}));
    editor->enterTextMode();
    ASSERT_TRUE(waitFor([&] { return !flights.empty(); }));
    ASSERT_EQ(flights.size(), 1u);
    auto tool = editor->textOverlaysViewController();
    ASSERT_TRUE(tool);
    auto opening = flights[0];
    const auto photoView = editor->glkFilteredImageView();
    const base::Rect photoRect = photoView->convertRectToView(photoView->bounds(), nullptr);
    // From the photo as the editor shows it to the tool's photo view, both aspect fitted (3:2).
    EXPECT_TRUE(photoRect.insetBy(-0.5, -0.5).contains(opening->sourceRect()));
    EXPECT_NEAR(opening->sourceRect().width() / opening->sourceRect().height(), 1.5, 0.03);
    EXPECT_NEAR(opening->destinationRect().width() / opening->destinationRect().height(), 1.5, 0.03);
    // The still, without its caption.
    EXPECT_TRUE(yellowBox(opening->flyingView()->image().qimage().convertToFormat(QImage::Format_RGBA8888)).empty());
    expectHalfway(*opening);
    ASSERT_TRUE(waitFor([&] {
        return !opening->flyingView()->superview() && !tool->isBeingPresented() && tool->view()->alpha() == 1 &&
               tool->imageView()->alpha() == 1;
    }));
    EXPECT_TRUE(tool->view()->window());
    EXPECT_TRUE(photoShownIn(*tool->imageView())) << "the tool does not show the photo after the flight";

    tool->cancelAction();
    ASSERT_TRUE(waitFor([&] { return flights.size() == 2; }));
    auto closing = flights[1];
    // From the tool's photo view back to the editor's.
    EXPECT_NEAR(closing->sourceRect().width(), opening->destinationRect().width(), 1);
    EXPECT_TRUE(photoView->convertRectToView(photoView->bounds(), nullptr)
                    .insetBy(-0.5, -0.5)
                    .contains(closing->destinationRect()));
    // The tool's picture carries its caption.
    EXPECT_FALSE(yellowBox(closing->flyingView()->image().qimage().convertToFormat(QImage::Format_RGBA8888)).empty());
    expectHalfway(*closing);
    ASSERT_TRUE(waitFor([&] {
        return !closing->flyingView()->superview() && !editor->textOverlaysViewController() &&
               !tool->presentingViewController() && photoView->alpha() == 1;
    }));
    settle(0.5);
    // The editor is back on screen, whole, with its photo.
    EXPECT_EQ(container->view()->superview().get(), window.get());
    EXPECT_FALSE(container->view()->isHidden());
    EXPECT_EQ(container->view()->alpha(), 1);
    EXPECT_EQ(photoView->window(), window.get());
    EXPECT_TRUE(photoShownIn(*photoView)) << "the editor does not show the photo after the flight back";
}

TEST_F(TextHandOffTest, StoredCaptionsRenderAnchoredToTheEditedPhotoUnderEveryQuarterTurnAndCrop) {
    struct Geometry {
        double rotate;
        std::vector<double> crop;
    };
    const Geometry geometries[] = {
        {0, {0, 0, 1, 1}},       {M_PI_2, {0, 0, 1, 1}},    {M_PI, {0, 0, 1, 1}},
        {-M_PI_2, {0, 0, 1, 1}}, {0, {0.2, 0.1, 0.6, 0.7}}, {M_PI_2, {0.1, 0.25, 0.5, 0.6}},
    };
    auto manager = ZOVFilterManager::createWithEaglContext(gl::Context::create());
    ASSERT_TRUE(manager);
    imaging::Bitmap photo = imaging::Bitmap::allocate(480, 320, imaging::PixelFormat::RGBA8);
    for (int y = 0; y < 320; ++y)
        for (int x = 0; x < 480; ++x) {
            std::uint8_t* p = photo.row(y) + x * 4;
            p[0] = 30, p[1] = 40, p[2] = 160, p[3] = 255;
        }
    manager->setInputImage(imaging::Image::fromBitmap(std::move(photo)));
    // Top-left and bottom-right anchors; the stored font name is one this desktop does not have.
    const char* font = "AvenirNext-Bold";
    for (const auto& [horizontal, vertical] : {std::pair<std::int64_t, std::int64_t>{-1, -1}, {1, 1}}) {
        FilterConfigurationSet& config = manager->config();
        config.parameterConfigurationNamed("Text.TextDefinitions")
            ->setValue(ParameterValue(captions({caption("HM", "[0.04 0.03]", horizontal, vertical, font)})));
        for (const Geometry& geometry : geometries) {
            SCOPED_TRACE(std::to_string(geometry.rotate) + " crop " + std::to_string(geometry.crop[0]) +
                         " anchor " + std::to_string(horizontal));
            config.parameterConfigurationNamed("Geometry.Rotate")
                ->setValue(ParameterValue(base::Value(geometry.rotate)));
            config.parameterConfigurationNamed("Geometry.CropRectangle")
                ->setValue(ParameterValue(ParameterVector{geometry.crop}));
            manager->imageGeometryChanged();
            const imaging::Image output = manager->outputImage();
            auto bitmap = manager->ciContext()->render(output, output.extent(), imaging::PixelFormat::RGBA8,
                                                       imaging::ColorSpace::SRGB);
            ASSERT_TRUE(bitmap);
            const QImage rendered = imaging::qimageFromBitmap(*bitmap).copy();
            const double w = rendered.width(), h = rendered.height(), d = std::hypot(w, h);
            const Box box = yellowBox(rendered);
            ASSERT_FALSE(box.empty());
            // The glyph box of the same text in the face the stored name opens with, at 0.1 x diagonal.
            const QImage glyphs = ui::FontFaces::textImage("HM", font, 0.1 * d, 1);
            const double inkWidth = box.right - box.left + 1;
            EXPECT_NEAR(inkWidth, glyphs.width(), glyphs.width() * 0.12);
            if (horizontal == -1) {
                EXPECT_GE(box.left, 0.04 * d - 1);
                EXPECT_LE(box.left, 0.04 * d + 0.1 * d * 0.15);
                EXPECT_GE(box.top, 0.03 * d - 1);
                EXPECT_LE(box.top, 0.03 * d + glyphs.height() * 0.4);
            } else {
                EXPECT_LE(box.right, w - 0.04 * d);
                EXPECT_GE(box.right, w - 0.04 * d - 0.1 * d * 0.15);
                EXPECT_LE(box.bottom, h - 0.03 * d);
                EXPECT_GE(box.bottom, h - 0.03 * d - glyphs.height() * 0.4);
            }
        }
    }
}

}  // namespace
