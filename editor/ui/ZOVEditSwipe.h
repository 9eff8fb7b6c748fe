// ZOVEditSwipe: paging between the neighbouring photos in the editor. The editor's scroll view holds one
// page per photo: the previous one (when there is one), the current one and the next one. The current
// page is the filtered image view; the neighbours' pages are image views showing their thumbnails. A drag
// past the start of a neighbour's page prepares the editor for that photo (saving the open photo's
// changes), shows the neighbour's thumbnail through the filter manager and makes it the current asset;
// the end of the scroll then opens it. Owned by the editor, which it serves on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/base/Geometry.h"
#include "platform/ui/Image.h"

class ZOVAsset;
class ZOVEditViewController;
namespace ui {
class ScrollView;
}

class ZOVEditSwipe {
public:
    explicit ZOVEditSwipe(ZOVEditViewController& editor) : editor_(editor) {}
    ~ZOVEditSwipe() { cancelThumbnails(); }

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

    // The photo's page picture when it has come (none while it is read or when none could be made).
    ui::Image thumbnailAtHand(const std::shared_ptr<ZOVAsset>& asset) const;
    // Cancels every read still running (the editor goes).
    void cancelThumbnails();

private:
    // A swipe prepares (and saves) the open photo once: while its preparation runs no other swipe or
    // key command starts one; one that ended without going on (its save failed) waits for the next drag.
    enum class Preparation { Idle, Running, Failed };

    void layOutSwipeImageViews();
    void swipeToNeighbour(const std::shared_ptr<ZOVAsset>& neighbour, bool forward);
    void preparationDidNotGoOn();

    // The pages' pictures are read on workers (a RAW's takes seconds): a page shows none until its picture
    // comes. Kept for the current photo and its neighbours, so that the page a swipe leaves behind and the
    // one it brings in have theirs.
    struct Thumbnail {
        std::shared_ptr<ZOVAsset> asset;
        ui::Image image;
        std::int32_t requestID = 0;  // while it is read
    };
    const Thumbnail& thumbnailOf(const std::shared_ptr<ZOVAsset>& asset);
    void thumbnailDidArrive(const std::shared_ptr<ZOVAsset>& asset, std::int32_t requestID,
                            const ui::Image& image);
    // Shows the photo's picture on a neighbour's page (none for no photo), and again when it comes.
    void showOnPage(bool next, const std::shared_ptr<ZOVAsset>& asset);
    // A neighbour's page is there while its picture is read or when it has one.
    bool hasPage(bool next) const;

    ZOVEditViewController& editor_;
    std::vector<Thumbnail> thumbnails_;
    std::shared_ptr<ZOVAsset> previousShown_, nextShown_;  // the photos the neighbours' pages stand for
    Preparation preparation_ = Preparation::Idle;
    // Key commands' scrolls to a neighbour whose delayed end has not run yet: it ends them itself.
    int neighbourScrollsPending_ = 0;
    base::Point startingOffset_;
};
