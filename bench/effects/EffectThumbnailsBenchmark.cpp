// The effects tool's live thumbnails: a pack's nine thumbnails from a 12-megapixel photo (the square
// source reduced once, then each effect on it) beside nine plain thumbnail renders of the same source.
// Goal: the effects take under 3 x the plain renders. Run with PIXQUA_BUNDLE_DIR set to a built bundle.
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include "editmodel/core/FilterSettings.h"
#include "effects/core/ZOVEffectTemplatesManager.h"
#include "effects/ui/ZOVEffectsViewController.h"
#include "platform/imaging/Bitmap.h"
#include "platform/imaging/Image.h"

namespace {

constexpr double kThumbnailSide = 128;

const imaging::Image& photo12MP() {
    static const imaging::Image image = [] {
        const int width = 4000, height = 3000;
        imaging::Bitmap bitmap = imaging::Bitmap::allocate(width, height, imaging::PixelFormat::RGBA8);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint8_t* p = bitmap.row(y) + x * 4;
                p[0] = std::uint8_t(x * 255 / width), p[1] = std::uint8_t(y * 255 / height);
                p[2] = std::uint8_t(((x / 50 + y / 50) % 2) * 120 + 60), p[3] = 255;
            }
        return imaging::Image::fromBitmap(std::move(bitmap));
    }();
    return image;
}

// The first nine effects of the shipped packs that draw a recipe of their own.
std::vector<FilterSettings> nineEffects() {
    std::vector<FilterSettings> settings;
    for (const auto& effect : ZOVEffectTemplatesManager::sharedManager().allTemplates())
        if (settings.size() < 9 && effect->filterSettings().dictionary().count("Effect"))
            settings.push_back(effect->filterSettings());
    return settings;
}

void renderNine(benchmark::State& state, const std::vector<FilterSettings>& settings) {
    for (auto _ : state) {
        const imaging::Image source =
            ZOVEffectsViewController::thumbnailSourceFromImage(photo12MP(), kThumbnailSide);
        for (const FilterSettings& each : settings)
            benchmark::DoNotOptimize(ZOVEffectsViewController::renderThumbnail(source, each, {}));
    }
}

void BM_PackThumbnailsWithEffects(benchmark::State& state) {
    renderNine(state, nineEffects());
}
BENCHMARK(BM_PackThumbnailsWithEffects)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainThumbnails(benchmark::State& state) {
    renderNine(state, std::vector<FilterSettings>(9));
}
BENCHMARK(BM_PlainThumbnails)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    photo12MP();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
