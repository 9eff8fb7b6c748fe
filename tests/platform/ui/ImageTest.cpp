// ui::Image: orientation, scale and bundle lookup.
#include <gtest/gtest.h>

#include <QImage>
#include <atomic>
#include <filesystem>
#include <thread>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/Log.h"
#include "platform/ui/Image.h"
#include "support/TestSupport.h"

using ui::Image;
using ui::ImageOrientation;

namespace {

// A 3x2 image whose pixels are all different: red channel = x, green = y.
QImage markedImage() {
    QImage image(3, 2, QImage::Format_RGBA8888_Premultiplied);
    // Steps of 80 keep the colours apart and within a byte: pixel (2, 1) is red 160, green 80.
    // Alpha stays 255 so that the premultiplied format stores the colours unchanged.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) image.setPixel(x, y, qRgba(x * 80, y * 80, 0, 255));
    return image;
}

}  // namespace

TEST(Image, OrientedPixelsMatchOrientationTransform) {
    const QImage stored = markedImage();
    for (int raw = 0; raw < 8; ++raw) {
        auto orientation = static_cast<ImageOrientation>(raw);
        Image image(stored, 1, orientation);
        QImage upright = image.orientedPixels();
        // The transform takes the stored size, 3 x 2, for every orientation; the swapped size
        // belongs only to the result.
        QTransform transform = Image::orientationTransform(orientation, 3, 2);
        const bool swaps = ui::orientationSwapsAxes(orientation);
        ASSERT_EQ(upright.width(), swaps ? 2 : 3) << raw;
        ASSERT_EQ(upright.height(), swaps ? 3 : 2) << raw;
        // Every stored pixel centre lands on the upright pixel of the same colour.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                // Centres are mapped rather than corners because a mirrored corner falls on the
                // image's edge: x = 0 would go to 3, outside a width of 3, while 0.5 goes to 2.5
                // and truncates to pixel 2.
                QPointF mapped = transform.map(QPointF(x + 0.5, y + 0.5));
                EXPECT_EQ(upright.pixel(int(mapped.x()), int(mapped.y())), stored.pixel(x, y))
                    << "orientation " << raw << " pixel " << x << "," << y;
            }
    }
    // Right means the stored top row becomes the right-hand column.
    QImage right = Image(stored, 1, ImageOrientation::Right).orientedPixels();
    // The upright image is 2 wide and 3 high, so its right-hand column is x = 1, and the stored x
    // becomes the upright y: (2, 0) is seen at (1, 2).
    EXPECT_EQ(right.pixel(1, 0), stored.pixel(0, 0));
    EXPECT_EQ(right.pixel(1, 2), stored.pixel(2, 0));
}

TEST(Image, SizeInPointsAppliesScaleAndOrientation) {
    // The pixels are left unset because only sizes and the buffer's address are read. At scale 2,
    // 300 x 200 pixels make 150 x 100 points.
    Image image(QImage(300, 200, QImage::Format_RGBA8888_Premultiplied), 2);
    EXPECT_EQ(image.size(), (base::Size{150, 100}));
    EXPECT_EQ(image.withOrientation(ImageOrientation::Left).size(), (base::Size{100, 150}));
    // The new scale replaces the old one instead of multiplying it: 300 / 1 is 300, where a
    // product of 2 and 1 would still give 150.
    EXPECT_EQ(image.withScale(1).size(), (base::Size{300, 200}));
    EXPECT_EQ(image.pixelWidth(), 300);
    // Copies share pixels.
    Image copy = image.withScale(3);
    // Equal addresses prove sharing. constBits() is needed for this, since bits() would detach a
    // shared QImage and give it a buffer of its own.
    EXPECT_EQ(copy.qimage().constBits(), image.qimage().constBits());
    EXPECT_TRUE(Image().isNull());
    EXPECT_EQ(Image().size(), (base::Size{0, 0}));
}

TEST(Image, NamedPrefersHighestScaleAndRejectsPaths) {
    testsupport::TempDir dir;
    QImage one(10, 10, QImage::Format_ARGB32);
    one.fill(Qt::red);
    QImage two(20, 20, QImage::Format_ARGB32);
    two.fill(Qt::blue);
    // Both files measure 10 x 10 points, 10 pixels at scale 1 and 20 at scale 2, so the size alone
    // cannot tell which was chosen; the scale checked below does.
    ASSERT_TRUE(one.save(QString::fromStdString((dir.path() / "Button.png").string())));
    ASSERT_TRUE(two.save(QString::fromStdString((dir.path() / "Button@2x.png").string())));
    std::ofstream(dir.path() / "Broken.png") << "not a png";
    Image::setBundleImageFolder(dir.path().string());

    Image button = Image::named("Button");
    ASSERT_FALSE(button.isNull());
    EXPECT_EQ(button.scale(), 2);
    EXPECT_EQ(button.size(), (base::Size{10, 10}));
    EXPECT_TRUE(Image::namedIfPresent("Broken").isNull());
    EXPECT_TRUE(Image::namedIfPresent("Missing").isNull());
    // A name that climbs out of the folder gives a null image, as does an empty name.
    EXPECT_TRUE(Image::namedIfPresent("../Button").isNull());
    EXPECT_TRUE(Image::namedIfPresent("").isNull());
    EXPECT_TRUE(Image::fromFile((dir.path() / "Broken.png").string()).isNull());
    // The folder is set for the whole process, so it is put back before the temporary directory
    // goes and other tests run.
    Image::setBundleImageFolder("");
}

