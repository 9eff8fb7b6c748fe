// Set-up shared by the fusion screens' tests: a Qt application on the offscreen platform, a fake clock,
// a library and catalog in a private home, scenes shot as library items in code, renders of images and
// of saved items, and snapshots under $PIXQUA_SNAPSHOT_DIR/fusion.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QRectF>
#include <QTransform>
#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/AppUiTestSupport.h"
#include "compose/ui/FusionPreviewView.h"
#include "library/core/AssetMO.h"
#include "library/core/AssetMap.h"
#include "library/core/CatalogModel.h"
#include "library/core/ImageMetadata.h"
#include "library/core/UIImageSave.h"
#include "library/core/ZOVAsset.h"
#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "platform/gl/Context.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imaging/Context.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/store/PersistentContainer.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/Window.h"
#include "support/TestSupport.h"
#include "tools/ui/ZOVSlider.h"

namespace fusiontest {

namespace keys = imageio::keys;

// Mean RGB of a rectangle of a bitmap, in fractions of its size.
struct Region {
    double x0, y0, x1, y1;
};
template <typename Pixel>
std::array<double, 3> meanOf(int width, int height, const Region& region, const Pixel& pixel) {
    std::array<double, 3> sum{0, 0, 0};
    int count = 0;
    for (int y = int(region.y0 * height); y < int(region.y1 * height); ++y)
        for (int x = int(region.x0 * width); x < int(region.x1 * width); ++x) {
            const auto p = pixel(x, y);
            for (int c = 0; c < 3; ++c) sum[c] += p[c];
            ++count;
        }
    for (auto& value : sum) value /= std::max(count, 1);
    return sum;
}
inline double grey(const std::array<double, 3>& rgb) {
    return (rgb[0] + rgb[1] + rgb[2]) / 3;
}

// What a fusion screen shows against what it saved: the drawn view's picture inside the fitted
// rectangle, and the saved file scaled to that rectangle's size. The mean absolute difference of their
// channels (0...1); on a difference above `tolerance` both pictures are written (snapshot folder, else
// the working folder) and named in the failure.
inline void expectShownIsSaved(const ui::Image& drawn, const base::Rect& fitted, const QImage& savedFile,
                               double tolerance, const std::string& name) {
    ASSERT_FALSE(drawn.isNull()) << name << ": nothing drawn";
    ASSERT_FALSE(savedFile.isNull()) << name << ": nothing saved";
    const QRect shownRect =
        QRectF(fitted.minX(), fitted.minY(), fitted.width(), fitted.height()).toAlignedRect();
    const QImage shown = drawn.qimage().copy(shownRect).convertToFormat(QImage::Format_RGB32);
    const QImage saved = savedFile.convertToFormat(QImage::Format_RGB32)
                             .scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    ASSERT_FALSE(shown.isNull());
    double sum = 0;
    std::array<double, 3> shownMean{0, 0, 0}, savedMean{0, 0, 0};
    // A pixel's width of the rectangle's edge is where the fitted picture meets the black around it.
    int count = 0;
    for (int y = 1; y + 1 < shown.height(); ++y)
        for (int x = 1; x + 1 < shown.width(); ++x) {
            const QRgb a = shown.pixel(x, y), b = saved.pixel(x, y);
            const int as[3] = {qRed(a), qGreen(a), qBlue(a)}, bs[3] = {qRed(b), qGreen(b), qBlue(b)};
            for (int c = 0; c < 3; ++c) {
                sum += std::abs(as[c] - bs[c]) / 255.0;
                shownMean[std::size_t(c)] += as[c] / 255.0;
                savedMean[std::size_t(c)] += bs[c] / 255.0;
            }
            ++count;
        }
    ASSERT_GT(count, 0);
    const double difference = sum / (3.0 * count);
    if (difference <= tolerance) return;
    std::filesystem::path folder = testsupport::snapshotDir();
    folder = folder.empty() ? std::filesystem::current_path() / "fusion-failures" : folder / "fusion";
    std::filesystem::create_directories(folder);
    const std::string shownPath = (folder / (name + "-shown.png")).string();
    const std::string savedPath = (folder / (name + "-saved.png")).string();
    shown.save(QString::fromStdString(shownPath));
    saved.save(QString::fromStdString(savedPath));
    ADD_FAILURE() << name << ": the saved picture differs from the shown one by " << difference
                  << " on average (grey " << grey(savedMean) / count << " saved, " << grey(shownMean) / count
                  << " shown); pictures: " << shownPath << ", " << savedPath;
}

class FusionUiTest : public apptest::AppUiTest {
public:
    void SetUp() override {
        apptest::AppUiTest::SetUp();
        auto folder = home.path();
        // The catalog lives in this test's home (the shared map follows the provider installed last).
        AssetMap::setContainerProvider([folder, this] {
            auto container = std::make_shared<store::PersistentContainer>(kCatalogContainerName,
                                                                          catalogManagedObjectModel());
            container->setStorePath((folder / "Catalog.sqlite").string());
            if (loadCatalog)
                container->loadPersistentStores([](const std::string&, const std::optional<base::Error>&) {});
            return container;
        });
        library = photos::PhotoLibrary::shared();
        ASSERT_TRUE(library);
        photos::PhotoLibrary::setAuthorizationStatus(photos::AuthorizationStatus::Authorized);
        glContext = gl::Context::create(ui::Compositor::applicationShareGroup());
        if (!glContext) GTEST_SKIP() << "no OpenGL ES";
    }

