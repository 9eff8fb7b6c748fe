// The camera's filter chain: frames into images, the crop modes, the live flag (preview and still
// agree except for noise reduction), the vignette's two directions, when the live effect applies,
// frames drawn into a texture ring, and focus peaking on a half-blurred frame.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <thread>

#include "camera/core/ZOVCaptureEffectManager.h"
#include "camera/core/ZOVCaptureFilterChain.h"
#include "camera/core/ZOVFocusPeakingFilter.h"
#include "platform/base/Clock.h"
#include "platform/capture/PixelBuffer.h"
#include "platform/gl/Context.h"
#include "platform/gl/GL.h"
#include "platform/gl/TextureRing.h"
#include "platform/imaging/Parameter.h"

using base::Rect;
using imaging::Bitmap;
using imaging::Image;

namespace {

// A BGRA camera frame with ramps, stripes and a bright square.
std::shared_ptr<capture::PixelBuffer> chainTestFrame(int width = 120, int height = 90) {
    auto buffer = capture::PixelBuffer::create(width, height, capture::PixelFormat::BGRA32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = buffer->baseAddress() + buffer->bytesPerRow() * y + 4 * x;
            const bool square = x > width / 3 && x < width / 2 && y > height / 3 && y < height / 2;
            pixel[0] = square ? 230 : std::uint8_t(150 - x);           // blue
            pixel[1] = std::uint8_t(40 + y + ((x / 3) % 2 ? 30 : 0));  // green
            pixel[2] = square ? 240 : std::uint8_t(60 + x);            // red
            pixel[3] = 255;
        }
    return buffer;
}

double chainMeanDifference(const Bitmap& a, const Bitmap& b) {
    if (a.data.size() != b.data.size() || a.data.empty()) return 1e9;
    double sum = 0;
    for (std::size_t i = 0; i < a.data.size(); ++i) sum += std::abs(int(a.data[i]) - int(b.data[i]));
    return sum / double(a.data.size());
}

// Mean of red, green and blue over a rectangle (y from the top).
double meanLevel(const Bitmap& bitmap, int x0, int y0, int width, int height) {
    double sum = 0;
    for (int y = y0; y < y0 + height; ++y)
        for (int x = x0; x < x0 + width; ++x) {
            auto p = bitmap.pixel(x, y);
            sum += (p[0] + p[1] + p[2]) / 3;
        }
    return sum / (width * height);
}

class CaptureFilterChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        chain = ZOVCaptureFilterChain::create(nullptr);
        if (!chain) GTEST_SKIP() << "no OpenGL ES 3 context";
    }
    Bitmap render(const Image& image) {
        auto bitmap = chain->renderBitmap(image);
        EXPECT_TRUE(bitmap);
        return bitmap ? *bitmap : Bitmap{};
    }
    base::ScopedFakeClock clock;
    std::shared_ptr<ZOVCaptureFilterChain> chain;
};

}  // namespace

TEST_F(CaptureFilterChainTest, FramesBecomeImagesInTheirOwnColours) {
    auto frame = chainTestFrame(8, 6);
    const std::uint8_t* first = frame->baseAddress();
    Image image = ZOVCaptureFilterChain::imageFromPixelBuffer(*frame);
    ASSERT_TRUE(image);
    EXPECT_EQ(image.extent(), Rect(0, 0, 8, 6));
    Bitmap bitmap = render(image);
    ASSERT_FALSE(bitmap.isNull());
    EXPECT_NEAR(bitmap.row(0)[0], first[2], 1);  // red
    EXPECT_NEAR(bitmap.row(0)[1], first[1], 1);  // green
    EXPECT_NEAR(bitmap.row(0)[2], first[0], 1);  // blue

    // And back into a BGRA buffer, byte for byte.
    auto back = chain->pixelBufferWithImage(image);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixelFormat(), capture::PixelFormat::BGRA32);
    ASSERT_EQ(back->dataSize(), frame->dataSize());
    int worst = 0;
    for (std::size_t i = 0; i < frame->dataSize(); ++i)
        worst = std::max(worst, std::abs(int(frame->baseAddress()[i]) - int(back->baseAddress()[i])));
    EXPECT_LE(worst, 1);
    EXPECT_EQ(chain->pixelBufferWithImage(Image()), nullptr);

    // A frame of another format cannot be wrapped: no picture, nothing drawn.
    auto planar = capture::PixelBuffer::create(8, 6, capture::PixelFormat::YCbCr420BiPlanarFullRange);
    EXPECT_FALSE(ZOVCaptureFilterChain::imageFromPixelBuffer(*planar));
    EXPECT_FALSE(chain->filteredImageFromPixelBuffer(*planar, {}, true));
    EXPECT_FALSE(chain->process(*planar, {}, true).shown);
}

