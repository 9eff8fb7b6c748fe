// Reductions: whole-region statistics computed on the GPU as a pyramid of passes.
#include <cmath>

#include "platform/imaging/filters/CatalogueFilters.h"

namespace imaging::filters {

namespace {

using base::Rect;

constexpr int kFactor = 4;  // each pass averages blocks of 4 x 4 pixels

// Level k of the pyramid over the region `area` (whole pixels, origin (ax, ay), size (w, h)) has
// pixel (i, j) at (i + 0.5, j + 0.5) standing for the square of side 4^k at (ax + i 4^k, ay + j 4^k),
// holding the mean of the part of that square inside the region. A pass averages the 4 x 4 children
// of level k - 1 weighted by how much of the region each covers; level 0 is the input itself, read at
// its own coordinates.
const Kernel& averagePass() {
    static const auto kernel = catalogue::kernelFromSource(R"(
kernel vec4 areaAveragePass(Sampler image, vec4 area, float childSide, float firstPass) {
    vec2 block = floor(destCoord()) * 4.0;
    vec4 sum = vec4(0.0);
    float weights = 0.0;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            vec2 child = block + vec2(float(i), float(j));
            vec2 covered = clamp(area.zw - child * childSide, 0.0, childSide);
            float w = covered.x * covered.y;
            if (w <= 0.0) continue;
            vec2 p = firstPass > 0.5 ? area.xy + child + 0.5 : child + 0.5;
            sum += w * sampleAt(image, p);
            weights += w;
        }
    return weights > 0.0 ? sum / weights : vec4(0.0);
})");
    return *kernel;
}

}  // namespace

void registerReductionFilters() {
    // Area average: a 1 x 1 image at (0, 0) holding the mean premultiplied colour over the extent
    // (whole pixels; parts outside the input count as transparent).
    registerFunctionFilter(
        "CIAreaAverage",
        {imageInput(), vectorInput("inputExtent", "Extent", {0, 0, 640, 80}, AttributeType::Rectangle)},
        [](const Filter& filter) {
            const Image image = filter.imageForKey("inputImage");
            if (!image) return image;
            const Rect area = filter.vectorForKey("inputExtent").rect().standardized().integral();
            if (area.isNull() || area.isEmpty() || area.isInfinite() || area.width() > 1e6 ||
                area.height() > 1e6)
                return Image::emptyImage();
            Image level = image;
            double childSide = 1;
            bool first = true;
            double width = area.width(), height = area.height();
            do {
                width = std::ceil(width / kFactor);
                height = std::ceil(height / kFactor);
                const double side = childSide;
                auto roi = [area, side, first](int, const Rect& d) {
                    const Rect children(d.minX() * kFactor, d.minY() * kFactor, d.width() * kFactor,
                                        d.height() * kFactor);
                    return first ? children.offsetBy(area.minX(), area.minY()) : children;
                };
                level = averagePass().apply(Rect(0, 0, width, height), roi,
                                            {level, Vector::fromRect(area), side, first ? 1.0 : 0.0});
                childSide *= kFactor;
                first = false;
            } while (width > 1 || height > 1);
            return level;
        });
}

}  // namespace imaging::filters
