// What the editor shows in colour is what its save writes: a RAW photo's develop and a caption's colour,
// read back from the filtered image view's drawn pixels (at the view's own scale) against the file the
// Save button writes, scaled to that size.
#include <QImage>
#include <algorithm>
#include <array>
#include <functional>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <future>

#include "HistoryTestSupport.h"
#include "app/ui/ImageOutputSettingsViewController.h"
#include "camera/core/ZOVCaptureStillWriter.h"
#include "editor/core/ModePickerMode.h"
#include "library/core/AdjustmentDataCodec.h"
#include "library/core/PHPhotoLibraryExtensions.h"
#include "tools/ui/ZOVWhiteBalanceViewController.h"
#include "decorations/core/ZOVTextOverlayDefinition.h"
#include "editmodel/ui/ZOVGLKFilteredImageView.h"
#include "library/core/ZOVCachingImageManager.h"
#include "platform/base/File.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "platform/photos/PhotoLibrary.h"
#include "support/OtherWriters.h"
#include "platform/imaging/Context.h"
#include "platform/imaging/UIImageConversion.h"

#include <lcms2.h>

namespace {

using editortest::EditorTest;

// A presenter that keeps the pixels of the file a save hands over, then commits it to the photo.
class RecordingPresenter : public historytest::SavingPresenter {
public:
    void editViewControllerSaveModifiedImage(ZOVEditViewController& editor, const std::string& url,
                                             const ui::Image& preview, const std::shared_ptr<ZOVAsset>& asset,
                                             const base::Dictionary& adjustmentData,
                                             SaveCompletion completion) override {
        if (auto source = imageio::ImageSource::createWithURL(url))
            if (auto image = (*source)->imageAtIndex(0)) saved = std::move(*image);
        ++saves;
        SavingPresenter::editViewControllerSaveModifiedImage(editor, url, preview, asset, adjustmentData,
                                                             std::move(completion));
    }
    imageio::Bitmap saved;
    int saves = 0;
};

QImage qimageOf(const imageio::Bitmap& bitmap) {
    QImage image(bitmap.width, bitmap.height, QImage::Format_RGBA8888);
    for (int y = 0; y < bitmap.height; ++y)
        std::copy_n(bitmap.pixel(0, y), std::size_t(bitmap.width) * 4, image.scanLine(y));
    return image;
}

// A written file's pixels in sRGB, matched by Little CMS from the profile it carries.
QImage inSRGB(const imageio::Bitmap& bitmap) {
    QImage image = qimageOf(bitmap);
    if (bitmap.iccProfile.empty()) return image;
    cmsHPROFILE input = cmsOpenProfileFromMem(bitmap.iccProfile.data(), cmsUInt32Number(bitmap.iccProfile.size()));
    cmsHPROFILE output = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform =
        cmsCreateTransform(input, TYPE_RGBA_8, output, TYPE_RGBA_8, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_COPY_ALPHA);
    for (int y = 0; y < image.height(); ++y)
        cmsDoTransform(transform, image.scanLine(y), image.scanLine(y), cmsUInt32Number(image.width()));
    cmsDeleteTransform(transform);
    cmsCloseProfile(output);
    cmsCloseProfile(input);
    return image;
}

struct RGB {
    int r = -1, g = -1, b = -1;
};

std::ostream& operator<<(std::ostream& out, const RGB& c) {
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

RGB at(const QImage& image, int x, int y) {
    const QColor c = image.pixelColor(x, y);
    return {c.red(), c.green(), c.blue()};
}

int difference(RGB a, RGB b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// The colour inside a dark caption on a light photo: the mean of the pixels of least luma (JPEG keeps
// luma at every pixel but colour at every other one, so the strokes' edges bleed colour, not luma).
RGB captionColour(const QImage& image) {
    const auto luma = [](RGB c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; };
    double least = 255;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) least = std::min(least, luma(at(image, x, y)));
    double r = 0, g = 0, b = 0;
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const RGB c = at(image, x, y); luma(c) <= least + 6) {
                r += c.r;
                g += c.g;
                b += c.b;
                ++count;
            }
    return {int(std::lround(r / count)), int(std::lround(g / count)), int(std::lround(b / count))};
}

// The mean colour of the middle half of the left or right half's width and height, away from the edge
// where the halves meet.
std::array<double, 3> meanOfHalf(const QImage& image, bool right) {
    const int x0 = right ? image.width() * 5 / 8 : image.width() / 8, x1 = x0 + image.width() / 4;
    const int y0 = image.height() / 4, y1 = image.height() * 3 / 4;
    double sum[3] = {0, 0, 0};
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x, ++count) {
            const RGB c = at(image, x, y);
            sum[0] += c.r;
            sum[1] += c.g;
            sum[2] += c.b;
        }
    if (count == 0) return {-1, -1, -1};
    return {sum[0] / count, sum[1] / count, sum[2] / count};
}

