// ZOVHDRFusionActivity: HDR fusion of three library items. Loads their unedited images and metadata,
// orders them by exposure bias, runs the fusion screen, and saves the result as a new library item
// marked in the catalog as an HDR result.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compose/ui/FusionActivityBase.h"
#include "compose/ui/ZOVHDRFusionViewController.h"
#include "platform/base/Value.h"

class ZOVAsset;

class ZOVHDRFusionActivity : public FusionActivityBase, public ZOVHDRFusionViewControllerDelegate {
public:
    static constexpr const char* kActivityType = "com.korvella.pixqua.hdr-fuse";
    // Error domain of the loading failures shown on the screen.
    static constexpr const char* kErrorDomain = "ZOVHDRFusion";
    enum ErrorCode : std::int64_t { kErrorWrongCount = 1, kErrorImageMissing = 2, kErrorRender = 3 };

    static ui::ActivityType activityTypeOfClass() { return kActivityType; }

    ui::ActivityType activityType() const override { return kActivityType; }
    std::string activityTitle() const override;
    ui::Image activityImage() const override;
    // Exactly three of the items are images (other items are not counted).
    bool canPerformWithActivityItems(const std::vector<ui::ActivityItem>& items) const override;
    // Builds the screen and starts loading the items' images and metadata.
    void prepareWithActivityItems(const std::vector<ui::ActivityItem>& items) override;

    void setImageAssetsToFuse(const AssetList& assets) override { imageAssetsToFuse_ = assets; }
    const AssetList& imageAssetsToFuse() const { return imageAssetsToFuse_; }
    void setEaglContext(const std::shared_ptr<gl::Context>& context) override { eaglContext_ = context; }
    void makeEaglContext() override;
    std::shared_ptr<ui::ViewController> activityViewController() override { return screen_; }
    const std::shared_ptr<ZOVHDRFusionViewController>& fusionViewController() const { return screen_; }

    // Orders the images by the items' exposure bias and gives them to the screen.
    void provideImagesToViewController(
        const std::map<std::string, imaging::Image>& images,
        const std::map<std::string, std::optional<base::Dictionary>>& metadatas);

    void hdrFusionCancelAction(ZOVHDRFusionViewController& controller) override;
    void hdrFusionSaveAction(ZOVHDRFusionViewController& controller) override;

private:
    std::shared_ptr<ZOVHDRFusionActivity> selfPointer();
    void loadAssets();
    void failLoading(ErrorCode code, const std::string& description);

    AssetList imageAssetsToFuse_;
    std::shared_ptr<gl::Context> eaglContext_;
    std::shared_ptr<ZOVHDRFusionViewController> screen_;
    // Loading: results by the items' persistent identifiers, stored on the main queue.
    std::map<std::string, imaging::Image> loadedImages_;
    std::map<std::string, std::optional<base::Dictionary>> loadedMetadatas_;
    bool loadingFailed_ = false;
};
