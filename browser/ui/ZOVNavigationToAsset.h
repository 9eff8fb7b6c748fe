// ZOVNavigationToAsset: asks a screen to show one library item in the viewer; the answer says whether
// it will.
#pragma once

#include <memory>

class ZOVAsset;

class ZOVNavigationToAsset {
public:
    virtual ~ZOVNavigationToAsset() = default;
    virtual bool navigateToAsset(const std::shared_ptr<ZOVAsset>& asset, bool animated) = 0;
};