class ShownColourTest : public EditorTest {
protected:
    std::shared_ptr<ZOVEditViewController> open(const std::shared_ptr<ZOVAsset>& asset) {
        presenter = recording;
        presenter->assets = {asset};
        auto editor = present(asset);
        EXPECT_TRUE(waitForWorkingImage(editor));
        settle(1);
        return editor;
    }
    // Waits for the view to draw the document as it stands now, and gives the drawn picture: the part of
    // the view's drawable the photo covers, at the view's own scale.
    QImage shownPicture(ZOVEditViewController& editor) {
        auto view = editor.glkFilteredImageView();
        view->filterParametersDidChange();
        const auto drawn = [&] { return !view->shownPicture().isNull() && !view->backgroundFilterRunning(); };
        EXPECT_TRUE(waitFor(drawn));
        view->display();
        const base::Rect rect = view->drawScaleImageRect();
        const QImage drawable = view->snapshot().qimage().convertToFormat(QImage::Format_RGBA8888);
        return drawable.copy(int(rect.origin.x), int(rect.origin.y), int(rect.size.width), int(rect.size.height));
    }
    // Taps Save and gives the written file's pixels scaled to `size`.
    QImage savedPicture(ZOVEditViewController& editor, QSize size) {
        tapCenterOf(*editor.saveButton());
        EXPECT_TRUE(waitFor([&] { return recording->saves > 0 && !editor.saveInProgress(); }, 20));
        if (recording->saved.empty()) return {};
        return qimageOf(recording->saved)
            .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }

    // Exports the photo as it stands, as the user does: the Save button held down brings up the export
    // dialog, whose Export is pressed where drawn; gives the pixels of the library item it adds, in sRGB.
    QImage exported(ZOVEditViewController& editor) {
        const auto library = photos::PhotoLibrary::shared();
        std::set<std::string> before;
        auto all = library->fetchAssets();
        for (std::size_t i = 0; i < all.count(); ++i) before.insert(all.objectAtIndex(i)->localIdentifier());
        const auto& save = *editor.saveButton();
        const int touch = window->touchDown(save.convertPointToView(save.bounds().center(), nullptr));
        settle(0.8);
        window->touchUp(touch);
        std::shared_ptr<ImageOutputSettingsViewController> dialog;
        EXPECT_TRUE(waitFor([&] {
            dialog = std::dynamic_pointer_cast<ImageOutputSettingsViewController>(
                editor.presentedViewController() ? editor.presentedViewController()
                                                 : container->presentedViewController());
            return dialog && !dialog->isBeingPresented();
        }));
        if (!dialog) return {};
        window->layoutIfNeeded();
        tapCenterOf(*dialog->saveButton());
        // The item the export adds, once its file reads.
        QImage picture;
        EXPECT_TRUE(waitFor([&] {
            auto now = library->fetchAssets();
            for (std::size_t i = 0; i < now.count(); ++i) {
                if (before.count(now.objectAtIndex(i)->localIdentifier())) continue;
                for (const auto& resource : photos::AssetResource::assetResourcesForAsset(*now.objectAtIndex(i)))
                    if (auto source = imageio::ImageSource::createWithURL(resource.filePath()))
                        if (auto image = (*source)->imageAtIndex(0)) picture = inSRGB(*image);
            }
            return !picture.isNull();
        }, 20));
        return picture;
    }