    void TearDown() override {
        // The provider reads this fixture: nothing may call it once the test is over.
        AssetMap::setContainerProvider(nullptr);
        apptest::AppUiTest::TearDown();
    }

    // Writes a new library item of the image (its orientation written as the file's) with metadata.
    std::shared_ptr<ZOVAsset> addItem(const ui::Image& image, const base::Value& metadata) {
        auto promise = std::make_shared<std::promise<photos::AssetPtr>>();
        auto future = promise->get_future();
        UIImageSave::writeToCameraRollWithMetadata(
            image, metadata, [promise](std::optional<base::Error> error, photos::AssetPtr asset) {
                EXPECT_FALSE(error);
                promise->set_value(asset);
            });
        EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        auto asset = future.get();
        base::RunLoop::drain();
        return asset ? ZOVAsset::assetWithPHAsset(asset) : nullptr;
    }
    // The items of the library that are not among `known`.
    std::vector<photos::AssetPtr> newItems(const std::vector<std::shared_ptr<ZOVAsset>>& known) {
        std::vector<photos::AssetPtr> found;
        auto all = library->fetchAssets();
        for (std::size_t i = 0; i < all.count(); ++i) {
            auto item = all.objectAtIndex(i);
            bool isKnown = false;
            for (const auto& asset : known)
                if (asset && asset->phAsset() &&
                    asset->phAsset()->localIdentifier() == item->localIdentifier())
                    isKnown = true;
            if (!isKnown) found.push_back(item);
        }
        return found;
    }
    // A saved item's file as it is shown (its orientation applied), and its stored metadata.
    struct Shown {
        imageio::Bitmap bitmap;
        base::Value metadata;
    };
    Shown shownFile(const photos::Asset& asset) {
        auto resources = photos::AssetResource::assetResourcesForAsset(asset);
        EXPECT_EQ(resources.size(), 1u);
        if (resources.empty()) return {};
        const std::string path = resources[0].filePath();
        base::Value metadata = ImageMetadata::metadataForImageURL(path);
        auto source = imageio::ImageSource::createWithURL(path);
        EXPECT_TRUE(source);
        if (!source) return {};
        auto decoded = (*source)->imageAtIndex(0);
        EXPECT_TRUE(decoded);
        if (!decoded) return {};
        return {imageio::applyOrientation(*decoded, int(metadata[keys::Orientation].toInt(1))), metadata};
    }
    // The picture of the one item saved since `known` (which then counts it), as its file shows it.
    QImage takeSavedPicture(std::vector<std::shared_ptr<ZOVAsset>>& known) {
        auto saved = newItems(known);
        EXPECT_EQ(saved.size(), 1u);
        if (saved.size() != 1) return {};
        known.push_back(ZOVAsset::assetWithPHAsset(saved[0]));
        Shown file = shownFile(*saved[0]);
        return QImage(file.bitmap.pixels.data(), file.bitmap.width, file.bitmap.height, file.bitmap.width * 4,
                      QImage::Format_RGBA8888)
            .copy();
    }
    // The image as an owner that renders it its own way saves it (the camera: a render context with
    // colour management, sRGB out).
    QImage renderedByOwner(const imaging::Image& image) {
        gl::ScopedCurrent current(glContext.get());
        auto context = imaging::Context::create({}, glContext);
        auto bitmap = context ? context->render(image, image.extent(), imaging::PixelFormat::RGBA8,
                                                imaging::ColorSpace::SRGB)
                              : std::nullopt;
        EXPECT_TRUE(bitmap);
        if (!bitmap) return {};
        return QImage(bitmap->data.data(), bitmap->width, bitmap->height, qsizetype(bitmap->rowBytes),
                      QImage::Format_RGBA8888_Premultiplied)
            .convertToFormat(QImage::Format_RGB32);
    }
    // A fusion screen's slider dragged through the window to each value's end (or left at its default),
    // and at each: the view's drawn picture against the item Save adds and against the full-size result
    // an owner renders its own way (the camera's road). `shown` waits until the view holds the preview
    // of the slider's value; `save` is the screen's Save button; `full` asks for the full-size result.
    struct SliderStop {
        const char* name;
        std::optional<double> dragBeyond;  // past the track's end, in points; none: the default
        float value;
    };
    void expectSavedAsShownAlong(ZOVSlider& slider, FusionPreviewView& glkView, const ui::View& save,
                                 const std::vector<SliderStop>& stops,
                                 std::vector<std::shared_ptr<ZOVAsset>> known,
                                 const std::function<bool()>& shown, const std::function<int()>& completions,
                                 const std::function<void(std::function<void(imaging::Image)>)>& full) {
        auto inWindow = [&](double x) {
            window->layoutIfNeeded();
            return slider.convertPointToView({x, slider.bounds().height() / 2}, nullptr);
        };
        for (const SliderStop& stop : stops) {
            SCOPED_TRACE(stop.name);
            if (stop.dragBeyond) {
                const double end = *stop.dragBeyond > 0 ? slider.bounds().width() : 0;
                window->drag(inWindow(slider.xForValue(slider.value())), inWindow(end + *stop.dragBeyond),
                             12);
            }
            ASSERT_EQ(slider.value(), stop.value);
            ASSERT_TRUE(waitFor(shown));
            ASSERT_TRUE(glkView.previewImage());
            window->render();
            const ui::Image drawn = glkView.snapshot();
            const base::Rect fitted = FusionPreviewView::fittedRect(
                glkView.previewImage().extent().size,
                {double(glkView.drawableWidth()), double(glkView.drawableHeight())});

            const int before = completions();
            tapOnScreen(save);
            ASSERT_TRUE(waitFor([&] { return completions() == before + 1; }));
            expectShownIsSaved(drawn, fitted, takeSavedPicture(known), 0.02, stop.name);
            std::optional<imaging::Image> fused;
            full([&](imaging::Image image) { fused = image; });
            ASSERT_TRUE(waitFor([&] { return fused.has_value(); }));
            expectShownIsSaved(drawn, fitted, renderedByOwner(*fused), 0.02,
                               std::string(stop.name) + "-owner");
        }
    }
    // The image rendered without colour management.
    imaging::Bitmap render(const imaging::Image& image) {
        gl::ScopedCurrent current(glContext.get());
        auto context = imaging::Context::create(
            {imaging::PixelFormat::RGBAh, imaging::ColorSpace::None, imaging::ColorSpace::None}, glContext);
        auto bitmap =
            context->render(image, image.extent(), imaging::PixelFormat::RGBA8, imaging::ColorSpace::None);
        EXPECT_TRUE(bitmap);
        return bitmap ? *bitmap : imaging::Bitmap{};
    }
    std::array<double, 3> mean(const imaging::Bitmap& bitmap, const Region& region) {
        return meanOf(bitmap.width, bitmap.height, region, [&](int x, int y) { return bitmap.pixel(x, y); });
    }
    std::array<double, 3> mean(const imageio::Bitmap& bitmap, const Region& region) {
        return meanOf(bitmap.width, bitmap.height, region, [&](int x, int y) {
            const std::uint8_t* p = bitmap.pixel(x, y);
            return std::array<double, 3>{p[0] / 255.0, p[1] / 255.0, p[2] / 255.0};
        });
    }

