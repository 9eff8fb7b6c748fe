// ZOVHDRFusionActivity: HDR fusion of three library items. Loads their unedited images and metadata,
// orders them by exposure bias, runs the fusion screen, and saves the result as a new library item
// marked in the catalog as an HDR result.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/ui/ZOVBrowserRoutes.h"
#include "compose/ui/ZOVHDRFusionViewController.h"
#include "platform/base/Value.h"
#include "platform/ui/Activity.h"

class ZOVAsset;

class ZOVHDRFusionActivity : public ui::Activity,
                             public ZOVFusionActivity,
                             public ZOVHDRFusionViewControllerDelegate {
public:
    static constexpr const char* kActivityType = "com.korvella.pixqua.hdr-fuse";
    static constexpr double kSaveDelay = 0.01;
    // Error domain of the loading failures shown on the screen.
    static constexpr const char* kErrorDomain = "ZOVHDRFusionActivity";
    enum ErrorCode : std::int64_t { kErrorWrongCount = 1, kErrorImageMissing = 2, kErrorRender = 3 };

    static ui::ActivityCategory activityCategoryOfClass() { return ui::ActivityCategory::Action; }
    static ui::ActivityType activityTypeOfClass() { return kActivityType; }

    ui::ActivityType activityType() const override { return kActivityType; }
    std::string activityTitle() const override;
    ui::Image activityImage() const override;
    ui::ActivityCategory activityCategory() const override { return ui::ActivityCategory::Action; }
    // Exactly three of the items are images (other items are not counted).
    bool canPerformWithActivityItems(const std::vector<ui::ActivityItem>& items) const override;
    // Builds the screen and starts loading the items' images and metadata.
    void prepareWithActivityItems(const std::vector<ui::ActivityItem>& items) override;
    std::optional<base::Error> activityError() const override { return error_; }

    void setImageAssetsToFuse(const AssetList& assets) override { imageAssetsToFuse_ = assets; }
    const AssetList& imageAssetsToFuse() const { return imageAssetsToFuse_; }
    void setEaglContext(const std::shared_ptr<gl::Context>& context) override { eaglContext_ = context; }
    void setCancelHandler(std::function<void()> handler) { cancelHandler = std::move(handler); }
    void setCompletionHandler(std::function<void()> handler) { completionHandler = std::move(handler); }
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
    void saveRendered(const ui::Image& image);
    void finishSave(std::optional<base::Error> error);

    AssetList imageAssetsToFuse_;
    std::shared_ptr<gl::Context> eaglContext_;
    std::shared_ptr<ZOVHDRFusionViewController> screen_;
    // Loading: results by the items' persistent identifiers, stored on the main queue.
    std::map<std::string, imaging::Image> loadedImages_;
    std::map<std::string, std::optional<base::Dictionary>> loadedMetadatas_;
    bool loadingFailed_ = false;
    bool saving_ = false;
    std::optional<base::Error> error_;
};
