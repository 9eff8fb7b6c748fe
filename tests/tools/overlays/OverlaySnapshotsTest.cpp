// Each overlay drawn over a photo in a headless window: the guide's white line where its parameters put it,
// the crop overlay's dimming outside the crop only; the pictures go to $PIXQUA_SNAPSHOT_DIR/editor/overlays.
#include "OverlayTestSupport.h"

#include <QImage>

#include <cmath>
#include <filesystem>
#include <functional>

#include "platform/ui/ImageRenderer.h"
#include "platform/ui/ImageView.h"
#include "tools/ui/overlays/FIOverlayViewFilterParameters.h"
#include "tools/ui/overlays/FIOverlayViewFocusAreas.h"
#include "tools/ui/overlays/FIOverlayViewGeometry.h"
#include "tools/ui/overlays/FIOverlayViewGradients.h"

using overlaytest::OverlayTest;

namespace {

// Picture pixels per window point: the 320 × 480 window renders as 640 × 960 pixels.
constexpr double kScale = 2;
// In window points. Its middle, (160, 60 + 240 / 2), is kSnapshotCentre, so the two have to change
// together.
const base::Rect kImageFrame{0, 60, 320, 240};
constexpr base::Point kSnapshotCentre{160, 180};
// Guide lengths are fractions of this unit, half the square root of the image's displayed area:
// about 138.6 points here, so a radius of 0.5 is about 69.3.
const double kUnit = 0.5 * std::sqrt(320.0 * 240.0);

// A photo whose channels stay below 190, so that the guides' white stands out.
ui::Image photo() {
    return ui::ImageRenderer(kImageFrame.size, {.scale = 1}).image([](ui::GraphicsContext& context) {
        context.drawLinearGradient({{0, ui::Color(0.25, 0.35, 0.5)}, {1, ui::Color(0.55, 0.45, 0.3)}}, {0, 0},
                                   {320, 240});
        context.setFillColor(ui::Color(0.2, 0.5, 0.3));
        context.fillEllipse({40, 130, 120, 80});
        context.setFillColor(ui::Color(0.6, 0.3, 0.3));
        context.fillRect({210, 40, 70, 90});
    });
}

// Searches 4 pixels each way, which is 2 points at this scale, so a thin or antialiased line may
// lie slightly off the computed point. Positions beyond the picture are skipped, and a point
// wholly outside it therefore finds nothing.
bool whiteNear(const QImage& picture, base::Point point) {
    const int cx = int(std::lround(point.x * kScale)), cy = int(std::lround(point.y * kScale));
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx) {
            const int x = cx + dx, y = cy + dy;
            if (x < 0 || y < 0 || x >= picture.width() || y >= picture.height()) continue;
            const QColor c = picture.pixelColor(x, y);
            if (c.red() > 225 && c.green() > 225 && c.blue() > 225) return true;
        }
    return false;
}

// There is no bounds check here, unlike in whiteNear, so the point must lie inside the picture.
QColor colourAt(const QImage& picture, base::Point point) {
    return picture.pixelColor(int(point.x * kScale), int(point.y * kScale));
}

// The members are public because the lambdas in the case table reach the provider and
// gestureOverlay through a reference to the fixture.
class OverlaySnapshotsTest : public OverlayTest {
public:
    void SetUp() override {
        // Comes first, since it creates the window and the provider used below.
        OverlayTest::SetUp();
        auto imageView = std::make_shared<ui::ImageView>(kImageFrame);
        imageView->setImage(photo());
        // Added before any overlay, so that the overlays are drawn on top of the photo.
        window->addSubview(imageView);
        provider->displayRect = kImageFrame;
        provider->originalSize = base::Size{3200, 2400};
    }
    QImage shoot(const std::string& name) {
        // Lets fades and posted work finish on the fake clock; a picture taken earlier could catch
        // a guide half drawn.
        settle(0.6);
        const QImage picture = window->render(kScale).qimage().convertToFormat(QImage::Format_RGB32);
        const auto folder = testsupport::snapshotDir();
        // Without a snapshot folder nothing is written and the checks still run on the returned
        // picture.
        if (!folder.empty()) {
            std::filesystem::create_directories(folder / "editor" / "overlays");
            picture.save(QString::fromStdString((folder / "editor" / "overlays" / (name + ".png")).string()));
        }
        return picture;
    }
    // A gesture overlay over the whole window, shown as while touched (full alpha).
    template <typename T>
    std::shared_ptr<T> gestureOverlay() {
        // The overlay's origin is the window's, so kImageFrame serves unchanged as the display
        // rectangle in the overlay's own coordinates.
        auto overlay = install<T>({0, 0, 320, 480});
        overlay->setAlpha(1.0);
        return overlay;
    }
};