    // Runs the main queue (and the clock, for animations) until the condition holds.
    bool waitFor(const std::function<bool()>& condition, double seconds = 60) {
        return base::RunLoop::runUntil(
            [&] {
                clock.advance(0.05);
                window->layoutIfNeeded();
                return condition();
            },
            seconds);
    }
    // A tap at the middle of the view where the window shows it.
    void tapOnScreen(const ui::View& view) {
        window->layoutIfNeeded();
        ASSERT_TRUE(view.window()) << "the view is not on screen";
        window->tap(view.convertPointToView(view.bounds().center(), nullptr));
    }
    void snapshot(const std::string& name) {
        window->layoutIfNeeded();
        ui::Image picture = window->render();
        auto folder = testsupport::snapshotDir();
        if (folder.empty()) return;
        folder /= "fusion";
        std::filesystem::create_directories(folder);
        picture.writePNG((folder / (name + ".png")).string());
    }

    testsupport::ScopedHome home;
    bool loadCatalog = true;  // off: the catalog's saves fail
    std::shared_ptr<photos::PhotoLibrary> library;
    std::shared_ptr<gl::Context> glContext;
};

// A scene of `width` x `height` upright pixels: a shadowed left half (with texture), a bright right
// half, and a blue mark in the top left corner; shot at `gain` and stored turned for orientation
// Right (the file's pixels are the scene turned a quarter anticlockwise).
inline ui::Image sceneShot(double gain, int width = 48, int height = 32) {
    QImage upright(width, height, QImage::Format_RGB32);
    auto level = [gain](double radiance) { return int(std::clamp(radiance * gain, 0.0, 1.0) * 255 + 0.5); };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double texture = ((x / 3 + y / 3) % 2) ? 0.02 : -0.02;
            const double radiance = x < width / 2 ? 0.07 + texture : 0.7 + 2 * texture;
            const int v = level(radiance);
            upright.setPixel(x, y, qRgb(v, v, v));
        }
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) upright.setPixel(x, y, qRgb(0, 0, level(0.5)));
    QImage stored = upright.transformed(QTransform().rotate(-90));
    return ui::Image(stored, 1, ui::ImageOrientation::Right);
}

