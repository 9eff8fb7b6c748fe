// What the camera draws at its size: the output format read whole in its label, and the preview that
// turns with the window's shape and keeps the picture's proportions (also through a resize while it
// records).
#include <QImage>

#include "CaptureScreenFixture.h"
#include "camera/core/ZOVCaptureFilterChain.h"
#include "platform/ui/Label.h"
#include "support/WindowResize.h"

namespace {

class CaptureGeometryTest : public cameratest::CaptureScreenFixture {};

// Where the label's text is cut: a line wider than the label, or lines taller than it, at the type it
// is drawn in; empty when it reads whole.
std::string whereCut(const ui::Label& label) {
    const std::string text = label.text();
    double textHeight = 0;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const base::Size line = label.font().sizeOfString(text.substr(start, end - start));
        if (line.width > label.bounds().width()) return "'" + text.substr(start, end - start) + "' is cut";
        textHeight += line.height;
        start = end + 1;
    }
    return textHeight > label.bounds().height() ? text + " is cut below" : "";
}

// Each view of the top bar (its buttons, the format label, the shooting information; shown or waiting
// to be shown) lies inside the bar and the window, over no other.
::testing::AssertionResult topBarItemsApart(ZOVCaptureViewController& screen, ui::Window& window) {
    const auto& bar = screen.topPanel();
    const base::Rect barRect = bar->convertRectToView(bar->bounds(), nullptr);
    std::vector<std::pair<std::string, base::Rect>> placed;
    for (const auto& item : bar->subviews()) {
        const base::Rect rect = item->convertRectToView(item->bounds(), nullptr);
        if (rect.isEmpty()) continue;
        std::ostringstream name;
        name << testsupport::viewClassName(*item);
        if (auto label = std::dynamic_pointer_cast<ui::Label>(item)) name << " '" << label->text() << "'";
        name << " at " << rect.minX() << "," << rect.minY() << " " << rect.width() << "x" << rect.height();
        if (!barRect.insetBy(-0.5, -0.5).contains(rect) ||
            !window.bounds().insetBy(-0.5, -0.5).contains(rect))
            return ::testing::AssertionFailure() << name.str() << " leaves the top bar or the window";
        for (const auto& [other, otherRect] : placed)
            if (rect.insetBy(0.5, 0.5).intersects(otherRect))
                return ::testing::AssertionFailure() << name.str() << " runs into " << other;
        placed.emplace_back(name.str(), rect);
    }
    return ::testing::AssertionSuccess();
}

// Every line of the format label fits its width at the type it is drawn in (never "RA…").
TEST_F(CaptureGeometryTest, TheFormatLabelShowsTheWholeFormat) {
    struct Case {
        const char* name;
        std::uint64_t rawMode, format;
        double quality;
    };
    const Case cases[] = {
        {"JPG", 0, 0, 0.5}, {"RAW", 1, 0, 0.5}, {"RAW+JPG", 2, 0, 0.9}, {"RAW,HEIC", 3, 1, 0.9}, {"TIFF", 0, 3, 0.5},
    };
    openScreen();
    ASSERT_TRUE(showFrames(1));
    const auto& label = screen->outputModeLabel();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        screen->settingsModel().setImageOutputFormat(test.format);
        screen->settingsModel().setImageCompressionQuality(test.quality);
        screen->settingsModel().setRawMode(test.rawMode);
        screen->updateOutputModeLabel();
        window->layoutIfNeeded();
        const std::string text = label->text();
        ASSERT_FALSE(text.empty());
        if (test.rawMode) {
            EXPECT_EQ(text.rfind("RAW", 0), 0u) << text;
        }
        EXPECT_EQ(whereCut(*label), "");
    }
}

// The preview's turn follows the window's shape: upright in portrait, as delivered in landscape, and
// upright again once the window is portrait again; the picture drawn is of the shape the photo takes.
TEST_F(CaptureGeometryTest, ThePreviewFollowsAResizeToLandscapeAndBack) {
    openScreen();
    ASSERT_TRUE(showFrames(1));
    const base::Size portrait = window->bounds().size;
    const base::Size landscape{portrait.height, portrait.width};
    for (const base::Size size : {landscape, portrait, landscape, portrait}) {
        const bool upright = size.height > size.width;
        SCOPED_TRACE(upright ? "portrait" : "landscape");
        window->transitionToSize(size);
        window->layoutIfNeeded();
        settle(0.5);
        ASSERT_TRUE(showFrames(2));
        EXPECT_EQ(screen->preview()->drawing().previewTransform.isIdentity(), !upright)
            << "the picture is not turned with the window";
        const base::Rect shown = screen->preview()->previewRect();
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_EQ(shown.height() > shown.width(), upright) << "the picture keeps the other shape";
    }
}