    // The picture an image request delivers (on whichever thread the library answers on).
    QImage requested(const std::function<void(std::function<void(const ui::Image&)>)>& request) {
        auto delivered = std::make_shared<std::optional<ui::Image>>();
        auto mutex = std::make_shared<std::mutex>();
        request([delivered, mutex](const ui::Image& image) {
            std::lock_guard lock(*mutex);
            if (!image.isNull()) *delivered = image;
        });
        EXPECT_TRUE(waitFor([&] {
            std::lock_guard lock(*mutex);
            return delivered->has_value();
        }));
        std::lock_guard lock(*mutex);
        return delivered->has_value() ? (*delivered)->qimage().convertToFormat(QImage::Format_RGBA8888) : QImage();
    }

    std::shared_ptr<RecordingPresenter> recording = std::make_shared<RecordingPresenter>();
};

// A RAW photo's develop is drawn and saved alike: the saved file holds the colours the view shows,
// encoded as its profile says, at every place of the picture.
TEST_F(ShownColourTest, ARawPhotoIsSavedInTheColoursTheEditorShows) {
    auto asset = historytest::addLibraryPhoto(editortest::writeDNG(file("raw.dng"), 96, 64));
    ASSERT_TRUE(asset);
    auto editor = open(asset);
    ASSERT_TRUE(editor->currentPhotoIsRaw());
    // A change that moves no colour, so that Save writes.
    editor->config()->parameterConfigurationNamed("Geometry.Mirror")->setValue(base::Value(true));
    const QImage shown = shownPicture(*editor);
    ASSERT_FALSE(shown.isNull());
    const QImage saved = savedPicture(*editor, shown.size());
    ASSERT_FALSE(saved.isNull());
    int worst = 0;
    for (const auto& [fx, fy] : {std::pair{0.5, 0.5}, {0.2, 0.3}, {0.8, 0.7}}) {
        const int x = int(shown.width() * fx), y = int(shown.height() * fy);
        SCOPED_TRACE(::testing::Message() << "shown " << at(shown, x, y) << " saved " << at(saved, x, y));
        worst = std::max(worst, difference(at(shown, x, y), at(saved, x, y)));
    }
    EXPECT_LE(worst, 6);

    // The viewer's page shows the saved photo as it asks the item for its picture.
    auto item = historytest::reread(asset);
    ASSERT_TRUE(waitFor([&] { return item->edited() || (item = historytest::reread(asset))->edited(); }));
    // Delivered on whichever thread the library answers on.
    std::mutex mutex;
    std::optional<ui::Image> delivered;
    item->getUIImageWithOptions(ZOVAsset::kDisplaySize, [&](const ui::Image& image) {
        std::lock_guard lock(mutex);
        delivered = image;
    });
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(mutex);
        return delivered.has_value();
    }));
    const ui::Image page = *delivered;
    ASSERT_FALSE(page.isNull());
    const QImage viewer = page.qimage().convertToFormat(QImage::Format_RGBA8888);
    const QImage file = qimageOf(recording->saved);
    const RGB onPage = at(viewer, viewer.width() / 2, viewer.height() / 2),
              inFile = at(file, file.width() / 2, file.height() / 2);
    EXPECT_LE(difference(onPage, inFile), 6) << "viewer " << onPage << " saved " << inFile;
    EXPECT_LE(difference(onPage, at(shown, shown.width() / 2, shown.height() / 2)), 6) << "viewer " << onPage;
}

