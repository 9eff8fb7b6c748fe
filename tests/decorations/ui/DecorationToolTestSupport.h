// Set-up of the frame and stickers tool tests: the editor on screen with a photo (warm left half, cool
// right half), the photo rendered as Save writes it, and helpers that tap the tools'
// strips and read pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "editor/tools/ToolHostingTestSupport.h"
#include "editmodel/ui/ZOVGLKFilteredImageView.h"
#include "editor/ui/ZOVEditViewController.h"
#include "platform/imageio/Bitmap.h"
#include "platform/imageio/ImagingBitmap.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/NavigationBar.h"
#include "support/WindowGestures.h"
#include "tools/ui/ZOVEditModalViewController.h"

namespace decorationtest {

struct Rgb {
    int r, g, b;
};
inline constexpr Rgb kWarm{200, 120, 60};
inline constexpr Rgb kCool{40, 90, 170};

inline bool near(Rgb a, Rgb b, int tolerance = 28) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}
inline std::ostream& operator<<(std::ostream& out, Rgb c) {
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

class DecorationToolTest : public toolhostingtest::ToolHostingTest {
protected:
    // Renders the edited photo at full size as Save writes it (the pixels before the file's encoding).
    void save() {
        bool done = false;
        saved = {};
        editor->produceFilteredImageAtFullResolution(false, {}, [&](imaging::Image output) {
            done = true;
            auto context = editor->ciContext();
            if (!context || output.extent().isEmpty() || output.extent().isInfinite()) return;
            if (auto pixels = imageio::renderBitmap(*context, output, output.extent(),
                                                    imaging::PixelFormat::RGBA8, editor->outputColorSpace()))
                saved = std::move(*pixels);
        });
        ASSERT_TRUE(waitFor([&] { return done; }, 20));
        ASSERT_FALSE(saved.empty());
    }
    Rgb pixel(double x, double y) const {
        const int px = std::clamp(static_cast<int>(x), 0, saved.width - 1);
        const int py = std::clamp(static_cast<int>(y), 0, saved.height - 1);
        const std::uint8_t* p = saved.pixels.data() + (std::size_t(py) * saved.width + px) * 4;
        return {p[0], p[1], p[2]};
    }
    // Taps the strip's item as a finger would, scrolled into view first.
    void tapItem(ui::CollectionView& strip, int item) {
        ASSERT_TRUE(testsupport::tapStripItem(*window, strip, item)) << "item " << item;
        settle(0.2);
    }
    void tapApply(ZOVEditModalViewController& panel) {
        panel.applyButton()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
        settle(2);
    }
    // A tap on the middle of a control (or any view), through the window, once a finger there reaches it.
    void tapThroughWindow(const std::shared_ptr<ui::View>& view) {
        ASSERT_TRUE(view);
        base::Point at;
        ASSERT_TRUE(waitFor([&] {
            window->layoutIfNeeded();
            if (!view->window()) return false;
            at = view->convertPointToView(view->bounds().center(), nullptr);
            auto hit = window->hitTest(at, nullptr);
            while (hit && hit != view) hit = hit->superview();
            return hit == view;
        })) << "nothing a finger reaches";
        window->tap(at);
    }
    // Where a picture of `size` pixels stands when fitted and centred in `view`, in window points.
    static base::Rect fittedInWindow(ui::View& view, base::Size size) {
        const base::Size b = view.bounds().size;
        const double scale = std::min(b.width / size.width, b.height / size.height);
        const base::Size shown{size.width * scale, size.height * scale};
        return view.convertRectToView({{(b.width - shown.width) / 2, (b.height - shown.height) / 2}, shown}, nullptr);
    }
    // A snapshot of the window while a tool shows its preview in `view` (under the editor's navigation bar,
    // above the tool's `panel`), and where the preview's picture stands in it, in window points.
    struct Preview {
        QImage shot;
        base::Rect picture;
    };
    Preview previewShown(const std::string& name, ui::View& view, ui::View& panel) {
        Preview preview;
        window->layoutIfNeeded();
        EXPECT_TRUE(view.window() && panel.window()) << "the preview is not on screen";
        const auto bar = editor->navigationBar();
        const base::Rect r = view.convertRectToView(view.bounds(), nullptr);
        const double top = std::max(r.minY(), bar->convertRectToView(bar->bounds(), nullptr).maxY() + 1);
        const double bottom = std::min(r.maxY(), panel.convertRectToView(panel.bounds(), nullptr).minY() - 1);
        EXPECT_GT(bottom - top, 20) << "no room between the bar and the panel";
        preview.shot = snapshot(name);
        preview.picture = pictureIn(preview.shot, {r.minX(), top, r.width(), bottom - top});
        return preview;
    }
    // Where a view shows its picture in a snapshot of the window (2 pixels a point), in window points: the
    // extent, along the middle row and column of `area` (window points), of what differs from the colour at
    // the area's top-left corner (the view's background).
    static base::Rect pictureIn(const QImage& shot, const base::Rect& area) {
        auto colour = [&](double x, double y) { return at(shot, {x, y}); };
        const Rgb background = colour(area.minX() + 1, area.minY() + 1);
        auto differs = [&](double x, double y) { return !near(colour(x, y), background, 6); };
        const double midX = area.minX() + area.width() / 2, midY = area.minY() + area.height() / 2;
        double left = area.minX(), right = area.maxX() - 0.5, top = area.minY(), bottom = area.maxY() - 0.5;
        while (left < right && !differs(left, midY)) left += 0.5;
        while (right > left && !differs(right, midY)) right -= 0.5;
        while (top < bottom && !differs(midX, top)) top += 0.5;
        while (bottom > top && !differs(midX, bottom)) bottom -= 0.5;
        return {left, top, right + 0.5 - left, bottom + 0.5 - top};
    }
    static base::Point pointIn(const base::Rect& rect, double fx, double fy) {
        return {rect.origin.x + fx * rect.size.width, rect.origin.y + fy * rect.size.height};
    }
    // The editor's view once it shows what its document renders (no render under way, the latest drawn).
    QImage editorViewShown(const std::string& name) {
        auto view = editor->glkFilteredImageView();
        EXPECT_TRUE(waitFor([&] {
            window->layoutIfNeeded();
            view->display();
            return !view->backgroundFilterRunning() && !view->lastRenderedImage().isNull() &&
                   !view->shownPicture().isNull();
        })) << "the editor's view does not settle";
        return snapshot(name);
    }

    // Writes the window to $PIXQUA_SNAPSHOT_DIR/decorations/<name>.png and gives its pixels.
    QImage snapshot(const std::string& name) {
        const ui::Image image = window->render(2);
        if (const auto dir = testsupport::snapshotDir(); !dir.empty()) {
            std::filesystem::create_directories(dir / "decorations");
            image.writePNG((dir / "decorations" / (name + ".png")).string());
        }
        return image.qimage().convertToFormat(QImage::Format_RGBA8888);
    }
    static Rgb at(const QImage& image, base::Point windowPoint) {
        const QColor c = image.pixelColor(int(windowPoint.x * 2), int(windowPoint.y * 2));
        return {c.red(), c.green(), c.blue()};
    }

    imageio::Bitmap saved;
};

}  // namespace decorationtest