TEST_F(OverlaySnapshotsTest, GuidesLieWhereTheirParametersPutThem) {
    const double r = kUnit * 0.5;  // a radius of 0.5
    // make sets parameters on the fresh provider and installs the overlay; onGuide lists window
    // points where its white line must show. What a case does not set stays at the document's
    // defaults, so changing a default can move the expected points.
    struct Case {
        const char* name;
        std::function<void(OverlaySnapshotsTest&)> make;
        std::vector<base::Point> onGuide;
    } cases[] = {
        {"gradient-circular",
         [](auto& t) { t.template gestureOverlay<FIOverlayViewCircularGradient>(); },
         {{kSnapshotCentre.x + r, kSnapshotCentre.y},
          {kSnapshotCentre.x + r + 0.6 * kUnit, kSnapshotCentre.y}}},
        {"gradient-elliptical",
         [](auto& t) {
             // Only the horizontal half-axis changes: 0.8 units is about 110.9 points, which puts
             // the right end near x = 270.9, while the lower end stays at r.
             t.provider->setNumber("Mask.Gradient.RadiusX", 0.8);
             t.template gestureOverlay<FIOverlayViewEllipticalGradient>();
         },
         {{kSnapshotCentre.x + 0.8 * kUnit, kSnapshotCentre.y}, {kSnapshotCentre.x, kSnapshotCentre.y + r}}},
        {"gradient-linear",
         [](auto& t) {
             // The expected point lies r from the centre along the normal of the turned line,
             // (-sin 0.4, cos 0.4): about (133.0, 243.8).
             t.provider->setNumber("Mask.Gradient.Angle", 0.4);
             t.template gestureOverlay<FIOverlayViewLinearGradient>();
         },
         {{kSnapshotCentre.x - r * std::sin(0.4), kSnapshotCentre.y + r * std::cos(0.4)}}},
        {"gradient-mirrored",
         [](auto& t) { t.template gestureOverlay<FIOverlayViewLinearGradientMirrored>(); },
         {{kSnapshotCentre.x, kSnapshotCentre.y + r},
          {kSnapshotCentre.x + 100, kSnapshotCentre.y + (0.5 + 0.45) * kUnit}}},
        {"vignette",
         [](auto& t) {
             // The position is a fraction of the image, not of the window: (0.3, 0.6) lies at (96,
             // 60 + 144) = (96, 204). The guide is then checked 0.75 r, about 52 points, to the
             // right.
             t.provider->setPoint("Vignette.Position", {0.3, 0.6});
             t.template gestureOverlay<FIOverlayViewVignette>();
         },
         {{0.3 * 320 + 0.75 * r, 60 + 0.6 * 240}}},
        {"focus-circular",
         [](auto& t) { t.template gestureOverlay<FIOverlayViewDepthOfField>(); },
         {{kSnapshotCentre.x + r, kSnapshotCentre.y},
          {kSnapshotCentre.x + r + 0.45 * kUnit, kSnapshotCentre.y}}},
        {"focus-elliptical",
         [](auto& t) {
             // The checked end of the half-axis turns with the ellipse: 0.3 units, about 41.6
             // points, at 0.5 radians from the centre gives about (196.5, 199.9).
             t.provider->setNumber("Focus.Angle", 0.5);
             t.template gestureOverlay<FIOverlayViewEllipticalFocus>();
         },
         {{kSnapshotCentre.x + 0.3 * kUnit * std::cos(0.5),
           kSnapshotCentre.y + 0.3 * kUnit * std::sin(0.5)}}},
        {"focus-linear",
         [](auto& t) { t.template gestureOverlay<FIOverlayViewTiltShift>(); },
         {{kSnapshotCentre.x + 50, kSnapshotCentre.y - r}, {kSnapshotCentre.x - 50, kSnapshotCentre.y + r}}},
        {"parameters",
         [](auto& t) {
             // This overlay gets its document paths from a map, so the map must be set before the
             // picture is taken.
             auto overlay = t.template gestureOverlay<FIOverlayViewFilterParameters>();
             overlay->setAdjustableFilterParameterMap(
                 std::make_shared<const FIOverlayViewFilterParameters::ParameterMap>(
                     FIOverlayViewFilterParameters::ParameterMap{{"Location", "Vignette.Position"},
                                                                 {"Scale", "Vignette.Radius"},
                                                                 {"Angle", "Focus.Angle"}}));
         },
         {{kSnapshotCentre.x + r, kSnapshotCentre.y},
          {kSnapshotCentre.x, kSnapshotCentre.y - 15},
          {kSnapshotCentre.x, kSnapshotCentre.y - r - 6}}},
    };
    for (const Case& c : cases) {
        // A new provider keeps one case's parameters out of the next. It has to be in place before
        // make runs, because install hands the overlay whichever provider the fixture holds then.
        provider = std::make_shared<overlaytest::FakeProvider>();
        provider->displayRect = kImageFrame;
        c.make(*this);
        const QImage picture = shoot(c.name);
        for (const base::Point& point : c.onGuide)
            EXPECT_TRUE(whiteNear(picture, point)) << c.name << " at " << point.x << "," << point.y;
        // Guards against an overlay that paints white everywhere, which would satisfy all the
        // points above.
        EXPECT_FALSE(whiteNear(picture, {5, 295})) << c.name;  // far from every guide
        // make returns nothing, so the overlay is found as the last subview added; the photo below
        // it stays for the next case.
        window->subviews().back()->removeFromSuperview();
    }
}