// An unedited RAW looks alike on every screen: the grid's cell, the picker's thumbnail and the viewer's page
// (the library's image requests) show what the editor opens, the RAW filter's develop at its defaults, with
// no edit made, and an export of it holds the same picture. A DNG of grey 128 and red (200, 50, 40) halves, compared at the middle of each half.
TEST_F(ShownColourTest, AnUneditedRawLooksAlikeInTheGridThePickerTheViewerTheEditorAndAnExport) {
    imageio::Bitmap scene(96, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x) {
            std::uint8_t* p = scene.pixel(x, y);
            const bool red = x >= 48;
            p[0] = red ? 200 : 128;
            p[1] = red ? 50 : 128;
            p[2] = red ? 40 : 128;
            p[3] = 255;
        }
    auto destination = imageio::ImageDestination::createWithData(imageio::types::DNG);
    destination->addImage(scene, base::Value::dictionary({{imageio::keys::Orientation, 1}}));
    ASSERT_TRUE(destination->finalize());
    ASSERT_TRUE(base::File::write(file("scene.dng"), destination->data(), {}));
    auto asset = historytest::addLibraryPhoto(file("scene.dng"));
    ASSERT_TRUE(asset);

    ZOVCachingImageManager gridManager;
    std::vector<std::pair<std::string, QImage>> screens;
    screens.emplace_back("grid cell", requested([&](auto deliver) {
        gridManager.requestImageForAsset(*asset, {200, 200}, photos::ImageContentMode::AspectFill, deliver);
    }));
    screens.emplace_back("picker", asset->thumbnailAtSize({320, 320}, false).qimage().convertToFormat(
                                       QImage::Format_RGBA8888));
    screens.emplace_back("viewer page", requested([&](auto deliver) {
        asset->getUIImageWithOptions(ZOVAsset::kDisplaySize, deliver);
    }));
    auto editor = open(asset);
    ASSERT_TRUE(editor->currentPhotoIsRaw());
    screens.emplace_back("editor", shownPicture(*editor));
    screens.emplace_back("export", exported(*editor));

    for (std::size_t a = 0; a < screens.size(); ++a) {
        ASSERT_FALSE(screens[a].second.isNull()) << screens[a].first;
        for (std::size_t b = a + 1; b < screens.size(); ++b)
            for (const bool right : {false, true}) {
                const auto one = meanOfHalf(screens[a].second, right), other = meanOfHalf(screens[b].second, right);
                const double mean = (std::abs(one[0] - other[0]) + std::abs(one[1] - other[1]) +
                                     std::abs(one[2] - other[2])) / 3;
                EXPECT_LE(mean, 3) << screens[a].first << " (" << one[0] << ", " << one[1] << ", " << one[2]
                                   << ") against " << screens[b].first << " (" << other[0] << ", " << other[1]
                                   << ", " << other[2] << "), " << (right ? "red" : "grey");
            }
    }
}

namespace {

// ICC profiles made with Little CMS, as cameras and other programs embed them.
std::vector<std::uint8_t> savedProfile(cmsHPROFILE profile) {
    cmsUInt32Number length = 0;
    cmsSaveProfileToMem(profile, nullptr, &length);
    std::vector<std::uint8_t> bytes(length);
    cmsSaveProfileToMem(profile, bytes.data(), &length);
    cmsCloseProfile(profile);
    return bytes;
}

std::vector<std::uint8_t> rgbProfile(const cmsCIExyYTRIPLE& primaries, cmsToneCurve* curve) {
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
    cmsHPROFILE profile = cmsCreateRGBProfile(&d65, &primaries, curves);
    cmsFreeToneCurve(curve);
    return savedProfile(profile);
}

std::vector<std::uint8_t> displayP3Profile() {
    const cmsFloat64Number srgb[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    return rgbProfile({{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}},
                      cmsBuildParametricToneCurve(nullptr, 4, srgb));
}

// IEC 61966-2-5: the primaries of Adobe RGB (1998), a pure power of 563/256.
std::vector<std::uint8_t> opRGBProfile() {
    return rgbProfile({{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}},
                      cmsBuildGamma(nullptr, 563.0 / 256.0));
}

// Display P3's primaries with a plain power curve, as profiles made by hand come.
std::vector<std::uint8_t> p3GammaProfile(double gamma) {
    return rgbProfile({{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}},
                      cmsBuildGamma(nullptr, gamma));
}

// The same space given as a lookup profile (its curves and matrix as the device-to-PCS pipeline, no
// colorant tags), as profiling programs write them: not a matrix and curves to Little CMS.
std::vector<std::uint8_t> p3LookupProfile() {
    const auto matrixShaper = p3GammaProfile(2.2);
    cmsHPROFILE shaper = cmsOpenProfileFromMem(matrixShaper.data(), cmsUInt32Number(matrixShaper.size()));
    const auto* red = static_cast<const cmsCIEXYZ*>(cmsReadTag(shaper, cmsSigRedColorantTag));
    const auto* green = static_cast<const cmsCIEXYZ*>(cmsReadTag(shaper, cmsSigGreenColorantTag));
    const auto* blue = static_cast<const cmsCIEXYZ*>(cmsReadTag(shaper, cmsSigBlueColorantTag));
    // XYZ in a float pipeline is in units of the 1.15 encoding's full scale.
    const double k = 32768.0 / 65535.0;
    const cmsFloat64Number matrix[9] = {red->X * k,  green->X * k, blue->X * k,  red->Y * k, green->Y * k,
                                        blue->Y * k, red->Z * k,   green->Z * k, blue->Z * k};
    cmsPipeline* toPCS = cmsPipelineAlloc(nullptr, 3, 3);
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* identity = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsToneCurve* identities[3] = {identity, identity, identity};
    cmsPipelineInsertStage(toPCS, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, curves));
    cmsPipelineInsertStage(toPCS, cmsAT_END, cmsStageAllocMatrix(nullptr, 3, 3, matrix, nullptr));
    cmsPipelineInsertStage(toPCS, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, identities));
    cmsFreeToneCurve(gamma);
    cmsFreeToneCurve(identity);
    cmsCloseProfile(shaper);
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 4.3);
    cmsSetDeviceClass(profile, cmsSigDisplayClass);
    cmsSetColorSpace(profile, cmsSigRgbData);
    cmsSetPCS(profile, cmsSigXYZData);
    cmsWriteTag(profile, cmsSigAToB0Tag, toPCS);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipelineFree(toPCS);
    return savedProfile(profile);
}

