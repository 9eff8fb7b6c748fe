// ZOVFlashMixerActivity: flash fusion of a flash pair from the library. Loads both shots unedited, runs
// the fusion screen, and saves the mix upright as a new library item marked in the catalog as a
// flash result.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compose/ui/FusionActivityBase.h"
#include "compose/ui/ZOVFlashMixerViewController.h"

class ZOVAsset;

class ZOVFlashMixerActivity : public FusionActivityBase, public ZOVFlashMixerViewControllerDelegate {
public:
    static constexpr const char* kActivityType = "com.korvella.pixqua.flash-mixer";
    static constexpr const char* kErrorDomain = "ZOVFlashMixer";
    enum ErrorCode : std::int64_t { kErrorImageMissing = 1, kErrorRender = 2 };

    static ui::ActivityType activityTypeOfClass() { return kActivityType; }

    ui::ActivityType activityType() const override { return kActivityType; }
    std::string activityTitle() const override;
    ui::Image activityImage() const override;
    // Between one and nine of the items are images.
    bool canPerformWithActivityItems(const std::vector<ui::ActivityItem>& items) const override;
    // Builds the screen and starts loading the two shots.
    void prepareWithActivityItems(const std::vector<ui::ActivityItem>& items) override;

    void setEaglContext(const std::shared_ptr<gl::Context>& context) override { eaglContext_ = context; }
    void makeEaglContext() override;
    void setFlashImage(const std::shared_ptr<ZOVAsset>& asset) override { flashImage_ = asset; }
    void setNoFlashImage(const std::shared_ptr<ZOVAsset>& asset) override { noFlashImage_ = asset; }
    std::shared_ptr<ui::ViewController> activityViewController() override { return screen_; }
    const std::shared_ptr<ZOVFlashMixerViewController>& fusionViewController() const { return screen_; }

    void flashMixerCancelAction(ZOVFlashMixerViewController& controller) override;
    void flashMixerSaveAction(ZOVFlashMixerViewController& controller) override;

private:
    std::shared_ptr<ZOVFlashMixerActivity> selfPointer();
    void loadShot(const std::shared_ptr<ZOVAsset>& asset, bool lit);

    std::shared_ptr<ZOVAsset> flashImage_, noFlashImage_;
    std::shared_ptr<gl::Context> eaglContext_;
    std::shared_ptr<ZOVFlashMixerViewController> screen_;
};