TEST_F(CaptureFilterChainTest, CropModesKeepTheCentreOfTheFrame) {
    struct Case {
        std::uint64_t current, cameraDefault;
        Rect expected;
    };
    const Image frame = ZOVCaptureFilterChain::imageFromPixelBuffer(*chainTestFrame(400, 300));
    for (const Case& c : {
             Case{1, 1, {0, 0, 400, 300}},  // the camera's own mode: no crop
             Case{3, 3, {0, 0, 400, 300}},  // equal modes, whatever they are
             Case{3, 1, {0, 0, 400, 225}},  // 16:9 of 4:3 cuts top and bottom
             Case{0, 1, {0, 0, 300, 300}},  // 1:1 of landscape cuts the sides
             Case{2, 1, {0, 0, 400, 400 / 1.5}}, Case{1, 3, {0, 0, 400, 300}},  // 4:3 of a 4:3 frame
         }) {
        ZOVCaptureFilterSettings settings;
        settings.currentCropMode = c.current;
        settings.defaultCropModeForCurrentCamera = c.cameraDefault;
        const Image filtered = chain->filteredImageFromImage(frame, settings, true);
        const Rect extent = filtered.extent();
        EXPECT_EQ(extent.origin, c.expected.origin) << c.current << " over " << c.cameraDefault;
        EXPECT_NEAR(extent.size.width, c.expected.size.width, 1e-9)
            << c.current << " over " << c.cameraDefault;
        EXPECT_NEAR(extent.size.height, c.expected.size.height, 1e-9)
            << c.current << " over " << c.cameraDefault;
    }
    EXPECT_EQ(ZOVCaptureFilterChain::cropRectForMode({0, 0, 400, 300}, 0), Rect(50, 0, 300, 300));
    EXPECT_EQ(ZOVCaptureFilterChain::cropRectForMode({0, 0, 400, 300}, 3), Rect(0, 37.5, 400, 225));

    // The kept area is the middle of the frame: a 1:1 crop's first column is the frame's column 50.
    ZOVCaptureFilterSettings square;
    square.currentCropMode = 0;
    Bitmap cropped = render(chain->filteredImageFromImage(frame, square, true));
    Bitmap whole = render(frame);
    ASSERT_EQ(cropped.width, 300);
    EXPECT_EQ(std::vector<std::uint8_t>(cropped.row(10), cropped.row(10) + 4),
              std::vector<std::uint8_t>(whole.row(10) + 200, whole.row(10) + 204));
}

TEST_F(CaptureFilterChainTest, PreviewAndStillAgreeExceptForNoiseReduction) {
    auto frame = chainTestFrame();
    ZOVCaptureFilterSettings settings;
    settings.developInputs = {{"inputExposure", 0.3}, {"inputSaturation", 0.4}};
    settings.clarityIntensity = 0.5;
    settings.vignetteIntensity = 0.6;
    settings.sharpnessIntensity = 0.5;
    settings.effectFilterId = "Chrome";
    settings.currentCropMode = 0;

    const Bitmap plain = render(ZOVCaptureFilterChain::imageFromPixelBuffer(*frame));
    const Bitmap live = render(chain->filteredImageFromPixelBuffer(*frame, settings, true));
    const Bitmap still = render(chain->filteredImageFromPixelBuffer(*frame, settings, false));
    EXPECT_EQ(live.width, 90);
    EXPECT_EQ(chainMeanDifference(live, still), 0);

    // Noise reduction changes the still and never the preview.
    ZOVCaptureFilterSettings denoised = settings;
    denoised.denoiseIntensity = 0.8;
    EXPECT_EQ(chainMeanDifference(render(chain->filteredImageFromPixelBuffer(*frame, denoised, true)), live),
              0);
    EXPECT_GT(
        chainMeanDifference(render(chain->filteredImageFromPixelBuffer(*frame, denoised, false)), still),
        0.05);

    // The develop inputs of one call never reach the next: identity settings give the frame back.
    const Bitmap identity = render(chain->filteredImageFromPixelBuffer(*frame, {}, true));
    EXPECT_LE(chainMeanDifference(identity, plain), 0.01);
}

