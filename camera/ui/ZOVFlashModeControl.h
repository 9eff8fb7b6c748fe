// ZOVFlashModeControl: the camera's flash selector. One 44-point button shows the current mode; a tap
// opens a row of one button per mode that is switched on, and picking one closes the row and sends
// value changed. The buttons turn with the device orientation while the control stays put.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/Control.h"

enum ZOVFlashMode : std::uint64_t {
    ZOVFlashModeOff = 0,
    ZOVFlashModeOn = 1,
    ZOVFlashModeAuto = 2,
    ZOVFlashModeTorch = 3,
    ZOVFlashModeTorchAndFlash = 4,
    ZOVFlashModeFlashBracketing = 5,
};

class ZOVFlashModeControl : public ui::Control {
public:
    static constexpr std::uint64_t kModeCount = 6;
    static constexpr double kButtonWidth = 44;

    static std::shared_ptr<ZOVFlashModeControl> create(const base::Rect& frame);
    explicit ZOVFlashModeControl(const base::Rect& frame);

    std::uint64_t value() const { return value_; }
    // Selects a mode; sends no event.
    void setValue(std::uint64_t value);
    // Switches one mode on or off (a mode never switched is on). Switching off the current mode
    // selects Off without an event; either way an open row closes first.
    void setMode(std::uint64_t mode, bool enabled);
    bool isModeEnabled(std::uint64_t mode) const;

    bool autoFlashActive() const { return autoFlashActive_; }
    void setAutoFlashActive(bool active);

    // Platform numbering: 1 portrait, 2 upside down, 3 landscape left, 4 landscape right.
    std::int64_t deviceOrientaiton() const { return deviceOrientaiton_; }
    void setDeviceOrientaiton(std::int64_t orientation);
    base::AffineTransform transformForCurrentDeviceOrientation() const;

    base::Size intrinsicContentSize() const override;

    void open();
    void close();
    bool isOpen() const { return isOpen_; }
    // The place a layout gives the closed control. A closed control takes it; an open row takes its
    // origin and height and keeps its own width, its buttons laid out in it, and closes to its size.
    void placeAt(const base::Rect& closedFrame);
    // Told when the row opens (true, the control's frame already the open row's) and when it starts
    // closing (false): the host makes room for the row meanwhile.
    void setOpenChangedHandler(std::function<void(bool open)> handler) { openChanged_ = std::move(handler); }
    void mainButtonTapped();
    void modeButtonTapped(const ui::Control& button);

    const std::shared_ptr<ui::Button>& mainButton() const { return mainButton_; }
    // The open row's buttons in mode order; empty while closed.
    const std::vector<std::shared_ptr<ui::Button>>& flashModeButtons() const { return flashModeButtons_; }

private:
    void commonInit();
    void applySelectedLook(ui::Button& button);
    void updateMainButtonTint();

    std::uint64_t value_ = ZOVFlashModeOff;
    bool autoFlashActive_ = false;
    std::int64_t deviceOrientaiton_ = 0;
    std::shared_ptr<ui::Button> mainButton_;
    std::vector<ui::Image> flashModeImages_;
    std::vector<std::shared_ptr<ui::Button>> flashModeButtons_;
    std::map<std::uint64_t, int> flashModeDisabled_;
    bool isOpen_ = false;
    base::Size closedSize_;
    std::function<void(bool)> openChanged_;
};
