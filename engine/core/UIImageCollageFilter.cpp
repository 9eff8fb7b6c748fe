/*
 * Draws the photos one after another about the canvas centre, each with its own pseudo-random turn
 * on top of a filled frame. The seed is kept for the whole process, and each drawing restarts the
 * random sequence from it.
 */
#include "engine/core/UIImageCollageFilter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

#include "platform/base/Log.h"
#include "platform/ui/ImageRenderer.h"

namespace UIImageCollageFilter {

namespace {

// Atomic, so it may be set and read from different threads.
std::atomic<long> seed{0};

}  // namespace

long seedValue() {
    return seed;
}

void setSeedValue(long value) {
    seed = value;
}

ui::Image imageCollageWithImages(const std::vector<ui::Image>& images, base::Size size,
                                 double maxRotationAngle, const ui::Color& frameColor,
                                 std::optional<ui::Color> backgroundColor) {
    if (!(size.width > 0) || !(size.height > 0)) {
        base::logf("imageCollageWithImages:size:maxRotationAngle: invalid size {%g, %g}", size.width,
                   size.height);
        return {};
    }
    // Restarting the sequence here makes the angles repeatable; it also resets std::rand for the
    // rest of the process.
    std::srand(static_cast<unsigned>(seedValue()));
    const bool opaque = backgroundColor && backgroundColor->a == 1;
    // The share of the canvas taken off each side: 0 for no rotation, and about 0.087 for 0.1
    // radians, leaving a box 0.83 of the canvas size.
    const float fit = 1.f - 1.f / (std::fabs(std::sin(float(maxRotationAngle))) +
                                   std::fabs(std::cos(float(maxRotationAngle))));
    const double boxWidth = size.width * (1 - 2 * double(fit)),
                 boxHeight = size.height * (1 - 2 * double(fit));
    const base::Point center{size.width / 2, size.height / 2};
    return ui::ImageRenderer(size, {.opaque = opaque}).image([&](ui::GraphicsContext& context) {
        if (backgroundColor) {
            context.setFillColor(*backgroundColor);
            context.fillRect(base::Rect(0, 0, size.width, size.height));
        }
        for (const ui::Image& image : images) {
            const base::Size own = image.size();
            // Skipped before std::rand is called, so an empty image does not shift the angles of
            // later ones.
            if (image.isNull() || !(own.width > 0) || !(own.height > 0)) continue;
            // The remainder 0..99 maps to -1.0..0.98 of the maximum; 25 gives -0.5.
            const double angle = maxRotationAngle * (double(std::rand() % 100) / 50.0 - 1.0);
            const float scale = std::min({float(boxWidth / own.width), float(boxHeight / own.height), 1.f});
            const base::Size print(own.width * scale, own.height * scale);
            const base::Rect rect(center.x - print.width / 2, center.y - print.height / 2, print.width,
                                  print.height);
            context.saveGState();
            // Moves the origin to the centre for the turn and back again, so rect can stay in
            // canvas coordinates.
            context.translate(center.x, center.y);
            context.rotate(angle);
            context.translate(-center.x, -center.y);
            context.setFillColor(frameColor);
            const double frame = 0.02 * size.width;
            context.fillRect(rect.insetBy(-frame, -frame));
            context.drawImage(image, rect);
            // Without this the next print would inherit the rotation.
            context.restoreGState();
        }
    });
}

}  // namespace UIImageCollageFilter
