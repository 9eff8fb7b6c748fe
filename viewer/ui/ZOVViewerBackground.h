// The viewer's background picture of an item: its 10 x 10 thumbnail blurred, darkened by half and
// saturated, rendered off the main thread with a render context kept per thread.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/ui/Image.h"

namespace ZOVViewerBackground {

inline constexpr double kThumbnailSide = 10;

// The background of a thumbnail; null for a null thumbnail or a failed render. Any thread.
ui::Image render(const ui::Image& thumbnail);

// The backgrounds made, by item and version (`key`): a page made again for an item takes its background at
// once, and an item's picture (a RAW's a whole develop) is thumbnailed and rendered once. Any thread.
class Cache {
public:
    static constexpr std::size_t kCapacity = 64;
    std::optional<ui::Image> find(const std::string& key) const;
    void store(const std::string& key, const ui::Image& background);

private:
    mutable std::mutex mutex_;
    std::map<std::string, ui::Image> backgrounds_;
};

}  // namespace ZOVViewerBackground