// A named image is read from disk once: every later call, from any thread, shares the first call's
// pixels; another folder is another image.
TEST(Image, NamedImagesAreDecodedOnceAndShared) {
    testsupport::TempDir dir, other;
    QImage badge(12, 12, QImage::Format_ARGB32);
    badge.fill(QColor(10, 200, 30));
    ASSERT_TRUE(badge.save(QString::fromStdString((dir.path() / "Badge@2x.png").string())));
    badge.fill(QColor(200, 10, 30));
    ASSERT_TRUE(badge.save(QString::fromStdString((other.path() / "Badge@2x.png").string())));
    std::atomic<int> decodes{0};
    // Counts the decodes while still loading the real file. The counter is atomic because look-ups
    // come from several threads, and it is captured by reference, so the decoder has to be removed
    // before this test returns.
    Image::setPNGFileDecoder([&decodes](const std::string& path) {
        ++decodes;
        return QImage(QString::fromStdString(path));
    });
    Image::setBundleImageFolder(dir.path().string());

    const Image first = Image::named("Badge");
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(decodes.load(), 1);
    std::vector<Image> seen(8);
    std::vector<std::thread> threads;
    // Half the threads ask with the extension and half without, so both spellings have to reach
    // the same shared image. Each thread writes only its own element and the vector is never
    // resized, so the results need no lock.
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = Image::named(i % 2 ? "Badge" : "Badge.png"); });
    for (auto& thread : threads) thread.join();
    // Still 1 after eight more look-ups: all of them were answered from the first decode.
    EXPECT_EQ(decodes.load(), 1);
    for (const Image& image : seen) {
        EXPECT_EQ(image.qimage().constBits(), first.qimage().constBits());
        EXPECT_EQ(image.scale(), 2);
    }
    EXPECT_EQ(first.qimage().pixelColor(5, 5), QColor(10, 200, 30));

    Image::setBundleImageFolder(other.path().string());
    const Image elsewhere = Image::named("Badge");
    // The same name under another folder costs a second decode, and the different colour below
    // shows that the first folder's pixels were not reused.
    EXPECT_EQ(decodes.load(), 2);
    EXPECT_EQ(elsewhere.qimage().pixelColor(5, 5), QColor(200, 10, 30));
    Image::setPNGFileDecoder(nullptr);
    Image::setBundleImageFolder("");
}

// A name the bundle cannot resolve is never a silent empty image: it is logged, and debug builds show
// the placeholder. The optional look-up stays quiet.
TEST(Image, MissingNamedImageIsLoggedAndShownAsPlaceholderInDebugBuilds) {
    testsupport::TempDir dir;
    Image::setBundleImageFolder(dir.path().string());
    std::vector<std::string> lines;
    base::setLogObserver([&](std::string_view line) { lines.emplace_back(line); });

    // The quiet look-up comes first, while the log is still empty, so the single line counted
    // below can only come from named().
    EXPECT_TRUE(Image::namedIfPresent("NoSuchButton").isNull());
    EXPECT_TRUE(lines.empty());
    Image missing = Image::named("NoSuchButton");
    // The observer refers to the local vector, so it is removed before the ASSERT lines below,
    // which can leave the test early.
    base::setLogObserver(nullptr);
    Image::setBundleImageFolder("");

    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("error"), std::string::npos);
    EXPECT_NE(lines[0].find("\"NoSuchButton\""), std::string::npos);
#ifdef NDEBUG
    EXPECT_TRUE(missing.isNull());
#else
    ASSERT_FALSE(missing.isNull());
    EXPECT_EQ(missing.qimage(), Image::missingPlaceholder().qimage());
#endif
    // The placeholder is loud: mostly magenta, opaque.
    const QImage placeholder = Image::missingPlaceholder().qimage();
    EXPECT_EQ(placeholder.pixelColor(placeholder.width() / 2, 2), QColor(255, 0, 255));
}
