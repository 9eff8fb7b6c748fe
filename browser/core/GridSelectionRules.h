// What the grid's selection allows: the title that counts it, which batch actions are enabled and
// which tool button takes the toolbar's tool slot; and which shot of a flash pair is the flash shot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the rules read of one selected item: its media type and its catalog bracket fields (a missing
// record or field reads as 0).
struct GridSelectionItem {
    std::uint64_t assetType = 0;  // 1 image, 2 video
    std::uint64_t bracketType = 0;  // 1 exposure bracket (HDR), 2 flash pair
    std::uint64_t bracketIndex = 0;  // exposure: place in the bracket (from 1; from 0 in older catalogs);
                                     // flash: 0 flash shot, 1 without
};

enum class GridToolSlot { HDRFusion, FlashFusion, Collage, Blank };

struct GridSelectionActions {
    bool share = false;
    bool addTo = false;
    bool hdrFusion = false;
    bool flashFusion = false;
    bool collage = false;
    GridToolSlot toolSlot = GridToolSlot::Blank;

    // Selected items in grid order.
    static GridSelectionActions evaluate(const std::vector<GridSelectionItem>& items);
};

namespace GridSelectionRules {
inline constexpr std::uint64_t kBracketTypeExposure = 1;
inline constexpr std::uint64_t kBracketTypeFlash = 2;
inline constexpr std::uint64_t kFlashShotIndex = 0;
inline constexpr std::uint64_t kNoFlashShotIndex = 1;
inline constexpr int kMaximumCollageItems = 9;

// The selection-mode title: "Select Items", "1 Item Selected", or the (localised) count format with n.
std::string titleForCount(std::size_t count);

// The position (0 or 1) of the flash shot in a flash pair; none unless one item is the flash shot and
// the other the shot without flash.
std::optional<std::size_t> flashShotPosition(const std::vector<GridSelectionItem>& pair);
}  // namespace GridSelectionRules
