// ZOVEditSwipe: paging between the neighbouring photos in the editor. The editor's scroll view holds one
// page per photo: the previous one (when there is one), the current one and the next one. The current
// page is the filtered image view; the neighbours' pages are image views showing their thumbnails. A drag
// past the start of a neighbour's page prepares the editor for that photo (saving the open photo's
// changes), shows the neighbour's thumbnail through the filter manager and makes it the current asset;
// the end of the scroll then opens it. Owned by the editor, which it serves on the main thread.
#pragma once

#include <memory>

#include "platform/base/Geometry.h"

class ZOVAsset;
class ZOVEditViewController;
namespace ui {
class ScrollView;
}

class ZOVEditSwipe {
public:
    explicit ZOVEditSwipe(ZOVEditViewController& editor) : editor_(editor) {}

    // The pages: the content size and offset for the neighbours there are, and their thumbnails.
    void updateScrollViewContent();
    void updateSwipeImages();
    bool canNavigateToPreviousAsset() const;
    bool canNavigateToNextAsset() const;
    // Key commands: they ask before dropping or saving the open photo's changes.
    void navigateByKeyCommand(bool forward);
    void scrollToNeighbour(bool forward);

    // The scroll view's delegate operations, passed on by the editor.
    void scrollViewWillBeginDragging();
    void scrollViewDidScroll(ui::ScrollView& scrollView);
    void scrollViewDidEndDragging(bool willDecelerate);
    void scrollViewDidEndDecelerating(ui::ScrollView& scrollView);
    // A scroll no finger drove (a wheel notch's page turn) ends as a swipe's deceleration does.
    void scrollViewDidEndScrollingAnimation(ui::ScrollView& scrollView);

private:
    // A swipe prepares (and saves) the open photo once: while its preparation runs no other swipe or
    // key command starts one; one that ended without going on (its save failed) waits for the next drag.
    enum class Preparation { Idle, Running, Failed };

    void layOutSwipeImageViews();
    void swipeToNeighbour(const std::shared_ptr<ZOVAsset>& neighbour, bool forward);
    void preparationDidNotGoOn();

    ZOVEditViewController& editor_;
    Preparation preparation_ = Preparation::Idle;
    // Key commands' scrolls to a neighbour whose delayed end has not run yet: it ends them itself.
    int neighbourScrollsPending_ = 0;
    base::Point startingOffset_;
};