// Metadata of a bracket shot: orientation Right and, when given, an Exif exposure bias.
inline base::Value bracketMetadata(std::optional<double> exposureBias, int width = 48, int height = 32) {
    base::Value metadata = ImageMetadata::metadataWithModifiedImageOrientation(
        base::Value(), ImageMetadata::ImageOrientationRight, std::uint64_t(height), std::uint64_t(width),
        std::nullopt, std::nullopt);
    if (exposureBias) metadata[keys::ExifDictionary][keys::ExifExposureBiasValue] = *exposureBias;
    return metadata;
}

}  // namespace fusiontest

namespace fusiontest {

// One shot of a flash pair, `width` x `height` upright pixels stored turned for orientation Right: a
// ground of twelve by eight tiles lit warm and dim without flash, bright and cool with it, and the blue
// mark (an eighth of the width) top left.
inline ui::Image flashPairShot(bool flash, int width = 48, int height = 32) {
    QImage upright(width, height, QImage::Format_RGB32);
    const double base[3] = {0.35, 0.25, 0.15}, lit[3] = {0.6, 0.65, 0.75};
    const int tileWidth = std::max(width / 12, 1), tileHeight = std::max(height / 8, 1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double texture = ((x / tileWidth + y / tileHeight) % 2) ? 1.1 : 0.9;
            const double* colour = flash ? lit : base;
            auto level = [&](int c) { return int(std::clamp(colour[c] * texture, 0.0, 1.0) * 255 + 0.5); };
            upright.setPixel(x, y, qRgb(level(0), level(1), level(2)));
        }
    const int mark = width / 8;
    for (int y = 0; y < mark; ++y)
        for (int x = 0; x < mark; ++x) upright.setPixel(x, y, qRgb(0, 0, 200));
    return ui::Image(upright.transformed(QTransform().rotate(-90)), 1, ui::ImageOrientation::Right);
}

}  // namespace fusiontest