TEST_F(CaptureFilterChainTest, VignetteDarkensOrLightensTheCornersByItsSign) {
    // A mid-grey frame: +0.5 darkens the corners, -0.5 lightens them by a like amount; the centre stays.
    auto frame = capture::PixelBuffer::create(160, 120, capture::PixelFormat::BGRA32);
    std::fill(frame->baseAddress(), frame->baseAddress() + frame->dataSize(), std::uint8_t(128));
    for (std::size_t i = 3; i < frame->dataSize(); i += 4) frame->baseAddress()[i] = 255;
    const Bitmap plain = render(ZOVCaptureFilterChain::imageFromPixelBuffer(*frame));
    ZOVCaptureFilterSettings settings;
    settings.vignetteIntensity = 0.5;
    const Bitmap darker = render(chain->filteredImageFromPixelBuffer(*frame, settings, true));
    settings.vignetteIntensity = -0.5;
    const Bitmap lighter = render(chain->filteredImageFromPixelBuffer(*frame, settings, true));

    const double cornerPlain = meanLevel(plain, 0, 0, 8, 8);
    const double cornerDarker = meanLevel(darker, 0, 0, 8, 8);
    const double cornerLighter = meanLevel(lighter, 0, 0, 8, 8);
    EXPECT_LT(cornerDarker, cornerPlain - 0.05);
    EXPECT_GT(cornerLighter, cornerPlain + 0.05);
    EXPECT_NEAR(cornerLighter - cornerPlain, cornerPlain - cornerDarker, 0.03);
    EXPECT_NEAR(meanLevel(darker, 76, 56, 8, 8), meanLevel(plain, 76, 56, 8, 8), 0.01);
    EXPECT_NEAR(meanLevel(lighter, 76, 56, 8, 8), meanLevel(plain, 76, 56, 8, 8), 0.01);
}

TEST_F(CaptureFilterChainTest, LiveEffectAppliesOnlyWhenChosenAndNoPickerIsOpen) {
    auto frame = chainTestFrame();
    const Bitmap plain = render(chain->filteredImageFromPixelBuffer(*frame, {}, true));
    struct Case {
        std::string effect;
        bool pickerOpen;
        bool changes;
    };
    for (const Case& c : {Case{"None", false, false}, Case{"", false, false}, Case{"Mono", true, false},
                          Case{"Mono", false, true}, Case{"Vintage", false, false}}) {
        ZOVCaptureFilterSettings settings;
        settings.effectFilterId = c.effect;
        settings.effectPickerOpen = c.pickerOpen;
        const double difference =
            chainMeanDifference(render(chain->filteredImageFromPixelBuffer(*frame, settings, true)), plain);
        if (c.changes)
            EXPECT_GT(difference, 2.0) << c.effect;
        else
            EXPECT_EQ(difference, 0) << c.effect << (c.pickerOpen ? " with the picker open" : "");
    }

    // Thermal's scan lines follow the device: upright (1, 2) at 0, turned (3, 4) at pi/2. Effects see
    // the values of the output colour space.
    ZOVCaptureFilterSettings thermal;
    thermal.effectFilterId = "Predator";
    const Image input = ZOVCaptureFilterChain::imageFromPixelBuffer(*frame);
    for (std::int64_t orientation : {1, 2, 3, 4}) {
        thermal.deviceOrientation = orientation;
        const double angle = orientation <= 2 ? 0 : std::numbers::pi / 2;
        EXPECT_DOUBLE_EQ(ZOVCaptureFilterChain::scanlinesAngleForDeviceOrientation(orientation), angle);
        const Bitmap chained = render(chain->filteredImageFromImage(input, thermal, true));
        const Image encoded = input.colorMatchedFromWorkingSpace(imaging::ColorSpace::SRGB);
        const Bitmap direct = render(chain->effectManager()
                                         ->imageWithEffect(encoded, "Predator", angle)
                                         .colorMatchedToWorkingSpace(imaging::ColorSpace::SRGB));
        EXPECT_LE(chainMeanDifference(chained, direct), 0.01) << "orientation " << orientation;
    }
}