std::vector<std::uint8_t> linearRGBProfile() {
    return rgbProfile({{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}}, cmsBuildGamma(nullptr, 1.0));
}

std::vector<std::uint8_t> greyProfile(double gamma) {
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    return savedProfile(profile);
}

// What Little CMS makes of a colour encoded in `profile` in sRGB (relative colorimetric, in floats, so
// that no precalculated table rounds it), clamped to bytes; the colour itself without a profile.
RGB throughProfile(const std::vector<std::uint8_t>& profile, RGB colour) {
    if (profile.empty()) return colour;
    cmsHPROFILE input = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
    cmsHPROFILE output = cmsCreate_sRGBProfile();
    const bool grey = cmsGetColorSpace(input) == cmsSigGrayData;
    cmsHTRANSFORM transform = cmsCreateTransform(input, grey ? TYPE_GRAY_FLT : TYPE_RGB_FLT, output,
                                                 TYPE_RGB_FLT, INTENT_RELATIVE_COLORIMETRIC, 0);
    const float in[3] = {float(colour.r) / 255, float(colour.g) / 255, float(colour.b) / 255};
    float out[3] = {0, 0, 0};
    cmsDoTransform(transform, in, out, 1);
    cmsDeleteTransform(transform);
    cmsCloseProfile(output);
    cmsCloseProfile(input);
    const auto byte = [](float value) { return int(std::lround(std::clamp(value, 0.0f, 1.0f) * 255)); };
    return {byte(out[0]), byte(out[1]), byte(out[2])};
}

}  // namespace

