// Set-up shared by the overlay tests: a Qt application on the offscreen platform, a fake clock, a window
// that hosts an overlay, and a data provider over a real edit document that records what it is asked.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>

#include <memory>
#include <string>
#include <vector>

#include "editmodel/core/FilterConfigurationSet.h"
#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "support/TestSupport.h"
#include "tools/ui/overlays/FIOverlayView.h"

namespace overlaytest {

// Compares origin and size separately, so a failure names the component that differs.
inline void expectRect(const base::Rect& actual, const base::Rect& expected, double tolerance = 1e-9) {
    EXPECT_NEAR(actual.origin.x, expected.origin.x, tolerance);
    EXPECT_NEAR(actual.origin.y, expected.origin.y, tolerance);
    EXPECT_NEAR(actual.size.width, expected.size.width, tolerance);
    EXPECT_NEAR(actual.size.height, expected.size.height, tolerance);
}

inline void ensureApplication() {
    // Qt allows one application object per process, so every test after the first reuses it.
    if (QApplication::instance()) return;
    // QApplication keeps references to argc and argv for as long as it lives, so they have to be
    // static and not locals that vanish on return. The object itself is never deleted.
    static int argc = 1;
    static char name[] = "test_tools_overlays";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// Serves a real document; counts the modal change and every write.
class FakeProvider : public FIOverlayViewDataProviderProtocol {
public:
    FilterConfigurationSet document;
    base::Rect displayRect{20, 40, 200, 100};
    bool modal = true;
    int beginCount = 0, endCount = 0, writeCount = 0;
    // Empty by default, so a test that needs an original size has to set it.
    std::optional<base::Size> originalSize;
    std::vector<std::string> writtenPaths;

    base::Rect imageDisplayRectForOverlayView(const FIOverlayView&) override { return displayRect; }
    ParameterValue valueOfParameter(const std::string& parameter, const std::string& filter) override {
        // A parameter's path is the filter, a dot and the parameter: "Mask.Gradient" and "Angle"
        // read "Mask.Gradient.Angle". A path the document doesn't have gives a default-constructed
        // value.
        auto found = document.parameterConfigurationNamed(filter + "." + parameter);
        return found ? found->value() : ParameterValue();
    }
    void setValue(const ParameterValue& value, const std::string& parameter, const std::string& filter) override {
        // Counted and logged before the lookup, so a write to a path the document doesn't have is
        // recorded too.
        ++writeCount;
        writtenPaths.push_back(filter + "." + parameter);
        if (auto found = document.parameterConfigurationNamed(filter + "." + parameter)) found->setValue(value);
    }
    bool implementsModalParameterChange() const override { return modal; }
    void beginModalParameterChange() override { ++beginCount; }
    void endModalParameterChange() override { ++endCount; }
    std::optional<base::Size> originalImageSizeForOverlayView(const FIOverlayView&) override {
        return originalSize;
    }
    // True from the first begin until the first end. The counts are never reset here, so during a
    // second change it reports false unless the test sets them back to 0.
    bool inModalChange() const { return beginCount > 0 && endCount == 0; }

    double number(const std::string& path) const {
        // The lookup is used without a check, here and in the three helpers below, so the path
        // must exist in the document.
        return document.parameterConfigurationNamed(path)->value().doubleValue(-100);
    }
    base::Point point(const std::string& path) const {
        const ParameterValue value = document.parameterConfigurationNamed(path)->value();
        return {value.vectorValue()->at(0), value.vectorValue()->at(1)};
    }
    void setNumber(const std::string& path, double value) {
        // Goes straight to the document and past setValue, so a test's own preparation doesn't
        // show in writeCount or writtenPaths.
        document.parameterConfigurationNamed(path)->setValue(ParameterValue(base::Value(value)));
    }
    void setPoint(const std::string& path, base::Point point) {
        document.parameterConfigurationNamed(path)->setValue(ParameterValue::vector({point.x, point.y}));
    }
};

// The bounding box, in window points, of the pixels of a window picture inside `area` (window points)
// that `counts` takes (red, green, blue 0...255), and of only those within `radius` of the area's
// centre when one is given; empty when none is.
inline base::Rect drawnBounds(const ui::Image& picture, const base::Rect& area,
                              const std::function<bool(int r, int g, int b)>& counts, double radius = 0) {
    const QImage& pixels = picture.qimage();
    const double scale = picture.scale();
    // Starting values that any counted pixel replaces; maxX still at -1 after the loops means that
    // none was found.
    int minX = INT_MAX, minY = INT_MAX, maxX = -1, maxY = -1;
    for (int y = int(area.minY() * scale); y < int(area.maxY() * scale); ++y)
        for (int x = int(area.minX() * scale); x < int(area.maxX() * scale); ++x) {
            if (x < 0 || y < 0 || x >= pixels.width() || y >= pixels.height()) continue;
            // Distance from the area's centre to the pixel's centre, in window points, so the
            // radius means the same at every scale.
            const double dx = (x + 0.5) / scale - area.midX(), dy = (y + 0.5) / scale - area.midY();
            if (radius > 0 && std::hypot(dx, dy) > radius) continue;
            const QRgb p = pixels.pixel(x, y);
            if (!counts(qRed(p), qGreen(p), qBlue(p))) continue;
            minX = std::min(minX, x), minY = std::min(minY, y);
            maxX = std::max(maxX, x), maxY = std::max(maxY, y);
        }
    if (maxX < 0) return {};
    // The largest indices are inclusive, hence the + 1: at scale 2, columns 10..13 give x = 5 and
    // a width of 2 points.
    return {minX / scale, minY / scale, (maxX + 1 - minX) / scale, (maxY + 1 - minY) / scale};
}

class OverlayTest : public ::testing::Test {
public:
    void SetUp() override {
        // The application has to exist before the window is made, and work left over from an
        // earlier test is drained first so that it cannot run against this one.
        ensureApplication();
        ui::Screen::main().configure(ui::UserInterfaceIdiom::Phone, 2);
        base::RunLoop::drain();
        window = std::make_shared<ui::Window>(base::Rect(0, 0, 320, 480));
        window->setBackgroundColor(ui::Color::black());
        provider = std::make_shared<FakeProvider>();
    }
    void TearDown() override {
        // The gesture environment is shared by the whole process, so touches or recognizers left
        // in it would reach the next test.
        ui::GestureEnvironment::shared().clear();
        base::RunLoop::drain();
    }
    // Steps the fake clock until animations and posted work have run.
    void settle(double seconds = 2) {
        // Moves in steps of 0.05 s and drains after each, so work posted in one step can start
        // something that later steps finish; one large jump would not allow that. The default 2
        // seconds make 40 steps.
        for (int i = 0; i < int(seconds / 0.05); ++i) {
            clock.advance(0.05);
            base::RunLoop::drain();
        }
    }
    template <typename T>
    std::shared_ptr<T> install(base::Rect frame = {0, 0, 320, 480}) {
        auto overlay = FIOverlayView::create<T>(frame);
        // The provider is set before the overlay enters the window, so it is there for the first
        // layout and drawing. A test that swaps the fixture's provider has to do so before this
        // call.
        overlay->setDataProvider(provider);
        window->addSubview(overlay);
        settle(0.3);
        return overlay;
    }
    // Two fingers placed at a and b and moved to c and d in a few steps, then lifted.
    void twoFingers(base::Point a, base::Point b, base::Point c, base::Point d, bool lift = true) {
        // The ids 101 and 102 tie the later moves and lifts to these two fingers and must stay the
        // same throughout.
        window->sendTouches({{101, ui::TouchPhase::Began, a}, {102, ui::TouchPhase::Began, b}});
        for (int step = 1; step <= 6; ++step) {
            // t runs from 1/6 to 1, so the last move lands on c and d: a finger going from x = 100
            // to 160 passes 110, 120 and so on. The six steps take 0.12 s of fake time.
            const double t = step / 6.0;
            clock.advance(0.02);
            window->sendTouches({{101, ui::TouchPhase::Moved, {a.x + (c.x - a.x) * t, a.y + (c.y - a.y) * t}},
                                 {102, ui::TouchPhase::Moved, {b.x + (d.x - b.x) * t, b.y + (d.y - b.y) * t}}});
        }
        // With lift false both fingers stay down, which lets a test look at the state in the
        // middle of a gesture.
        if (lift) window->sendTouches({{101, ui::TouchPhase::Ended, c}, {102, ui::TouchPhase::Ended, d}});
        base::RunLoop::drain();
    }

    // Declared first, so it is built before the window and the provider and destroyed after them;
    // both live entirely on fake time.
    base::ScopedFakeClock clock;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<FakeProvider> provider;
};

}  // namespace overlaytest
