// ZOVNavigationToAsset: asks a screen to show one library item in the viewer.
#pragma once

#include <memory>

class ZOVAsset;

class ZOVNavigationToAsset {
public:
    virtual ~ZOVNavigationToAsset() = default;
    // False when the screen cannot show the item.
    virtual bool navigateToAsset(const std::shared_ptr<ZOVAsset>& asset, bool animated) = 0;
};