// A photo whose file carries a colour profile looks alike on every screen: the grid's cell, the picker's
// thumbnail, the viewer's page (its first picture and its full-size one), the editor, a fusion's input
// and an export each show the file's colours
// matched from its profile into sRGB, as Little CMS matches them (within 3 of 255). Untagged, Display P3,
// opRGB, grey gamma 1.8, linear RGB, and P3 primaries with a plain power curve, also as a lookup profile
// (which an 8-bit match through a coarse table gets 13 off), in each format our writers tag (HEIF where
// an encoder is here); two halves, compared in their middles.
TEST_F(ShownColourTest, APhotoWithAColourProfileLooksAlikeOnEveryScreen) {
    struct Profile {
        const char* name;
        std::vector<std::uint8_t> bytes;
        RGB left, right;
    };
    const std::vector<Profile> profiles = {
        {"untagged", {}, {200, 60, 40}, {60, 140, 200}},
        {"Display P3", displayP3Profile(), {200, 60, 40}, {60, 140, 200}},
        {"opRGB", opRGBProfile(), {200, 60, 40}, {60, 140, 200}},
        {"grey gamma 1.8", greyProfile(1.8), {94, 94, 94}, {180, 180, 180}},
        {"linear RGB", linearRGBProfile(), {200, 60, 40}, {60, 140, 200}},
        {"P3 primaries, gamma 2.2", p3GammaProfile(2.2), {201, 60, 40}, {30, 20, 12}},
        {"P3 gamma 2.2 as a lookup profile", p3LookupProfile(), {201, 60, 40}, {114, 246, 0}},
    };
    std::vector<std::pair<std::string, std::string>> formats = {
        {imageio::types::JPEG, "jpg"}, {imageio::types::PNG, "png"}, {imageio::types::TIFF, "tif"}};
    const auto writable = imageio::ImageDestination::typeIdentifiers();
    if (std::find(writable.begin(), writable.end(), imageio::types::HEIC) != writable.end())
        formats.emplace_back(imageio::types::HEIC, "heic");
    const auto context = imaging::Context::create();
    ASSERT_TRUE(context);
    for (const auto& [type, extension] : formats)
        for (const Profile& profile : profiles) {
            SCOPED_TRACE(extension + " " + profile.name);
            imageio::Bitmap scene(96, 64);
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 96; ++x) {
                    const RGB c = x >= 48 ? profile.right : profile.left;
                    std::uint8_t* p = scene.pixel(x, y);
                    p[0] = std::uint8_t(c.r), p[1] = std::uint8_t(c.g), p[2] = std::uint8_t(c.b), p[3] = 255;
                }
            scene.iccProfile = profile.bytes;
            const std::string path = file(std::string("tagged.") + extension);
            const bool grey = profile.left.r == profile.left.g;
            if (type == imageio::types::PNG && grey) {
                // A PNG holds a grey profile only with grey pixels, which our writer does not write.
                testsupport::writers::Bytes values(std::size_t(scene.width) * std::size_t(scene.height));
                for (std::size_t i = 0; i < values.size(); ++i) values[i] = scene.pixels[i * 4];
                ASSERT_TRUE(base::File::write(
                    path, testsupport::writers::greyPng(scene.width, scene.height, values, profile.bytes), {}));
            } else {
                auto destination = imageio::ImageDestination::createWithData(type);
                ASSERT_TRUE(destination);
                destination->addImage(
                    scene, base::Value::dictionary({{imageio::keys::DestinationLossyCompressionQuality, 0.92}}));
                ASSERT_TRUE(destination->finalize());
                ASSERT_TRUE(base::File::write(path, destination->data(), {}));
            }
            auto asset = historytest::addLibraryPhoto(path);
            ASSERT_TRUE(asset);

            ZOVCachingImageManager gridManager;
            std::vector<std::pair<std::string, QImage>> screens;
            // The cell's final picture, as the grid asks for it (a degraded one may come first).
            screens.emplace_back("grid cell", requested([&](auto deliver) {
                photos::ImageRequestOptions options;
                options.deliveryMode = photos::ImageRequestDeliveryMode::Opportunistic;
                gridManager.manager().requestImageForAsset(
                    *asset->phAsset(), {200, 200}, photos::ImageContentMode::AspectFill, options,
                    [deliver](const ui::Image& image, const base::Dictionary& info) {
                        const auto degraded = info.find(photos::kResultIsDegradedKey);
                        if (degraded == info.end() || !degraded->second.toBool(false)) deliver(image);
                    });
            }));
            screens.emplace_back("picker", asset->thumbnailAtSize({320, 320}, false).qimage().convertToFormat(
                                               QImage::Format_RGBA8888));
            screens.emplace_back("viewer page", requested([&](auto deliver) {
                asset->getUIImageWithOptions(ZOVAsset::kDisplaySize, deliver);
            }));
            // The page's full-size picture, which replaces the first one once it comes.
            screens.emplace_back("viewer page at full size", requested([&](auto deliver) {
                asset->getUIImageWithOptions(0, deliver);
            }));
            imaging::Image input;
            asset->getCIImageWithOptions(ZOVAsset::kSynchronous | ZOVAsset::kUnadjusted,
                                         [&](const imaging::Image& image) { input = image; });
            ASSERT_FALSE(input.isNull());
            const auto rendered =
                context->render(input, input.extent(), imaging::PixelFormat::RGBA8, imaging::ColorSpace::SRGB);
            ASSERT_TRUE(rendered);
            screens.emplace_back("fusion input", imaging::qimageFromBitmap(*rendered).convertToFormat(
                                                     QImage::Format_RGBA8888));
            auto editor = open(asset);
            screens.emplace_back("editor", shownPicture(*editor));
            const QImage exportedPicture = exported(*editor);
            screens.emplace_back("export", exportedPicture);

            const RGB expected[2] = {throughProfile(profile.bytes, profile.left),
                                     throughProfile(profile.bytes, profile.right)};
            for (const auto& [screen, picture] : screens) {
                ASSERT_FALSE(picture.isNull()) << screen;
                for (const bool right : {false, true}) {
                    const auto mean = meanOfHalf(picture, right);
                    const RGB shown{int(std::lround(mean[0])), int(std::lround(mean[1])), int(std::lround(mean[2]))},
                        wanted = expected[right ? 1 : 0];
                    EXPECT_LE(difference(shown, wanted), 3)
                        << screen << " shows " << shown << " for " << wanted << (right ? " (right)" : " (left)");
                }
            }
            editor.reset();
            window.reset();
            container.reset();
            settle(1);
        }
}

