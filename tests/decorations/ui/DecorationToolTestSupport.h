// Set-up of the frame and stickers tool tests: the editor on screen with a photo (warm left half, cool
// right half), the photo rendered as Save writes it, and helpers that tap the tools'
// strips and read pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "editor/tools/ToolHostingTestSupport.h"
#include "editor/ui/ZOVEditViewController.h"
#include "platform/imageio/Bitmap.h"
#include "platform/imageio/ImagingBitmap.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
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
