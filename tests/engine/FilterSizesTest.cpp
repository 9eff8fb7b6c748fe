// The presence, focus, pop-art and character-mosaic filters on odd sizes: a single pixel and thin
// strips render over exactly the input's extent (pop-art only where its copies keep a size); empty
// and infinite images give no image.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "EngineFilterTestSupport.h"
#include "engine/core/ZOVCreativeEffectFilters.h"
#include "engine/core/ZOVEmojiFilter.h"
#include "engine/core/ZOVFocusFilter.h"
#include "engine/core/ZOVPresenceFilter.h"

using imaging::Image;

namespace {

struct Maker {
    const char* name;
    std::function<Image(const Image&)> output;
    // Whether there is an image for an input of that size.
    std::function<bool(base::Size)> givesImage = [](base::Size) { return true; };
};

const std::vector<Maker>& makers() {
    static const std::vector<Maker> list = {
        {"presence",
         [](const Image& input) {
             ZOVPresenceFilter filter;
             filter.setInputImage(input);
             filter.setInputClarity(0.5f);
             filter.setInputSkinBrightening(0.5f);
             return filter.outputImage();
         }},
        {"focus",
         [](const Image& input) {
             ZOVFocusFilter filter;
             filter.setInputImage(input);
             filter.setInputAmount(1);
             filter.setInputMode(ZOVFocusFilter::kModeLinearMirrored);
             return filter.outputImage();
         }},
        {"character mosaic",
         [](const Image& input) {
             ZOVEmojiFilter filter;
             filter.setInputImage(input);
             return filter.outputImage();
         }},
        // Only when the copies have a size (the margins take 1.5 margins off each half).
        {"pop-art",
         [](const Image& input) {
             ZOVWarholFilter filter;
             filter.setInputImage(input);
             return filter.outputImage();
         },
         [](base::Size size) {
             const double margin = ZOVWarholFilter::margin(size);
             return size.width / 2 - 1.5 * margin > 0 && size.height / 2 - 1.5 * margin > 0;
         }},
    };
    return list;
}

}  // namespace

TEST(FilterSizes, OddSizesRenderOverTheirExtent) {
    enginetest::ensureGuiApplication();
    for (const Maker& maker : makers())
        for (const base::Size size : {base::Size{1, 1}, base::Size{3, 1000}, base::Size{1000, 3}}) {
            SCOPED_TRACE(testing::Message() << maker.name << " " << size.width << " x " << size.height);
            const Image input = enginetest::solid(size.width, size.height, {0.8, 0.5, 0.4, 1});
            const Image output = maker.output(input);
            if (!maker.givesImage(size)) {
                EXPECT_FALSE(output);
                continue;
            }
            ASSERT_TRUE(output);
            EXPECT_EQ(output.extent(), input.extent());
            const imaging::Bitmap bitmap = enginetest::renderAll(output);
            ASSERT_EQ(bitmap.width, int(size.width));
            ASSERT_EQ(bitmap.height, int(size.height));
            for (int c = 0; c < 4; ++c) EXPECT_TRUE(std::isfinite(bitmap.pixel(0, 0)[c]));
        }
}

TEST(FilterSizes, EmptyAndInfiniteImagesGiveNoImage) {
    enginetest::ensureGuiApplication();
    for (const Maker& maker : makers()) {
        SCOPED_TRACE(maker.name);
        EXPECT_FALSE(maker.output(Image::emptyImage()));
        EXPECT_FALSE(maker.output(Image::constantColor({0.5, 0.5, 0.5, 1})));
    }
}
