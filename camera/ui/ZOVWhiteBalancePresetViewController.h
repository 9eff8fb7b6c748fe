// ZOVWhiteBalancePresetViewController: the overlay in which the user picks a white-balance preset or
// stores the current manual setting as the custom one. Its delegate (the camera screen) applies the
// choice and dismisses it; a tap beside the panel closes it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/VisualEffectView.h"

class ZOVWhiteBalancePresetViewController;

class ZOVCameraWhiteBalancePresetDelegate {
public:
    virtual ~ZOVCameraWhiteBalancePresetDelegate() = default;
    virtual void cameraWhiteBalancePresetViewControllerDidChoosePresetType(
        ZOVWhiteBalancePresetViewController& chooser, std::int64_t type) = 0;
    virtual void cameraWhiteBalancePresetViewControllerDidChooseStoreCustomPreset(
        ZOVWhiteBalancePresetViewController& chooser) = 0;
    virtual void cameraWhiteBalancePresetViewControllerCompleted(
        ZOVWhiteBalancePresetViewController& chooser) = 0;
};

class ZOVWhiteBalancePresetViewController : public ui::ViewController, public ui::GestureRecognizerDelegate {
public:
    // The store button's tag (no preset has it).
    static constexpr int kStoreCustomButtonTag = 100;

    ZOVWhiteBalancePresetViewController() = default;

    std::shared_ptr<ZOVCameraWhiteBalancePresetDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<ZOVCameraWhiteBalancePresetDelegate>& delegate) {
        delegate_ = delegate;
    }

    // The type shown as selected; 0 (manual) marks no button.
    std::int64_t selectedPresetType() const { return selectedPresetType_; }
    void setSelectedPresetType(std::int64_t type);
    void updateButtonSelectionStates();

    // The seven preset buttons (auto, daylight, cloudy, shade, tungsten, fluorescent, custom); empty
    // while the view is not loaded.
    std::vector<std::shared_ptr<ui::Button>> allPresetButtons() const;
    const std::shared_ptr<ui::VisualEffectView>& backgroundEffectView() const {
        return backgroundEffectView_;
    }
    const std::shared_ptr<ui::Button>& wbStoreCustomButton() const { return wbStoreCustomButton_; }

    // Every preset button and the store button.
    void buttonActionWithSender(const ui::Control& sender);
    // The tap beside the panel.
    void tapGestureWithSender(ui::GestureRecognizer& recognizer);
    bool shouldReceiveTouch(ui::GestureRecognizer& recognizer, const ui::Touch& touch) override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    std::shared_ptr<ui::Button> makePresetButton(const std::string& title, const std::string& imageName);

    std::weak_ptr<ZOVCameraWhiteBalancePresetDelegate> delegate_;
    std::int64_t selectedPresetType_ = 0;
    std::shared_ptr<ui::VisualEffectView> backgroundEffectView_;
    std::shared_ptr<ui::Button> wbAutoButton_, wbDaylightButton_, wbCloudyButton_, wbShadeButton_,
        wbTungstenButton_, wbFluorescentButton_, wbCustomButton_, wbStoreCustomButton_;
};
