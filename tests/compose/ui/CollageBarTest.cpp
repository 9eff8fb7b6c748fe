// The collage screen keeps its bar and its page where they belong on every template: each template
// tapped in the list in turn (strips after a grid and back), with the aspect slider left alone or
// dragged first. The bar's pixels stay those of the opened screen, the slider row shows the slider for
// a grid page, the page is drawn where it is laid out, and Share and Close answer where they are drawn.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <string>

#include "LibraryCollageTestSupport.h"
#include "compose/ui/CollageBackgroundDecorationView.h"
#include "compose/ui/CollageGridCollectionViewLayout.h"
#include "compose/ui/CollageStripCollectionViewLayout.h"
#include "platform/ui/ActivityViewController.h"
#include "platform/ui/Button.h"
#include "support/PixelCompare.h"
#include "support/WindowGestures.h"

namespace {

struct BarRow {
    const char* name;
    int photos;
    bool aspectDragged;
};

void PrintTo(const BarRow& row, std::ostream* out) {
    *out << row.name;
}

class CollageBarTest : public collagetest::LibraryCollageTest, public ::testing::WithParamInterface<BarRow> {
protected:
    // The window's pixels of a rect given in window points.
    QImage pixels(const ui::Image& drawn, const base::Rect& rect) {
        const double scale = drawn.scale();
        return drawn.qimage()
            .convertToFormat(QImage::Format_RGBA8888)
            .copy(int(std::lround(rect.minX() * scale)), int(std::lround(rect.minY() * scale)),
                  int(std::lround(rect.width() * scale)), int(std::lround(rect.height() * scale)));
    }
    QColor pixelAt(const ui::Image& drawn, base::Point at) {
        return drawn.qimage().pixelColor(int(at.x * drawn.scale()), int(at.y * drawn.scale()));
    }
    static bool still(const ui::View& view) {
        if (view.hasAnimations()) return false;
        for (const auto& sub : view.subviews())
            if (!still(*sub)) return false;
        return true;
    }
    static std::shared_ptr<ui::Button> buttonTitled(const std::shared_ptr<ui::View>& view, const std::string& title) {
        if (auto button = std::dynamic_pointer_cast<ui::Button>(view); button && button->currentTitle() == title)
            return button;
        for (const auto& sub : view->subviews())
            if (auto found = buttonTitled(sub, title)) return found;
        return nullptr;
    }
    static base::Rect inWindow(const std::shared_ptr<ui::View>& view) {
        return view->convertRectToView(view->bounds(), nullptr);
    }
};

const BarRow kBarRows[] = {
    {"TwoPhotos", 2, false},
    {"TwoPhotosAspectDragged", 2, true},
    {"FourPhotos", 4, false},
    {"FourPhotosAspectDragged", 4, true},
};

TEST_P(CollageBarTest, BarSliderAndPageAreDrawnAndAnswerOnEveryTemplate) {
    const BarRow& row = GetParam();
    auto screen = open(assetsFor(addPhotos(row.photos)));
    auto root = window->rootViewController();
    if (row.aspectDragged) {
        testsupport::dragSlider(*window, *screen->aspectRatioSlider(), 5);
        settle(0.5);
        ASSERT_EQ(screen->collageAspectRatio(), 1.5);
    }
    window->layoutIfNeeded();
    const base::Rect bar = inWindow(screen->closeButton()->superview());
    const base::Rect sliderRow = inWindow(screen->aspectRatioSlider()).unionWith(inWindow(screen->aspectRatioIcon()));
    const ui::Image opened = window->render();
    const QImage openedBar = pixels(opened, bar), openedSliderRow = pixels(opened, sliderRow);

    const auto& templates = screen->templateListView()->collagePageTemplates();
    ASSERT_GE(templates.size(), 3u);
    for (std::size_t chosen = 0; chosen < templates.size(); ++chosen) {
        SCOPED_TRACE("template " + std::to_string(chosen));
        ASSERT_TRUE(testsupport::tapStripItem(*window, *screen->templateListView()->collectionView(), int(chosen)));
        settle(0.3);
        ASSERT_EQ(screen->collagePageTemplate(), templates[chosen]);
        auto view = screen->collectionView();
        const bool strip = templates[chosen]->isStrip();
        ASSERT_TRUE(waitFor([&] {
            auto layout = view->collectionViewLayout();
            return (strip ? bool(std::dynamic_pointer_cast<CollageStripCollectionViewLayout>(layout))
                          : bool(std::dynamic_pointer_cast<CollageGridCollectionViewLayout>(layout))) &&
                   still(*screen->view());
        }));
        window->layoutIfNeeded();
        const ui::Image drawn = window->render();

        // The bar as the screen opened with it: Close and Share drawn.
        EXPECT_EQ(testsupport::meanDifference(pixels(drawn, bar), openedBar), 0) << "the bar is not drawn";
        // A grid page has the aspect slider under it; a strip has none (the row shows the screen's black).
        if (strip) {
            const QImage row = pixels(drawn, sliderRow);
            int lit = 0;
            for (int y = 0; y < row.height(); ++y)
                for (int x = 0; x < row.width(); ++x) lit += row.pixelColor(x, y).lightness() > 20;
            EXPECT_EQ(lit, 0) << "the hidden slider's row is not clear";
        } else {
            EXPECT_EQ(testsupport::meanDifference(pixels(drawn, sliderRow), openedSliderRow), 0)
                << "the aspect slider is not drawn";
        }
        // The page drawn where it is laid out: its white margin just inside each side that the
        // collection view shows, the view's black just outside it; a grid page lies wholly inside.
        auto attributes = view->collectionViewLayout()->layoutAttributesForDecorationViewOfKind(
            CollageBackgroundDecorationView::kind(), {0, 0});
        ASSERT_TRUE(attributes);
        const base::Rect page = view->convertRectToView(attributes->frame, nullptr);
        const base::Rect shown = inWindow(view);
        if (!strip) {
            EXPECT_TRUE(shown.contains(page)) << "the page runs out of its view";
        }
        const base::Rect visible = page.intersection(shown);
        ASSERT_FALSE(visible.isEmpty());
        struct Side {
            base::Point inside, outside;
            bool edge;  // the page's side lies inside the view
        } sides[] = {
            {{visible.midX(), visible.minY() + 2}, {visible.midX(), visible.minY() - 2}, page.minY() > shown.minY() + 2},
            {{visible.midX(), visible.maxY() - 2}, {visible.midX(), visible.maxY() + 2}, page.maxY() < shown.maxY() - 2},
            {{visible.minX() + 2, visible.midY()}, {visible.minX() - 2, visible.midY()}, page.minX() > shown.minX() + 2},
            {{visible.maxX() - 2, visible.midY()}, {visible.maxX() + 2, visible.midY()}, page.maxX() < shown.maxX() - 2},
        };
        for (const auto& side : sides) {
            if (!side.edge) continue;
            EXPECT_EQ(pixelAt(drawn, side.inside), QColor(Qt::white)) << "no page at its place";
            EXPECT_EQ(pixelAt(drawn, side.outside), QColor(Qt::black)) << "page drawn beyond its place";
        }

        // Share answers where it is drawn; the sheet's close button puts it away.
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, screen->shareButton()));
        std::shared_ptr<ui::ActivityViewController> sheet;
        ASSERT_TRUE(waitFor([&] {
            sheet = std::dynamic_pointer_cast<ui::ActivityViewController>(screen->presentedViewController());
            return sheet && sheet->isViewLoaded() && sheet->view()->window() && !sheet->isBeingPresented();
        }));
        settle(0.3);
        auto closeSheet = buttonTitled(sheet->view(), "\u2715");
        ASSERT_TRUE(closeSheet);
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, closeSheet));
        ASSERT_TRUE(waitFor([&] { return !screen->presentedViewController() && still(*screen->view()); }));
    }

    // Close answers where it is drawn.
    ASSERT_TRUE(testsupport::tapWhereDrawn(*window, screen->closeButton()));
    EXPECT_TRUE(waitFor([&] { return !root->presentedViewController(); }));
}

INSTANTIATE_TEST_SUITE_P(CollageTemplates, CollageBarTest, ::testing::ValuesIn(kBarRows),
                         [](const ::testing::TestParamInfo<BarRow>& info) { return std::string(info.param.name); });

}  // namespace