// A caption keeps its colour: the view draws it in the colour the document holds, as the save writes it.
TEST_F(ShownColourTest, ACaptionIsShownInItsOwnColourAsItIsSaved) {
    auto asset = historytest::addLibraryPhoto(
        editortest::writeJPEG(file("flat.jpg"), 400, 300, QColor(235, 235, 235)));
    ASSERT_TRUE(asset);
    auto editor = open(asset);
    ZOVTextOverlayDefinition caption;
    caption.text = "HI";
    caption.textColor = ui::Color(75 / 255.0, 91 / 255.0, 168 / 255.0);
    caption.scale = 0.3;
    editor->config()->parameterConfigurationNamed("Text.TextDefinitions")
        ->setValue(base::Value(base::Array{base::Value(caption.toDictionary())}));
    const QImage shown = shownPicture(*editor);
    ASSERT_FALSE(shown.isNull());
    const QImage saved = savedPicture(*editor, shown.size());
    ASSERT_FALSE(saved.isNull());
    const RGB colour{75, 91, 168}, onScreen = captionColour(shown), inFile = captionColour(saved);
    EXPECT_LE(difference(onScreen, colour), 6) << "shown " << onScreen;
    // The file is a JPEG of quality 0.8, whose colour (at half resolution) bleeds at the strokes' edges.
    EXPECT_LE(difference(inFile, colour), 20) << "saved " << inFile;
    EXPECT_LE(difference(onScreen, inFile), 20) << "shown " << onScreen << " saved " << inFile;
}

}  // namespace

namespace {

// A RAW shot as the camera stores it with filtering on: the DNG as the item's photo, the camera's filtered
// picture as its adjusted rendition and the live settings as its adjustment data.
std::shared_ptr<ZOVAsset> addRawShot(const imageio::Bitmap& scene, const imageio::Bitmap& rendition,
                                     const ZOVCaptureStillWriterState& state) {
    auto dng = imageio::ImageDestination::createWithData(imageio::types::DNG);
    dng->addImage(scene, base::Value::dictionary({{imageio::keys::Orientation, 1}}));
    if (!dng->finalize()) return nullptr;
    auto writer = ZOVCaptureStillWriter::create(nullptr);
    writer->setState(state);
    const AdjustmentData record =
        PixquaAdjustments::adjustmentDataFromPixquaAdjustmentsDictionary(writer->currentAdjustmentData());
    photos::PhotoLibrary::setAuthorizationStatus(photos::AuthorizationStatus::Authorized);
    std::promise<photos::AssetPtr> made;
    auto future = made.get_future();
    PHPhotoLibraryExtensions::createNewAssetWithProcessedImage(
        std::nullopt, PHPhotoLibraryExtensions::RenderedImage{rendition, {}},
        photos::AdjustmentData{record.formatIdentifier, record.formatVersion, record.data}, dng->data(),
        std::nullopt, std::nullopt, std::nullopt, std::nullopt,
        [&made](std::optional<base::Error>, photos::AssetPtr asset) { made.set_value(asset); });
    if (future.wait_for(std::chrono::duration<double>(testsupport::kWaitSeconds)) != std::future_status::ready) return nullptr;
    auto item = future.get();
    return item ? ZOVAsset::assetWithPHAsset(item) : nullptr;
}

}  // namespace