TEST_F(CaptureFilterChainTest, LiveFramesAreUploadedAsTheyComeAndReadInTheirOwnColours) {
    auto worker = gl::Context::create(chain->context()->shareGroup());
    ASSERT_TRUE(worker);
    auto liveChain = ZOVCaptureFilterChain::create(worker, {}, chain->effectManager());
    ASSERT_TRUE(liveChain);
    auto frame = chainTestFrame(24, 10);
    Bitmap copied = render(ZOVCaptureFilterChain::imageFromPixelBuffer(*frame));
    std::optional<Bitmap> uploaded;
    bool textureBacked = false;
    std::thread([&] {
        // The preview queue: the chain's context current for the frame.
        gl::ScopedCurrent current(worker.get());
        ASSERT_TRUE(current.ok());
        Image image = liveChain->liveImageFromPixelBuffer(*frame);
        ASSERT_TRUE(image);
        textureBacked = image.textureSource() != nullptr;
        EXPECT_EQ(image.extent(), Rect(0, 0, 24, 10));
        uploaded = liveChain->renderBitmap(image);
        // The same through the whole chain, which takes the upload road for live frames.
        EXPECT_TRUE(liveChain->process(*frame, {}, true).filtered);
    }).join();
    EXPECT_TRUE(textureBacked) << "the live frame was copied on the processor";
    ASSERT_TRUE(uploaded);
    // Top row first and red, green and blue where the frame has them.
    EXPECT_LE(chainMeanDifference(*uploaded, copied), 0.5);
    EXPECT_NEAR(uploaded->row(0)[0], frame->baseAddress()[2], 1);
    EXPECT_NEAR(uploaded->row(0)[2], frame->baseAddress()[0], 1);
    auto planar = capture::PixelBuffer::create(8, 6, capture::PixelFormat::YCbCr420BiPlanarFullRange);
    EXPECT_FALSE(liveChain->liveImageFromPixelBuffer(*planar));
}

TEST_F(CaptureFilterChainTest, FramesAreDrawnTurnedIntoATextureRing) {
    auto worker = gl::Context::create(chain->context()->shareGroup());
    ASSERT_TRUE(worker);
    auto sharedChain = ZOVCaptureFilterChain::create(worker, {}, chain->effectManager());
    ASSERT_TRUE(sharedChain);
    EXPECT_EQ(sharedChain->effectManager(), chain->effectManager());

    // A landscape frame, left half red and right half blue, turned a quarter into portrait.
    auto frame = capture::PixelBuffer::create(40, 20, capture::PixelFormat::BGRA32);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            std::uint8_t* pixel = frame->baseAddress() + frame->bytesPerRow() * y + 4 * x;
            pixel[0] = x < 20 ? 0 : 255, pixel[1] = 0, pixel[2] = x < 20 ? 255 : 0, pixel[3] = 255;
        }
    const auto turn = base::AffineTransform::rotation(-std::numbers::pi / 2);
    const auto result = sharedChain->process(*frame, {}, true, turn);
    ASSERT_TRUE(result.shown);
    EXPECT_EQ(result.filtered.extent(), Rect(0, 0, 40, 20));
    EXPECT_EQ(result.shown.extent().origin.x, 0);
    EXPECT_NEAR(result.shown.extent().size.width, 20, 1e-9);
    EXPECT_NEAR(result.shown.extent().size.height, 40, 1e-9);

    // Drawn into the lower half of a 20 x 80 ring frame over a green clear.
    auto ring = gl::TextureRing::create(20, 80, 2);
    std::vector<std::uint8_t> pixels(20 * 80 * 4);
    std::thread([&] {
        auto drawn = sharedChain->renderFrame(*ring, result.shown, Rect(0, 40, 20, 40), {0, 1, 0, 1});
        ASSERT_TRUE(drawn);
        EXPECT_EQ(gl::Context::current(), nullptr);  // nothing left current on the thread
        gl::ScopedCurrent current(worker.get());
        ASSERT_TRUE(current.ok());
        GLuint framebuffer = 0;
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, drawn->texture(), 0);
        glWaitSync(drawn->writeFence(), 0, GL_TIMEOUT_IGNORED);
        glReadPixels(0, 0, 20, 80, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
        ring->releaseFramebuffers();
    }).join();
    // Rows read from the bottom: the top half of the ring (rows 40...79) is the clear colour; the
    // image fills rows 0...39, one colour at its top and the other at its bottom.
    auto at = [&](int x, int rowFromBottom) { return &pixels[(rowFromBottom * 20 + x) * 4]; };
    EXPECT_EQ(at(10, 60)[1], 255);
    EXPECT_EQ(at(10, 60)[0], 0);
    const std::uint8_t* top = at(10, 35);
    const std::uint8_t* bottom = at(10, 4);
    EXPECT_EQ(top[1], 0);
    EXPECT_TRUE((top[0] > 200 && bottom[2] > 200) || (top[2] > 200 && bottom[0] > 200));
}

