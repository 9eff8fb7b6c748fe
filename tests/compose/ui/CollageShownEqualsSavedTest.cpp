// What the library collage screen shows is what it saves: a template chosen by a tap in the template
// list (a strip and a grid), the page read back from the window's pixels once it has drawn that
// layout, then the action button, the share sheet's Save a Copy pressed where they are drawn, and the
// library's new photo read back, scaled to the page's size on screen and compared. A mean difference
// above the tolerance fails, with both pictures written beside each other and their paths told.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "LibraryCollageTestSupport.h"
#include "app/ui/ZOVShareActivities.h"
#include "compose/ui/CollageBackgroundDecorationView.h"
#include "compose/ui/CollageGridCollectionViewLayout.h"
#include "compose/ui/CollageStripCollectionViewLayout.h"
#include "compose/ui/ZOVCollageViewController.h"
#include "platform/ui/ActivityViewController.h"
#include "platform/ui/Label.h"
#include "support/PixelCompare.h"
#include "support/WindowGestures.h"

namespace {

// Mean difference of the red, green and blue levels (0...255) that still counts as the same picture:
// the window draws the photos at its own scale, the saved photo is a JPEG scaled here.
constexpr double kTolerance = 3.0;
constexpr int kPhotoWidth = 600, kPhotoHeight = 400;

// A photo with a warm and a cool half, each with a soft gradient down and across, tinted by `tint` so
// that each photo's place shows.
QImage photo(int tint) {
    QImage image(kPhotoWidth, kPhotoHeight, QImage::Format_RGB32);
    for (int y = 0; y < kPhotoHeight; ++y)
        for (int x = 0; x < kPhotoWidth; ++x) {
            const double u = double(x) / kPhotoWidth, v = double(y) / kPhotoHeight;
            image.setPixel(
                x, y,
                x < kPhotoWidth / 2
                    ? qRgb(170 + int(60 * v), 90 + int(80 * u), (50 + int(30 * v) + 60 * tint) % 256)
                    : qRgb((40 + int(40 * v) + 70 * tint) % 256, 70 + int(60 * (1 - u)), 150 + int(70 * v)));
        }
    return image;
}

struct Row {
    const char* name;
    int photos;
    // Which of the screen's templates the row taps.
    std::function<bool(const CollagePageTemplate&)> wanted;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

class CollageShownEqualsSavedTest : public collagetest::LibraryCollageTest,
                                    public ::testing::WithParamInterface<Row> {
protected:
    std::vector<std::string> addPictures(int count) {
        std::vector<std::string> identifiers;
        for (int i = 0; i < count; ++i) {
            const auto path = scopedHome.path() / ("picture-" + std::to_string(i) + ".png");
            photo(i).save(QString::fromStdString(path.string()), "PNG");
            EXPECT_TRUE(library->performChangesAndWait([&](photos::Changes& changes) {
                auto& request = changes.creationRequestForAssetFromImageAtFileURL(path.string());
                request.setCreationDate(base::Date{1.0e6 + 60.0 * double(created++)});
                identifiers.push_back(request.placeholderForCreatedAsset().localIdentifier);
            }));
        }
        base::RunLoop::drain();
        return identifiers;
    }
    static bool still(const ui::View& view) {
        if (view.hasAnimations()) return false;
        return std::all_of(view.subviews().begin(), view.subviews().end(),
                           [](const auto& sub) { return still(*sub); });
    }
    // The page's frame in the collection view: the page decoration's.
    static std::optional<base::Rect> pageFrame(ui::CollectionView& view) {
        auto attributes = view.collectionViewLayout()->layoutAttributesForDecorationViewOfKind(
            CollageBackgroundDecorationView::kind(), {0, 0});
        if (!attributes) return std::nullopt;
        return attributes->frame;
    }
};

const Row kRows[] = {
    // A column whose whole page the screen shows, and a row that runs on past the screen's edge.
    {"StripColumn", 2,
     [](const CollagePageTemplate& page) {
         return page.isStrip() && page.orientation() == CollagePageTemplate::kVertical;
     }},
    {"StripRow", 2,
     [](const CollagePageTemplate& page) {
         return page.isStrip() && page.orientation() == CollagePageTemplate::kHorizontal;
     }},
    {"Grid", 3, [](const CollagePageTemplate& page) { return !page.isStrip(); }},
};

TEST_P(CollageShownEqualsSavedTest, ThePageShowsWhatSaveWrites) {
    const Row& row = GetParam();
    auto screen = open(assetsFor(addPictures(row.photos)));
    ASSERT_EQ(screen->images().size(), std::size_t(row.photos));

    // The template tapped in the list where it is drawn.
    const auto& templates = screen->templateListView()->collagePageTemplates();
    int chosen = -1;
    for (std::size_t i = 0; i < templates.size() && chosen < 0; ++i)
        if (int(i) != screen->templateListView()->selectedPageTemplateIndex() && row.wanted(*templates[i]))
            chosen = int(i);
    ASSERT_GE(chosen, 0) << "no such template";
    window->layoutIfNeeded();
    ASSERT_TRUE(testsupport::tapStripItem(*window, *screen->templateListView()->collectionView(), chosen));
    settle(0.3);
    ASSERT_EQ(screen->collagePageTemplate(), templates[std::size_t(chosen)]);
    auto view = screen->collectionView();
    const bool strip = templates[std::size_t(chosen)]->isStrip();
    ASSERT_TRUE(waitFor([&] {
        auto layout = view->collectionViewLayout();
        return (strip ? bool(std::dynamic_pointer_cast<CollageStripCollectionViewLayout>(layout))
                      : bool(std::dynamic_pointer_cast<CollageGridCollectionViewLayout>(layout))) &&
               still(*view);
    }));

    // What the window draws of the page: the part of it inside the collection view, one pixel in from
    // each side (the edge pixels blend with what lies around).
    window->layoutIfNeeded();
    const ui::Image drawn = window->render();
    const double scale = drawn.scale();
    const auto page = pageFrame(*view);
    ASSERT_TRUE(page);
    const base::Rect visible = page->intersection(view->bounds());
    ASSERT_FALSE(visible.isEmpty());
    const base::Rect inWindow = view->convertRectToView(visible, nullptr);
    const QRect shownRect(
        int(std::ceil(inWindow.minX() * scale)) + 1, int(std::ceil(inWindow.minY() * scale)) + 1,
        int(std::floor(inWindow.width() * scale)) - 2, int(std::floor(inWindow.height() * scale)) - 2);
    const QImage shown = drawn.qimage().convertToFormat(QImage::Format_RGBA8888).copy(shownRect);

    // Save a Copy from the sheet the action button brings up.
    const std::size_t before = libraryCount();
    std::vector<std::string> earlier;
    auto existing = library->fetchAssets();
    for (std::size_t i = 0; i < existing.count(); ++i)
        earlier.push_back(existing.objectAtIndex(i)->localIdentifier());
    std::shared_ptr<ui::ActivityViewController> sheet;
    ASSERT_NO_FATAL_FAILURE(pressSaveACopy(screen, sheet));
    ASSERT_TRUE(waitFor([&] { return libraryCount() == before + 1 && sheet->isFinished(); }));
    photos::AssetPtr added;
    auto all = library->fetchAssets();
    for (std::size_t i = 0; i < all.count(); ++i)
        if (std::find(earlier.begin(), earlier.end(), all.objectAtIndex(i)->localIdentifier()) ==
            earlier.end())
            added = all.objectAtIndex(i);
    ASSERT_TRUE(added);
    ui::Image file;
    ZOVAsset::assetWithPHAsset(added)->getUIImageWithOptions(ZOVAsset::kSynchronous,
                                                             [&](const ui::Image& image) { file = image; });
    ASSERT_FALSE(file.isNull()) << "nothing was saved";

    // The saved photo brought to the page's size in the window's pixels, and the same part of it.
    const QSize pagePixels(int(std::lround(page->width() * scale)), int(std::lround(page->height() * scale)));
    const QImage whole = file.qimage()
                             .convertToFormat(QImage::Format_RGBA8888)
                             .scaled(pagePixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage saved = whole.copy(int(std::ceil((visible.minX() - page->minX()) * scale)) + 1,
                                    int(std::ceil((visible.minY() - page->minY()) * scale)) + 1,
                                    shown.width(), shown.height());
    testsupport::expectShownIsSaved(std::string("Collage") + row.name, shown, saved, kTolerance);
}

INSTANTIATE_TEST_SUITE_P(CollageTemplates, CollageShownEqualsSavedTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