TEST_F(OverlaySnapshotsTest, TheCropOverlayDimsOnlyOutsideTheCrop) {
    // Taken before any overlay is installed, as the baseline for the colours compared below.
    const QImage bare = shoot("photo");
    // The crop overlay reaches 10 points beyond the image on every side.
    provider->displayRect = {10, 10, 320, 240};
    struct Case {
        const char* name;
        base::Size ratio;
        std::int32_t guide;
    } cases[] = {{"crop-thirds", {0, 0}, 1}, {"crop-golden", {16, 10}, 1}, {"crop-grid", {0, 0}, 2}};
    for (const Case& c : cases) {
        // The image frame {0, 60, 320, 240} grown by 10 points on every side. The display
        // rectangle's (10, 10) inside this view is therefore (0, 60) in the window.
        auto overlay = install<FIOverlayViewGeometry>({-10, 50, 340, 260});
        overlay->setHandleRadius(10);
        overlay->setCropRect({0.1, 0.15, 0.7, 0.75});
        overlay->setCropRatio(c.ratio);
        overlay->setGuideType(c.guide);
        const QImage picture = shoot(c.name);
        // Read back from the overlay, so the sample points follow the crop in force after the
        // ratio is set. Adding the view's origin turns its coordinates into the window's.
        const base::Rect crop = overlay->cropRectInView().offsetBy(-10, 50);  // in the window
        // Halfway between the window's left edge and the crop's: a crop starting at x = 32 is
        // sampled at 16. The crop must leave a strip there.
        const base::Point outside{crop.minX() / 2, crop.midY()};
        const QColor before = colourAt(bare, outside), after = colourAt(picture, outside);
        // The dimming has to halve each channel, as half-transparent black does; the tolerance
        // leaves room for rounding and for small differences in drawing.
        EXPECT_NEAR(after.red(), before.red() / 2.0, 6) << c.name;
        EXPECT_NEAR(after.green(), before.green() / 2.0, 6) << c.name;
        // A fifth of the way in keeps clear of the crop's border and of lines at its thirds, so
        // the photo should show there unchanged.
        const base::Point inside{crop.minX() + crop.width() * 0.2, crop.minY() + crop.height() * 0.2};
        EXPECT_NEAR(colourAt(picture, inside).red(), colourAt(bare, inside).red(), 3) << c.name;
        // Otherwise the next case would be dimmed twice outside its crop.
        overlay->removeFromSuperview();
    }
}

}  // namespace