// The camera resized from the desktop to landscape and back while it is shown: it fills the window, every
// shown control lies inside it and answers where it is drawn, the top bar's buttons, format and shooting
// information lie apart and read whole (a narrow window too), and the preview is drawn in the shape of
// the photo it takes at each size.
TEST_F(CaptureGeometryTest, TheCameraFollowsAWindowResizedFromTheDesktop) {
    openScreen();
    ASSERT_TRUE(showFrames(1));
    testsupport::expectScreensFollowTheWindow(*window, [this] {
        settle(0.5);
        ASSERT_TRUE(showFrames(2));
        const base::Rect shown = screen->preview()->previewRect();
        ASSERT_FALSE(shown.isEmpty());
        const base::Size size = window->bounds().size;
        EXPECT_EQ(shown.height() > shown.width(), size.height > size.width) << "the picture keeps the other shape";
        EXPECT_TRUE(topBarItemsApart(*screen, *window));
        EXPECT_EQ(whereCut(*screen->outputModeLabel()), "");
        EXPECT_EQ(whereCut(*screen->isoLabel()), "");
    }, "camera");
}

// The viewfinder keeps the picture's shape through a resize while the camera records, at once: the
// frame drawn for the old size, shown until the next comes (a recording on a busy machine draws one
// now and then), is fitted into the resized view rather than stretched over it; the next is drawn
// where the preview places it at the new size.
TEST_F(CaptureGeometryTest, TheViewfinderKeepsThePicturesShapeThroughAResizeWhileRecording) {
    openScreen();
    ASSERT_TRUE(showFrames(1));
    ASSERT_TRUE(startRecording());
    auto recorder = screen->captureManager()->videoRecorder();
    ASSERT_TRUE(showFrames(2));
    // The picture alone: what lies over it is put out of the way.
    for (const auto& view : screen->view()->subviews())
        if (view != screen->glkView()) view->setHidden(true);
    // The extent of the picture in the window, from its pixels (the view around it is black; the
    // scene's darkest edges, at the camera's exposure of the moment, may pass for it: a few points).
    auto pictureShown = [&] {
        const QImage shown = window->render(1).qimage();
        QRect picture;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (qGray(shown.pixel(x, y)) > 2) picture |= QRect(x, y, 1, 1);
        return picture;
    };
    auto shape = [](double width, double height) { return width / std::max(1.0, height); };
    const base::Rect before = screen->preview()->previewRect();
    ASSERT_FALSE(before.isEmpty());
    const QRect portrait = pictureShown();
    // A stretched picture is another shape by a factor of two or more.
    constexpr double kShapeSlack = 0.12, kPlaceSlack = 30;
    EXPECT_NEAR(shape(portrait.width(), portrait.height()), shape(before.width(), before.height()),
                kShapeSlack);

    for (const base::Size size : {testsupport::kLandscapeWindow, testsupport::kPortraitWindow}) {
        SCOPED_TRACE(testsupport::sizeName(size));
        const base::Rect drawn = screen->preview()->previewRect();
        ui::resizeFromDesktop(*window, size);
        window->layoutIfNeeded();
        // No frame has come since: the one drawn for the old size keeps its shape.
        const QRect resized = pictureShown();
        EXPECT_NEAR(shape(resized.width(), resized.height()), shape(drawn.width(), drawn.height()),
                    kShapeSlack)
            << "the picture is stretched to " << resized.width() << " x " << resized.height();
        EXPECT_TRUE(QRect(0, 0, int(size.width), int(size.height)).contains(resized));
        // The next frame is drawn where the preview places it at this size.
        ASSERT_TRUE(showFrames(2));
        const base::Rect placed =
            screen->glkView()->convertRectToView(screen->preview()->previewRect(), nullptr);
        const QRect next = pictureShown();
        EXPECT_NEAR(next.left(), placed.minX(), kPlaceSlack);
        EXPECT_NEAR(next.top(), placed.minY(), kPlaceSlack);
        EXPECT_NEAR(next.width(), placed.width(), kPlaceSlack);
        EXPECT_NEAR(next.height(), placed.height(), kPlaceSlack);
    }
    EXPECT_EQ(recorder->videoCaptureStatus(), ZOVVideoCaptureStatusRecording);
}

}  // namespace
