#include "browser/core/GridSelectionRules.h"

#include <set>

#include "browser/core/CountText.h"
#include "platform/base/Localized.h"

namespace {
constexpr std::size_t kHDRShotCount = 3;

// The camera numbers the shots of an exposure bracket from 1 (the capture's sequence count); catalogs
// written before numbered them from 0. A fused result (index 255) is no shot.
bool isExposureShot(const GridSelectionItem& item) {
    return item.bracketType == GridSelectionRules::kBracketTypeExposure && item.bracketIndex <= kHDRShotCount;
}
// Three different places of one bracket, in either numbering.
bool areOneBracket(const std::set<std::uint64_t>& places) {
    return places == std::set<std::uint64_t>{1, 2, 3} || places == std::set<std::uint64_t>{0, 1, 2};
}
bool isFlashPairShot(const GridSelectionItem& item) {
    return item.bracketType == GridSelectionRules::kBracketTypeFlash &&
           (item.bracketIndex == GridSelectionRules::kFlashShotIndex ||
            item.bracketIndex == GridSelectionRules::kNoFlashShotIndex);
}
}  // namespace

GridSelectionActions GridSelectionActions::evaluate(const std::vector<GridSelectionItem>& items) {
    GridSelectionActions actions;
    std::size_t n = items.size();
    actions.share = actions.addTo = n >= 1;
    actions.hdrFusion = n == kHDRShotCount;
    actions.flashFusion = n == 2;
    actions.collage = n >= 1 && n <= std::size_t(GridSelectionRules::kMaximumCollageItems);
    std::set<std::uint64_t> exposureIndexes;
    for (const auto& item : items) {
        if (item.assetType != 1) actions.collage = false;
        if (!isFlashPairShot(item)) actions.flashFusion = false;
        if (!isExposureShot(item)) actions.hdrFusion = false;
        exposureIndexes.insert(item.bracketIndex);
    }
    // The catalog keeps no bracket identifier: three shots of one bracket are known by their three
    // different places in it. Three first shots of different brackets are not a bracket.
    if (actions.hdrFusion && !areOneBracket(exposureIndexes)) actions.hdrFusion = false;
    // A flash pair is one flash shot and one shot without flash.
    if (actions.flashFusion && !GridSelectionRules::flashShotPosition(items)) actions.flashFusion = false;
    if (actions.hdrFusion)
        actions.toolSlot = GridToolSlot::HDRFusion;
    else if (actions.flashFusion)
        actions.toolSlot = GridToolSlot::FlashFusion;
    else if (actions.collage)
        actions.toolSlot = GridToolSlot::Collage;
    return actions;
}

std::string GridSelectionRules::titleForCount(std::size_t count) {
    if (count == 0) return base::localized("Select Items");
    if (count == 1) return base::localized("1 Item Selected");
    return fillIntegerPlaceholders(base::localized("%d Items Selected"), {std::int64_t(count)});
}

std::optional<std::size_t> GridSelectionRules::flashShotPosition(const std::vector<GridSelectionItem>& pair) {
    if (pair.size() != 2 || !isFlashPairShot(pair[0]) || !isFlashPairShot(pair[1])) return std::nullopt;
    if (pair[0].bracketIndex == kFlashShotIndex && pair[1].bracketIndex == kNoFlashShotIndex) return 0;
    if (pair[1].bracketIndex == kFlashShotIndex && pair[0].bracketIndex == kNoFlashShotIndex) return 1;
    return std::nullopt;
}
