// A window resized while screens are shown, as a desktop user drags it: what every screen must hold
// afterwards. The screens fill the window (no band of an old size left), every shown control lies
// inside it (or is brought inside by the wheel where its page scrolls) and answers where it is drawn,
// the item a list or grid showed at its edge before is still in view, and its items in view are drawn.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/CollectionView.h"
#include "platform/ui/DesktopInput.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/Window.h"
#include "support/ShownControls.h"

namespace testsupport {

inline constexpr base::Size kPortraitWindow{390, 844};
inline constexpr base::Size kLandscapeWindow{844, 390};
inline constexpr base::Size kLargeWindow{1200, 900};
inline constexpr base::Size kNarrowWindow{300, 500};

// The sizes a shown screen is taken through, each followed by the phone size it started at.
inline const std::vector<base::Size>& resizeTour() {
    static const std::vector<base::Size> sizes{kLandscapeWindow, kPortraitWindow, kLargeWindow,
                                               kPortraitWindow,  kNarrowWindow,   kPortraitWindow};
    return sizes;
}

inline std::string sizeName(base::Size size) {
    std::ostringstream text;
    text << size.width << " x " << size.height;
    return text.str();
}

// The window's own subviews (the root's view and each presentation's container) cover it, and no view
// directly inside them keeps the full height at a narrower width than the window's.
inline ::testing::AssertionResult screensFillTheWindow(ui::Window& window) {
    const base::Rect bounds = window.bounds();
    for (auto& subview : window.subviews()) {
        if (subview->isHidden()) continue;
        const base::Rect frame = subview->convertRectToView(subview->bounds(), nullptr);
        if (frame != bounds)
            return ::testing::AssertionFailure() << viewClassName(*subview) << " covers " << frame.width() << "x"
                                                 << frame.height() << " of a " << bounds.width() << "x"
                                                 << bounds.height() << " window";
        for (auto& child : subview->subviews()) {
            if (child->isHidden() || child->alpha() < 0.01) continue;
            const base::Rect shown = child->convertRectToView(child->bounds(), nullptr);
            if (shown.width() < bounds.width() - 0.5 && shown.height() >= bounds.height() - 0.5)
                return ::testing::AssertionFailure() << viewClassName(*child) << " in " << viewClassName(*subview)
                                                     << " stays " << shown.width() << " wide in a "
                                                     << bounds.width() << "-wide window";
        }
    }
    return ::testing::AssertionSuccess();
}

// Every shown scroll view that is not inside another ends inside the window's height: one that reaches
// below it keeps what it scrolls to out of reach (a list laid out for the window's former height).
inline ::testing::AssertionResult scrollViewsEndInsideTheWindow(ui::Window& window) {
    const base::Rect bounds = window.bounds();
    std::string failure;
    std::function<void(const std::shared_ptr<ui::View>&)> walk = [&](const std::shared_ptr<ui::View>& view) {
        if (!failure.empty() || view->isHidden() || view->alpha() < 0.01) return;
        if (dynamic_cast<ui::ScrollView*>(view.get())) {
            const base::Rect rect = view->convertRectToView(view->bounds(), nullptr);
            if (rect.intersects(bounds) && (rect.maxY() > bounds.maxY() + 0.5 || rect.minY() < bounds.minY() - 0.5)) {
                std::ostringstream text;
                text << viewClassName(*view) << " spans " << rect.minY() << ".." << rect.maxY() << " of a "
                     << bounds.height() << "-high window";
                failure = text.str();
            }
            return;  // what scrolls inside it may reach beyond the window while it scrolls
        }
        for (auto& subview : view->subviews()) walk(subview);
    };
    for (auto& subview : window.subviews()) walk(subview);
    if (!failure.empty()) return ::testing::AssertionFailure() << failure;
    return ::testing::AssertionSuccess();
}

// Every shown control lies inside the window: a bar button's touch area may reach a few points past its
// edge, its face may not.
inline ::testing::AssertionResult controlsInsideTheWindow(ui::Window& window) {
    constexpr double kTouchAreaSlack = 4;
    const base::Rect bounds = window.bounds();
    for (const auto& shown : shownControls(window)) {
        const base::Rect rect = shown.control->convertRectToView(shown.control->bounds(), nullptr);
        if (!bounds.insetBy(-kTouchAreaSlack, -kTouchAreaSlack).contains(rect))
            return ::testing::AssertionFailure() << describeControl(*shown.control) << " at " << rect.minX() << ","
                                                 << rect.minY() << " " << rect.width() << "x" << rect.height()
                                                 << " leaves the window";
    }
    return ::testing::AssertionSuccess();
}

// Views of the window that are shown (not hidden or faded out with their superviews) and are of type T.
template <typename T>
std::vector<std::shared_ptr<T>> shownViewsOf(ui::Window& window) {
    std::vector<std::shared_ptr<T>> found;
    std::function<void(const std::shared_ptr<ui::View>&)> walk = [&](const std::shared_ptr<ui::View>& view) {
        if (view->isHidden() || view->alpha() < 0.01) return;
        if (auto typed = std::dynamic_pointer_cast<T>(view)) found.push_back(typed);
        for (auto& subview : view->subviews()) walk(subview);
    };
    for (auto& subview : window.subviews()) walk(subview);
    return found;
}

// What a scroll view shows of its content, in window coordinates: its bounds less the bars' insets,
// inside the window and every view above it that clips.
inline base::Rect shownPartOf(ui::ScrollView& scrollView, ui::Window& window) {
    const base::Rect shown = scrollView.bounds().inset(scrollView.adjustedContentInset());
    base::Rect part = scrollView.convertRectToView(shown, nullptr).intersection(window.bounds());
    for (auto view = scrollView.superview(); view && !part.isEmpty(); view = view->superview())
        if (view->clipsToBounds()) part = part.intersection(view->convertRectToView(view->bounds(), nullptr));
    return part;
}

// The items of a collection view whose place lies (partly) in what it shows, from its layout.
inline std::vector<ui::IndexPath> itemsPlacedInView(ui::CollectionView& collection, ui::Window& window) {
    std::vector<ui::IndexPath> placed;
    const base::Rect shown = shownPartOf(collection, window);
    if (shown.isEmpty()) return placed;
    const base::Rect inContent = collection.convertRectFromView(shown, nullptr);
    for (int section = 0; section < collection.numberOfSections(); ++section)
        for (int item = 0; item < collection.numberOfItemsInSection(section); ++item)
            if (auto attributes = collection.layoutAttributesForItemAtIndexPath({section, item});
                attributes && !attributes->hidden && attributes->frame.intersection(inContent).width() >= 1 &&
                attributes->frame.intersection(inContent).height() >= 1)
                placed.push_back({section, item});
    return placed;
}

// For each shown collection view, the item a user sees at its edge: the first when it rests at its start
// (all of it in view, too, unless it rests at its end), else the last one in view; in a strip that keeps its
// selection in view, the selected item.
using ItemsInView = std::vector<std::pair<std::weak_ptr<ui::CollectionView>, ui::IndexPath>>;
inline ItemsInView itemsAtTheEdges(ui::Window& window) {
    window.layoutIfNeeded();
    ItemsInView found;
    for (auto& collection : shownViewsOf<ui::CollectionView>(window)) {
        auto placed = itemsPlacedInView(*collection, window);
        if (placed.empty()) continue;
        if (const auto selected = collection->indexPathsForSelectedItems();
            collection->keepsSelectedItemInView() && !selected.empty()) {
            found.push_back({collection, selected.back()});
            continue;
        }
        const base::Point offset = collection->contentOffset(), start = collection->minimumContentOffset(),
                          end = collection->maximumContentOffset();
        const bool atEnd = offset.x >= end.x - 0.5 && offset.y >= end.y - 0.5;
        const bool atStart = offset.x <= start.x + 0.5 && offset.y <= start.y + 0.5;
        found.push_back({collection, atStart && !(atEnd && collection->restsAtItsEnd()) ? placed.front()
                                                                                        : placed.back()});
    }
    return found;
}

// The item each collection view showed at its edge is still in view, whole where it fits.
inline ::testing::AssertionResult itemsStillInView(ui::Window& window, const ItemsInView& before) {
    window.layoutIfNeeded();
    for (const auto& [weak, item] : before) {
        auto collection = weak.lock();
        if (!collection || !collection->window() || collection->isHidden()) continue;
        const base::Rect shown = shownPartOf(*collection, window);
        if (shown.isEmpty()) continue;
        auto attributes = collection->layoutAttributesForItemAtIndexPath(item);
        if (!attributes) continue;  // the data changed
        const base::Rect rect = collection->convertRectToView(attributes->frame, nullptr);
        const base::Rect inside = rect.intersection(shown);
        const bool fits = rect.width() <= shown.width() + 0.5 && rect.height() <= shown.height() + 0.5;
        const bool inView =
            fits ? shown.insetBy(-0.5, -0.5).contains(rect)
                 : inside.width() >= shown.width() / 2 || inside.height() >= shown.height() / 2;
        if (!inView)
            return ::testing::AssertionFailure()
                   << "item " << item.item << " of " << viewClassName(*collection) << " is at " << rect.minX()
                   << "," << rect.minY() << " " << rect.width() << "x" << rect.height()
                   << ", outside what it shows (" << shown.minX() << "," << shown.minY() << " "
                   << shown.width() << "x" << shown.height() << ")";
    }
    return ::testing::AssertionSuccess();
}

// Whether a view draws nothing at all: its picture on its own is wholly transparent.
inline bool drawsNothing(ui::View& view) {
    const QImage alone = view.snapshotImage(1).orientedPixels().convertToFormat(QImage::Format_RGBA8888);
    for (int y = 0; y < alone.height(); ++y) {
        const uchar* line = alone.constScanLine(y);
        for (int x = 0; x < alone.width(); ++x)
            if (line[4 * x + 3] != 0) return false;
    }
    return true;
}

// Every item placed in what a shown collection view shows has its cell there, and the window's pixels in
// its shown part change when the cells are taken away (unless the cell draws nothing: a spacer): the user
// sees it drawn.
inline ::testing::AssertionResult itemsDrawnWhereShown(ui::Window& window) {
    window.layoutIfNeeded();
    auto picture = [&] { return window.render().orientedPixels().convertToFormat(QImage::Format_RGBA8888); };
    std::ostringstream faults;
    int count = 0;
    for (auto& collection : shownViewsOf<ui::CollectionView>(window)) {
        const base::Rect shown = shownPartOf(*collection, window);
        auto placed = itemsPlacedInView(*collection, window);
        if (placed.empty()) continue;
        const QImage with = picture();
        auto cells = collection->visibleCells();
        std::vector<std::shared_ptr<ui::CollectionViewCell>> hidden;
        for (auto& cell : cells)
            if (!cell->isHidden()) {
                cell->setHidden(true);
                hidden.push_back(cell);
            }
        const QImage without = picture();
        for (auto& cell : hidden) cell->setHidden(false);
        for (auto item : placed) {
            auto attributes = collection->layoutAttributesForItemAtIndexPath(item);
            auto cell = collection->cellForItemAtIndexPath(item);
            const base::Rect part =
                collection->convertRectToView(attributes->frame, nullptr).intersection(shown);
            if (!cell || cell->isHidden())
                faults << "\n  " << viewClassName(*collection) << ": no cell for item " << item.item;
            else if (drawsNothing(*cell))
                continue;  // a spacer
            else if (differingPixels(with, without, part, window.bounds().width()) == 0)
                faults << "\n  " << viewClassName(*collection) << ": item " << item.item
                       << " is not drawn at (" << part.minX() << ", " << part.minY() << ", " << part.width()
                       << " x " << part.height() << ")";
            else
                continue;
            if (++count >= 8) break;
        }
    }
    if (count == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << count << " item(s) not drawn where shown:" << faults.str();
}

// A shown scroll view whose content fits it hides nothing above its top (one that centres its content may
// rest before its start).
inline ::testing::AssertionResult contentThatFitsRestsAtTheStart(ui::Window& window) {
    window.layoutIfNeeded();
    for (auto& scroll : shownViewsOf<ui::ScrollView>(window)) {
        // A zooming view centres what it shows smaller than itself; one dragged or moving is on its way.
        if (scroll->zoomable() || scroll->isDragging() || scroll->isDecelerating()) continue;
        const base::EdgeInsets inset = scroll->adjustedContentInset();
        const base::Size content = scroll->contentSize();
        const base::Point offset = scroll->contentOffset(), start = scroll->minimumContentOffset();
        if (content.height > 0 && content.height + inset.top + inset.bottom <= scroll->bounds().height() &&
            offset.y > start.y + 0.5)
            return ::testing::AssertionFailure()
                   << viewClassName(*scroll) << " of " << content.height << " points in "
                   << scroll->bounds().height() << " rests at y " << offset.y << ", not at its start "
                   << start.y;
    }
    return ::testing::AssertionSuccess();
}

// Every enabled control of a shown page that scrolls is brought inside the window and the page's shown
// part by the wheel over the page; each page is put back where it was. Controls of pages that do not
// scroll must lie inside the window already (`controlsInsideTheWindow`).
inline ::testing::AssertionResult controlsReachableByTheWheel(ui::Window& window) {
    window.layoutIfNeeded();
    std::ostringstream faults;
    int count = 0;
    for (auto& scroll : shownViewsOf<ui::ScrollView>(window)) {
        if (std::dynamic_pointer_cast<ui::CollectionView>(scroll)) continue;  // items, checked as items
        const base::Rect pageRect = shownPartOf(*scroll, window);
        if (pageRect.width() < 1 || pageRect.height() < 1) continue;
        std::vector<std::shared_ptr<ui::Control>> controls;
        std::function<void(const std::shared_ptr<ui::View>&, bool)> walk =
            [&](const std::shared_ptr<ui::View>& view, bool top) {
                if (view->isHidden() || view->alpha() < 0.01) return;
                if (!top && std::dynamic_pointer_cast<ui::ScrollView>(view)) return;  // a page of its own
                if (auto control = std::dynamic_pointer_cast<ui::Control>(view);
                    control && control->isEnabled() && control->isUserInteractionEnabled())
                    controls.push_back(control);
                for (auto& subview : view->subviews()) walk(subview, false);
            };
        walk(scroll, true);
        const base::Point start = scroll->contentOffset();
        const base::Point middle = pageRect.center();
        const base::EdgeInsets inset = scroll->adjustedContentInset();
        const bool horizontal =
            scroll->contentSize().height + inset.top + inset.bottom <= scroll->bounds().height() &&
            scroll->contentSize().width + inset.left + inset.right > scroll->bounds().width();
        for (auto& control : controls) {
            // In view: inside the page's shown part, its top and bottom edges uncovered (a bar over
            // the page takes no tap meant for them).
            auto inView = [&] {
                window.layoutIfNeeded();
                const base::Rect rect = control->convertRectToView(control->bounds(), nullptr);
                if (rect.height() > pageRect.height()) return rect.intersection(pageRect).height() >= 1;
                if (!pageRect.insetBy(-4, -4).contains(rect)) return false;
                const double inset = std::min(2.0, rect.height() / 2);
                return tapReaches(window, control, {rect.midX(), rect.minY() + inset}) &&
                       tapReaches(window, control, {rect.midX(), rect.maxY() - inset});
            };
            bool reached = inView();
            for (double direction : {-1.0, 1.0}) {
                for (int notch = 0; notch < 60 && !reached; ++notch) {
                    const base::Point before = scroll->contentOffset();
                    window.wheel(middle, direction, false, horizontal);
                    reached = inView();
                    if (scroll->contentOffset() == before) break;
                }
            }
            scroll->setContentOffset(start, false);
            if (reached) continue;
            const base::Rect rect = control->convertRectToView(control->bounds(), nullptr);
            faults << "\n  " << describeControl(*control) << " at " << rect.minX() << "," << rect.minY()
                   << " " << rect.width() << "x" << rect.height() << " in " << viewClassName(*scroll)
                   << " showing " << pageRect.minY() << ".." << pageRect.maxY();
            if (++count >= 8) break;
        }
        window.layoutIfNeeded();
    }
    if (count == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << count << " control(s) the wheel does not bring into view:" << faults.str();
}

// Every shown navigation bar's title is drawn whole, in the room between the bar's items: laid out in its
// label's width with the font the label draws, one line holds all its text, and the label covers none of
// the bar's items.
inline ::testing::AssertionResult titlesShownWhole(ui::Window& window) {
    window.layoutIfNeeded();
    std::ostringstream faults;
    for (auto& bar : shownViewsOf<ui::NavigationBar>(window)) {
        auto label = bar->titleLabel();
        if (!label || label->isHidden() || label->text().empty()) continue;
        const base::Rect frame = label->frame();
        const ui::Font font = label->fontForDrawing(frame.width());
        const ui::TextLayoutResult layout =
            ui::layoutText(label->text(), font, frame.width(), 1, label->lineBreakMode());
        if (layout.lines.size() != 1 || layout.lines.front().text.toStdString() != label->text())
            faults << "\n  \"" << label->text() << "\" is cut to \""
                   << (layout.lines.empty() ? std::string() : layout.lines.front().text.toStdString())
                   << "\" in " << frame.width() << " points of a " << bar->bounds().width() << "-wide bar at "
                   << font.pointSize() << " pt";
        if (!bar->bounds().insetBy(-0.5, -0.5).contains(frame))
            faults << "\n  \"" << label->text() << "\" reaches past its bar";
        for (auto& item : bar->subviews())
            if (item != label && !item->isHidden() && item->alpha() >= 0.01 &&
                item->frame().intersection(frame).width() > 0.5)
                faults << "\n  \"" << label->text() << "\" covers " << describeControl(*item);
    }
    if (faults.str().empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "titles not shown whole:" << faults.str();
}

// Every shown segmented control draws each of its titles whole, selected or not, at `smallestPointSize`
// or more: the title fits its segment's room at the font the control draws it with.
inline ::testing::AssertionResult segmentTitlesShownWhole(ui::Window& window, double smallestPointSize = 0) {
    window.layoutIfNeeded();
    std::ostringstream faults;
    for (auto& control : shownViewsOf<ui::SegmentedControl>(window)) {
        const int selected = control->selectedSegmentIndex();
        for (int picked = 0; picked < control->numberOfSegments(); ++picked) {
            control->setSelectedSegmentIndex(picked);
            for (int i = 0; i < control->numberOfSegments(); ++i) {
                const std::string title = control->titleForSegment(i);
                if (title.empty()) continue;
                const ui::Font font = control->titleFontForSegment(i);
                const double room = control->titleRectForSegment(i).width();
                if (font.sizeOfString(title).width > room + 0.5 ||
                    font.pointSize() < smallestPointSize - 0.01)
                    faults << "\n  \"" << title << "\" at " << font.pointSize() << " pt in " << room
                           << " points of a " << control->bounds().width() << "-wide control"
                           << (i == picked ? " (selected)" : "");
            }
        }
        control->setSelectedSegmentIndex(selected);
    }
    if (faults.str().empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "segment titles not shown whole:" << faults.str();
}

// What a resize test checks: the controls only (inside the window and answering where drawn), or also
// what the user sees of lists and grids and the wheel's reach on scrolling pages.
enum class ResizeChecks { ControlsOnly, WhatTheUserSees };

// Resizes the window through the sizes as the desktop does (the tour by default), letting the screens
// settle after each, and checks what every screen must hold at each size: what the user saw at a list's
// or a grid's edge is still in view, its items drawn, every control inside the window or within the
// wheel's reach, and the bars' and the segmented controls' titles whole.
inline void expectScreensFollowTheWindow(ui::Window& window, const std::function<void()>& settle,
                                         const std::string& screen,
                                         const std::vector<base::Size>& sizes = resizeTour(),
                                         ResizeChecks checks = ResizeChecks::WhatTheUserSees) {
    const bool seen = checks == ResizeChecks::WhatTheUserSees;
    for (base::Size size : sizes) {
        SCOPED_TRACE(screen + ", " + sizeName(size));
        const ItemsInView before = itemsAtTheEdges(window);
        ui::resizeFromDesktop(window, size);
        settle();
        EXPECT_EQ(window.bounds().size, size);
        EXPECT_TRUE(screensFillTheWindow(window));
        EXPECT_TRUE(scrollViewsEndInsideTheWindow(window));
        EXPECT_TRUE(controlsInsideTheWindow(window));
        EXPECT_TRUE(everyShownControlAnswersWhereDrawn(window));
        EXPECT_TRUE(titlesShownWhole(window));
        EXPECT_TRUE(segmentTitlesShownWhole(window));
        if (!seen) continue;
        EXPECT_TRUE(controlsReachableByTheWheel(window));
        EXPECT_TRUE(itemsStillInView(window, before));
        EXPECT_TRUE(itemsDrawnWhereShown(window));
        EXPECT_TRUE(contentThatFitsRestsAtTheStart(window));
    }
}

}  // namespace testsupport