// A RAW shot with only a live effect (Mono) keeps no settings: its adjustment data says the picture was
// rendered into the item, so the editor opens the camera's rendition, Mono as in the grid, as a plain
// photo (no RAW label, White Balance in relative mode without kelvin presets), and saves it Mono. A RAW
// shot with a live adjustment keeps its settings and opens the DNG through the RAW filter with them.
TEST_F(ShownColourTest, ARawShotWithOnlyALiveEffectOpensItsRenditionAndOneWithLiveSettingsOpensAsRaw) {
    imageio::Bitmap scene(96, 64), mono(96, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x) {
            const bool red = x >= 48;
            const std::uint8_t r = red ? 200 : 128, g = red ? 50 : 128, b = red ? 40 : 128;
            const std::uint8_t luma = std::uint8_t(std::lround(0.299 * r + 0.587 * g + 0.114 * b));
            std::uint8_t* p = scene.pixel(x, y);
            p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
            std::uint8_t* q = mono.pixel(x, y);
            q[0] = q[1] = q[2] = luma, q[3] = 255;
        }
    struct Case {
        const char* name;
        const char* effect;
        double exposure;
        bool raw;
    };
    const Case cases[] = {{"live effect only", "Mono", 0, false}, {"live exposure", "None", 0.3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZOVCaptureStillWriterState state;
        state.filteringActive = true;
        state.filterSettings.effectFilterId = c.effect;
        if (c.exposure != 0) state.filterSettings.developInputs["inputExposure"] = imaging::Parameter(c.exposure);
        auto asset = addRawShot(scene, mono, state);
        ASSERT_TRUE(asset);
        recording->saves = 0;
        auto editor = open(asset);
        EXPECT_EQ(editor->currentPhotoIsRaw(), c.raw);
        EXPECT_EQ(editor->editingDerivedAsset(), !c.raw);
        EXPECT_EQ(editor->rawModeLabel()->alpha() > 0.5, c.raw);

        // The red half as drawn: Mono from the rendition, or the DNG's colour through the develop.
        const QImage shown = shownPicture(*editor);
        ASSERT_FALSE(shown.isNull());
        const RGB red = at(shown, shown.width() * 3 / 4, shown.height() / 2);
        EXPECT_EQ(std::max({red.r, red.g, red.b}) - std::min({red.r, red.g, red.b}) > 60, c.raw) << red;

        editor->enterTuneMode();
        editor->selectModeAsIfTapped(ModePickerModes::WhiteBalance);
        settle(1);
        auto panel = std::dynamic_pointer_cast<ZOVWhiteBalanceViewController>(editor->currentModeViewController());
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->presetsView()->isHidden(), !c.raw);
        editor->exitTuneModeAndApplySettings(false);
        settle(1);

        if (!c.raw) {
            // What is saved is what was shown: the Mono picture.
            editor->config()->parameterConfigurationNamed("Geometry.Mirror")->setValue(base::Value(true));
            const QImage saved = savedPicture(*editor, shown.size());
            ASSERT_FALSE(saved.isNull());
            const RGB savedRed = at(saved, saved.width() / 4, saved.height() / 2);  // mirrored
            EXPECT_LE(difference(savedRed, red), 8) << "saved " << savedRed << " shown " << red;
        }
        window.reset();
        container.reset();
        settle(1);
    }
}
