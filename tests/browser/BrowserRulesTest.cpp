// The browser's rules without screens: the thumbnail grid's geometry, what a grid selection allows,
// count texts filled without printf, the picker's selection record and the file-type text of a cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "browser/core/CountText.h"
#include "browser/core/GridSelectionRules.h"
#include "browser/core/ThumbnailGridLayout.h"
#include "browser/core/ThumbnailInfoOperations.h"
#include "browser/core/ZOVMIPSelectionState.h"
#include "library/core/ZOVAsset.h"
#include "platform/base/RunLoop.h"

namespace {

// Checks the browser's rules by calling them directly with plain values and comparing the answers,
// so no window is needed. The grid and selection tests walk tables of cases and name the failing
// case in a trace. The selection record test is stateful: its later expectations depend on the
// calls made before. The last test needs real concurrency: its checks block on a shared condition
// variable, while the test's own thread runs the run loop until the results have come in.
TEST(ThumbnailGridLayoutTest, ColumnsSpacingAndInsetsForViewSizes) {
    // The spacing is expected again as the top inset, and the side as both width and height. The
    // side inset is half the width left over: at 667 points, 7 * 94 + 6 * 1 = 664, so 3 points
    // remain and 1.5 go to either side.
    struct Case {
        double w, h;
        double spacing, side;
        int columns;
        double sideInset;
    };
    const Case cases[] = {
        {375, 667, 1, 93, 4, 0},
        {667, 375, 1, 94, 7, 1.5},
        {320, 568, 1, 79, 4, 0.5},
        {768, 1024, 4, 149, 5, 3.5},
        {1024, 768, 4, 142, 7, 3},
        {1024, 1366, 6, 139, 7, 7.5},
        // A side rounded up to 76 would make the eleven columns 2 points wider than the view.
        {844, 297, 1, 75, 11, 4.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        auto layout = ThumbnailGridLayout::compute({c.w, c.h}, false);
        EXPECT_DOUBLE_EQ(layout.spacing, c.spacing);
        EXPECT_EQ(layout.columns, c.columns);
        EXPECT_DOUBLE_EQ(layout.itemSize.width, c.side);
        EXPECT_DOUBLE_EQ(layout.itemSize.height, c.side);
        EXPECT_DOUBLE_EQ(layout.sectionInset.left, c.sideInset);
        EXPECT_DOUBLE_EQ(layout.sectionInset.right, c.sideInset);
        EXPECT_DOUBLE_EQ(layout.sectionInset.top, c.spacing);
        // The columns and their gaps fill the width exactly.
        EXPECT_DOUBLE_EQ(2 * c.sideInset + c.columns * c.side + (c.columns - 1) * c.spacing, c.w);
    }
    // With the second argument true the width is not divided: one cell spans all 375 points at a
    // height of 100, with no side inset.
    auto panorama = ThumbnailGridLayout::compute({375, 667}, true);
    EXPECT_EQ(panorama.columns, 1);
    EXPECT_DOUBLE_EQ(panorama.itemSize.width, 375);
    EXPECT_DOUBLE_EQ(panorama.itemSize.height, 100);
    EXPECT_DOUBLE_EQ(panorama.sectionInset.left, 0);
}

// The first value tells a still (1) from a video (2), the second marks an HDR (1) or flash (2)
// bracket, and the third is the shot's index in it.
GridSelectionItem still() { return {1, 0, 0}; }
GridSelectionItem video() { return {2, 0, 0}; }
GridSelectionItem hdr(std::uint64_t index) { return {1, 1, index}; }
GridSelectionItem flash(std::uint64_t index) { return {1, 2, index}; }

// HDR fusion needs exactly three HDR shots whose indices are 0 to 2 or 1 to 3, in any order. Flash
// fusion needs the shots 0 and 1 of a flash pair. A collage takes one to nine stills, bracketed or
// not, and a single video rules it out. When a fusion and a collage are both possible, the tool
// slot shows the fusion; when neither is, it is blank.
TEST(GridSelectionRulesTest, EnabledActionsAndToolSlotPerSelection) {
    struct Case {
        const char* name;
        std::vector<GridSelectionItem> items;
        bool share, hdrFusion, flashFusion, collage;
        GridToolSlot slot;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, false, false, false, false, GridToolSlot::Blank},
        {"one still", {still()}, true, false, false, true, GridToolSlot::Collage},
        // The camera numbers a bracket's shots 1 to 3; older catalogs 0 to 2.
        {"one HDR bracket", {hdr(1), hdr(2), hdr(3)}, true, true, false, true, GridToolSlot::HDRFusion},
        {"bracket in any order", {hdr(3), hdr(1), hdr(2)}, true, true, false, true, GridToolSlot::HDRFusion},
        {"bracket numbered from 0", {hdr(2), hdr(0), hdr(1)}, true, true, false, true, GridToolSlot::HDRFusion},
        {"shots of both numberings", {hdr(0), hdr(2), hdr(3)}, true, false, false, true, GridToolSlot::Collage},
        {"fourth shot of a longer bracket", {hdr(2), hdr(3), hdr(4)}, true, false, false, true, GridToolSlot::Collage},
        {"bracket and a fourth", {hdr(1), hdr(2), hdr(3), still()}, true, false, false, true, GridToolSlot::Collage},
        {"first shots of three brackets", {hdr(1), hdr(1), hdr(1)}, true, false, false, true, GridToolSlot::Collage},
        {"two shots of one place", {hdr(1), hdr(2), hdr(2)}, true, false, false, true, GridToolSlot::Collage},
        {"fused result is no shot", {hdr(1), hdr(2), {1, 1, 255}}, true, false, false, true, GridToolSlot::Collage},
        {"flash pair", {flash(1), flash(0)}, true, false, true, true, GridToolSlot::FlashFusion},
        {"two flash shots", {flash(0), flash(0)}, true, false, false, true, GridToolSlot::Collage},
        {"flash and HDR shot", {flash(0), hdr(0)}, true, false, false, true, GridToolSlot::Collage},
        {"a video among stills", {still(), video()}, true, false, false, false, GridToolSlot::Blank},
        {"nine stills", std::vector<GridSelectionItem>(9, still()), true, false, false, true, GridToolSlot::Collage},
        {"ten stills", std::vector<GridSelectionItem>(10, still()), true, false, false, false, GridToolSlot::Blank},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto actions = GridSelectionActions::evaluate(c.items);
        EXPECT_EQ(actions.share, c.share);
        // Adding to an album has no column of its own in the table, because it is expected to be
        // allowed exactly when sharing is.
        EXPECT_EQ(actions.addTo, c.share);
        EXPECT_EQ(actions.hdrFusion, c.hdrFusion);
        EXPECT_EQ(actions.flashFusion, c.flashFusion);
        EXPECT_EQ(actions.collage, c.collage);
        EXPECT_EQ(actions.toolSlot, c.slot);
    }
}

// The result is a position in the selection, not a bracket index, so {1, 0} gives 1. It is empty
// when no shot has index 0, or when the other item is not part of a flash pair.
TEST(GridSelectionRulesTest, FlashShotIsBracketIndexZeroWhereverItStands) {
    EXPECT_EQ(GridSelectionRules::flashShotPosition({flash(0), flash(1)}), 0u);
    EXPECT_EQ(GridSelectionRules::flashShotPosition({flash(1), flash(0)}), 1u);
    EXPECT_FALSE(GridSelectionRules::flashShotPosition({flash(1), flash(1)}));
    EXPECT_FALSE(GridSelectionRules::flashShotPosition({flash(0), still()}));
}

TEST(CountTextTest, FillsIntegerPlaceholdersAndNothingElse) {
    EXPECT_EQ(GridSelectionRules::titleForCount(0), "Select Items");
    EXPECT_EQ(GridSelectionRules::titleForCount(1), "1 Item Selected");
    EXPECT_EQ(GridSelectionRules::titleForCount(12), "12 Items Selected");
    EXPECT_EQ(fillIntegerPlaceholders("OK (%d/%d)", {4, 9}), "OK (4/9)");
    // Length modifiers are accepted and the values go in from left to right; %% becomes one
    // percent sign and uses up no value.
    EXPECT_EQ(fillIntegerPlaceholders("%ld of %zd, 100%%", {3, 7}), "3 of 7, 100%");
    // A text that is not a well-formed template (from a table or an interface file) stays as it is:
    // no conversion reads memory, and placeholders beyond the values stay literal.
    EXPECT_EQ(fillIntegerPlaceholders("%s %n %x %d %d", {5}), "%s %n %x 5 %d");
    EXPECT_EQ(fillIntegerPlaceholders("trailing %", {1}), "trailing %");
}

TEST(SelectionStateTest, KeepsItemsAndCollectionsPairedInPickingOrder) {
    ZOVMIPSelectionState state;
    std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> seen;
    // The subscription lasts as long as the token is held, which the end of this test relies on.
    auto token = state.addObserver([&](const auto& before, const auto& after) {
        seen.push_back({before, after});
        // Observers see the pairs already in step.
        EXPECT_EQ(state.selectedAssetCollectionPersistentIdentifiers().size(), after.size());
    });
    state.selectAsset("a", "album-1");
    // An empty collection identifier still takes its place in the list; otherwise "album-3" would
    // slide to index 1 and be paired with "b".
    state.selectAsset("b", "");
    state.selectAsset("a", "album-2");  // already picked: nothing
    state.selectAsset("c", "album-3");
    EXPECT_EQ(state.selectedAssetPersistentIdentifiers(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(state.selectedAssetCollectionPersistentIdentifiers(),
              (std::vector<std::string>{"album-1", "", "album-3"}));
    state.deselectAsset("b");
    EXPECT_EQ(state.selectedAssetCollectionPersistentIdentifiers(), (std::vector<std::string>{"album-1", "album-3"}));
    state.deselectAssetAtIndex(5);  // out of range: nothing
    // Three picks and one deselection were reported. The repeated pick of "a" and the index out of
    // range changed nothing, so they sent no report.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen.back().first, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(seen.back().second, (std::vector<std::string>{"a", "c"}));
    // Replacing the whole record also drops duplicates: the first "x" keeps its collection "1" and
    // the later pair with "3" is left out. Observers get one report for the whole replacement, the
    // fifth.
    state.setEntries({{"x", "1"}, {"y", "2"}, {"x", "3"}});
    EXPECT_EQ(state.entries(), (std::vector<ZOVMIPSelectionState::Entry>{{"x", "1"}, {"y", "2"}}));
    token.reset();
    state.selectAsset("z", "");
    EXPECT_EQ(seen.size(), 5u);  // the released observer heard nothing more
}

// Without a maximum the capacity reads -1, which must not be taken for a full selection: that
// reads 0.
TEST(SelectionStateTest, RemainingCapacityFollowsTheMaximum) {
    ZOVMIPSelectionState state;
    EXPECT_EQ(state.remainingCapacity(), -1);
    state.setMaximumImageCount(2);
    state.selectAsset("a", "");
    EXPECT_EQ(state.remainingCapacity(), 1);
    state.selectAsset("b", "");
    EXPECT_EQ(state.remainingCapacity(), 0);
}

// The extension is compared without regard to case and shown in capitals. A missing name and a
// name without an extension both give an empty text.
TEST(ThumbnailInfoTest, FileTypeTextHidesJPEGAndHEIC) {
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {"IMG_0001.JPG", ""},  {"photo.jpeg", ""},   {"IMG_0002.heic", ""}, {"shot.png", "PNG"},
        {"scan.tiff", "TIFF"}, {"raw.dng", "DNG"},   {"noextension", ""},   {std::nullopt, ""},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(ThumbnailInfoOperations::fileExtensionToShow(name), expected);
}

TEST(ThumbnailInfoTest, ChecksRunFourAtATimeAndEachDeliversOnce) {
    ThumbnailInfoOperations operations;
    std::mutex mutex;
    std::condition_variable wake;
    int waiting = 0;
    bool release = false;
    // Each check waits until four are running together (or the test lets them go).
    operations.setCheck([&](const ZOVAsset&) {
        std::unique_lock lock(mutex);
        ++waiting;
        wake.notify_all();
        // The count never goes down, so the first three checks wait for the fourth and later ones
        // pass straight through. If fewer than four ran together, the time limit would end the
        // wait instead of hanging the test.
        wake.wait_for(lock, std::chrono::seconds(20), [&] { return release || waiting >= 4; });
        return ThumbnailInfo{true, "PNG"};
    });
    std::vector<std::string> delivered;
    const int count = 12;
    for (int index = 0; index < count; ++index) {
        auto asset = ZOVAsset::assetWithURL("/photos/shot-" + std::to_string(index) + ".png");
        // The index is captured by value because the loop variable changes before the callback
        // runs. The list has no lock, so callbacks must arrive on the thread that runs the run
        // loop.
        operations.addGetInfoOperationForAsset(asset, [&, index](const ThumbnailInfo& info) {
            EXPECT_TRUE(info.isEdited);
            delivered.push_back(std::to_string(index));
        });
    }
    // A cancelled operation that has not started never delivers.
    operations.cancelGetInfoOperationForAsset(*ZOVAsset::assetWithURL("/photos/shot-11.png"));
    // Eleven of the twelve are expected, as the cancelled one must not report.
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return delivered.size() == count - 1; }, 30));
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    wake.notify_all();
    EXPECT_EQ(operations.peakConcurrentOperations(), ThumbnailInfoOperations::kMaxConcurrentOperations);
    // Runs whatever is still queued, so that a second delivery or a late one from the cancelled
    // operation would show in the counts below.
    base::RunLoop::drain();
    EXPECT_EQ(delivered.size(), std::size_t(count - 1));
    EXPECT_EQ(std::count(delivered.begin(), delivered.end(), "11"), 0);
    // A finished check leaves its result in the cache, found by the asset's persistent identifier.
    EXPECT_TRUE(operations.cachedInfo(*ZOVAsset::assetWithURL("/photos/shot-3.png")->persistentIdentifier()));
}

}  // namespace
