// ZOVCameraFunctionView: the camera's row of six function buttons (Standard, Selfie, Stabilization,
// Big Button, Self Timer, Video). It shows the current function and lets the user pick another; the
// camera screen observes currentFunction and does the switching.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "common/SoundEffect.h"
#include "platform/ui/Button.h"
#include "platform/ui/ScrollView.h"

class ZOVCameraFunctionView : public ui::ScrollView {
public:
    static constexpr std::uint32_t kFunctionCount = 6;
    static constexpr double kButtonSize = 32;

    // Observers hear every assignment of currentFunction, with the old and the new value.
    using FunctionObserver = std::function<void(std::uint32_t oldValue, std::uint32_t newValue)>;

    // The strip with its buttons (frame zero when not given).
    static std::shared_ptr<ZOVCameraFunctionView> create(const base::Rect& frame = {});
    explicit ZOVCameraFunctionView(const base::Rect& frame);

    // The selected function; no function (ZOVCameraSettings::kNoCameraFunction) until the first
    // assignment, so that it always selects a button.
    std::uint32_t currentFunction() const { return currentFunction_; }
    void setCurrentFunction(std::uint32_t function);
    int addCurrentFunctionObserver(FunctionObserver observer);
    void removeCurrentFunctionObserver(int token);

    // The unselected image of a function; none for a value not below 6.
    std::optional<ui::Image> imageForFunctionTag(std::uint32_t tag) const;

    bool soundEnabled() const { return soundEnabled_; }
    void setSoundEnabled(bool enabled) { soundEnabled_ = enabled; }

    // A button's touch-up-inside: the tick when sounds are on, then the button's function.
    void buttonClicked(const ui::Control& button);

    void layoutSubviews() override;

    // The strip's buttons, in function order.
    const std::vector<std::shared_ptr<ui::Button>>& buttons() const { return buttons_; }

private:
    void setUp();

    std::uint32_t currentFunction_;
    bool soundEnabled_ = false;
    std::vector<ui::Image> buttonImages_;
    std::vector<ui::Image> buttonImagesHighlighted_;
    std::vector<std::shared_ptr<ui::Button>> buttons_;
    std::shared_ptr<SoundEffect> buttonSoundEffect_;
    std::map<int, FunctionObserver> observers_;
    int nextObserverToken_ = 1;
};
