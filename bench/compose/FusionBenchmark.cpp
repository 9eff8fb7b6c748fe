// HDR fusion of three 12-megapixel brackets file to file (decode, fuse with masks made from preview-size
// copies as the HDR screen does, render, encode JPEG) beside enfuse on the same three files in the
// same run (goal: under 0.5 of enfuse's time); and the screen's time to its first preview at a phone
// screen's pixel size.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <future>

#include "bench/support/FusionBrackets.h"
#include "bench/support/ReferenceTool.h"
#include "engine/core/CIImageFromGLTexture.h"
#include "engine/core/CIImageUtil.h"
#include "engine/core/ZOVFusionFilter.h"
#include "platform/base/File.h"
#include "platform/gl/Context.h"
#include "platform/imageio/Codecs.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/ImagingBitmap.h"
#include "platform/imaging/Context.h"

// Named apart from the other benchmarks of this binary, which share its unity batches.
namespace fusionbench {
namespace {

constexpr int kWidth = 4000, kHeight = 3000;
// The HDR screen's preview: a phone screen's GL view, in pixels.
constexpr double kPreviewWidth = 750, kPreviewHeight = 1000;

double seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

using Brackets = benchsupport::FusionBrackets;

Brackets& brackets() {
    static Brackets* instance =
        new Brackets("pixqua-bench-compose-fusion", kWidth, kHeight, Brackets::Format::JPEG, true);
    return *instance;
}

double enfuseSeconds() {
    Brackets& b = brackets();
    std::vector<std::string> arguments = {"enfuse", "-o", (b.folder / "enfused.tif").string()};
    arguments.insert(arguments.end(), b.files.begin(), b.files.end());
    return benchsupport::referenceToolSeconds(arguments);
}

// The three files decoded at once, as the HDR activity requests its three items.
std::vector<imaging::Image> decodeBrackets() {
    std::vector<std::future<imaging::Image>> decodes;
    for (const auto& file : brackets().files)
        decodes.push_back(std::async(std::launch::async, [file] {
            auto source = imageio::ImageSource::createWithURL(file);
            if (!source) return imaging::Image();
            auto bitmap = (*source)->imageAtIndex(0);
            return bitmap ? imageio::imagingImageFromBitmap(*bitmap) : imaging::Image();
        }));
    std::vector<imaging::Image> images;
    for (auto& decode : decodes)
        if (imaging::Image image = decode.get()) images.push_back(std::move(image));
    return images;
}

std::shared_ptr<imaging::Context> unmanagedContext(const std::shared_ptr<gl::Context>& glContext) {
    return imaging::Context::create(
        {imaging::PixelFormat::RGBAh, imaging::ColorSpace::None, imaging::ColorSpace::None}, glContext);
}

// The preview as the screen makes it: the brackets scaled to the view's pixels and held as textures,
// fused (making the masks), and rendered into a texture.
imaging::Image preview(ZOVFusionFilter& filter, const imaging::Context& context,
                       const std::vector<imaging::Image>& images) {
    const base::Size size = images[0].extent().size;
    const double s = std::min(kPreviewWidth / size.width, kPreviewHeight / size.height);
    std::vector<imaging::Image> inputs;
    for (const auto& image : images)
        inputs.push_back(CIImageFromGLTexture::initTextureBackedFromImage(
            image.transformed(base::AffineTransform::scale(s, s)), context, imaging::ColorSpace::None));
    filter.setInputImages(inputs);
    return CIImageFromGLTexture::initTextureBackedFromImage(filter.outputImage(), context,
                                                            imaging::ColorSpace::None);
}

// Argument 1: masks from the screen's preview first (as the HDR screen saves); 0: from the full-size
// brackets (as a caller without a preview does; the filter caps the masks' size itself).
void HDRFusionFileToFile(benchmark::State& state) {
    const bool withPreview = state.range(0) != 0;
    auto glContext = gl::Context::create();
    gl::ScopedCurrent current(glContext.get());
    auto context = glContext ? unmanagedContext(glContext) : nullptr;
    if (!context) return state.SkipWithError("no OpenGL ES");
    brackets();
    double total = 0, decoding = 0, previewing = 0, rendering = 0, encoding = 0;
    for (auto _ : state) {
        total += seconds([&] {
            std::vector<imaging::Image> images;
            decoding += seconds([&] { images = decodeBrackets(); });
            if (images.size() != 3) return;
            ZOVFusionFilter filter;
            filter.setEaglContext(glContext);
            if (withPreview)
                previewing += seconds([&] { benchmark::DoNotOptimize(preview(filter, *context, images)); });
            filter.setInputImages(images);
            std::optional<imageio::Bitmap> rendered;
            rendering += seconds([&] {
                const imaging::Image output = filter.outputImage();
                rendered = imageio::renderBitmap(*context, output, output.extent(),
                                                 imaging::PixelFormat::RGBA8, imaging::ColorSpace::SRGB);
            });
            encoding += seconds([&] {
                if (!rendered) return;
                auto jpeg = imageio::codec::jpegEncode(*rendered, 0.75);
                if (jpeg)
                    (void)base::File::writeAtomically((brackets().folder / "fused.jpg").string(), *jpeg);
            });
        });
    }
    const double n = double(state.iterations());
    state.counters["decode_s"] = decoding / n;
    state.counters["preview_s"] = previewing / n;
    state.counters["render_s"] = rendering / n;
    state.counters["encode_s"] = encoding / n;
    const double enfuse = enfuseSeconds();
    if (enfuse > 0) {
        state.counters["enfuse_s"] = enfuse;
        state.counters["ratio_to_enfuse"] = total / n / enfuse;
    }
}

// From the loaded brackets to the first fused preview on screen.
void HDRPreviewTimeToFirstImage(benchmark::State& state) {
    auto glContext = gl::Context::create();
    gl::ScopedCurrent current(glContext.get());
    auto context = glContext ? unmanagedContext(glContext) : nullptr;
    if (!context) return state.SkipWithError("no OpenGL ES");
    const std::vector<imaging::Image> images = decodeBrackets();
    if (images.size() != 3) return state.SkipWithError("the brackets do not decode");
    for (auto _ : state) {
        ZOVFusionFilter filter;
        filter.setEaglContext(glContext);
        benchmark::DoNotOptimize(preview(filter, *context, images));
    }
}

BENCHMARK(HDRFusionFileToFile)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(HDRPreviewTimeToFirstImage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace fusionbench

BENCHMARK_MAIN();