TEST_F(CaptureFilterChainTest, FocusPeakingMarksTheSharpHalfOnly) {
    // Stripes of 8 pixels; the right half blurred well beyond focus.
    constexpr int kWidth = 128, kHeight = 64;
    Bitmap stripes =
        Bitmap::allocate(kWidth, kHeight, imaging::PixelFormat::RGBA8, imaging::ColorSpace::SRGB);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const float v = ((x / 8 + y / 8) % 2) ? 0.85f : 0.15f;
            stripes.setPixel(x, y, {v, v, v, 1});
        }
    const Image sharp = Image::fromBitmap(std::move(stripes));
    const Image blurred = sharp.clampedToExtent().applyingFilter("CIGaussianBlur", {{"inputRadius", 12.0}});
    const Rect right(kWidth / 2, 0, kWidth / 2, kHeight);
    const Image halfBlurred = blurred.cropped(right).compositedOver(sharp);

    ZOVFocusPeakingFilter peaking;
    EXPECT_FALSE(peaking.outputImage());  // none without an input
    peaking.setInputImage(halfBlurred);
    const Image output = peaking.outputImage();
    ASSERT_TRUE(output);
    EXPECT_EQ(output.extent(), halfBlurred.extent());
    const Bitmap marked = render(output);

    // Marked: red well above green. The frame's own border is no edge.
    auto redShare = [&](int x0, int x1) {
        int red = 0, total = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = x0; x < x1; ++x, ++total) {
                auto p = marked.pixel(x, y);
                if (p[0] - p[1] > 0.4f) ++red;
            }
        return double(red) / total;
    };
    EXPECT_GT(redShare(0, kWidth / 2 - 4), 0.2);
    EXPECT_EQ(redShare(kWidth / 2 + 4, kWidth), 0);
    for (int y : {0, kHeight - 1})
        EXPECT_LT(marked.pixel(kWidth - 1, y)[0] - marked.pixel(kWidth - 1, y)[1], 0.4f);

    // Gain 0: the grey picture, no red anywhere.
    peaking.setInputGain(0);
    const Bitmap grey = render(peaking.outputImage());
    for (int y = 0; y < kHeight; y += 3)
        for (int x = 0; x < kWidth; x += 3) {
            auto p = grey.pixel(x, y);
            ASSERT_NEAR(p[0], p[1], 0.01f);
            ASSERT_NEAR(p[2], p[1], 0.01f);
        }

    // The registry makes the same filter by name.
    auto byName = imaging::Filter::create("ZOVFocusPeakingFilter");
    ASSERT_TRUE(byName);
    EXPECT_DOUBLE_EQ(byName->doubleForKey("inputGain"), 1.0);
}
