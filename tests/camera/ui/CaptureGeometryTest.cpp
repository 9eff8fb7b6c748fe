// What the camera draws at its size: the output format read whole in its label, and the preview that
// turns with the window's shape and keeps the picture's proportions.
#include "CaptureScreenFixture.h"
#include "camera/core/ZOVCaptureFilterChain.h"
#include "platform/ui/Label.h"
#include "support/WindowResize.h"

namespace {

class CaptureGeometryTest : public cameratest::CaptureScreenFixture {};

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
        const double width = label->bounds().width();
        const double height = label->bounds().height();
        double textHeight = 0;
        for (std::size_t start = 0; start <= text.size();) {
            const std::size_t end = std::min(text.find('\n', start), text.size());
            const base::Size line = label->font().sizeOfString(text.substr(start, end - start));
            EXPECT_LE(line.width, width) << "'" << text.substr(start, end - start) << "' is cut";
            textHeight += line.height;
            start = end + 1;
        }
        EXPECT_LE(textHeight, height) << text << " is cut below";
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
// shown control lies inside it and answers where it is drawn, and the preview is drawn in the shape of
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
    }, "camera");
}

}  // namespace
