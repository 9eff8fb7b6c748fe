// ZOVHueSatPickerViewController: a transparent area with the hue/saturation picker as a 100 pt strip
// along its bottom; it reports picks, and touches outside the strip as a request to close.
#pragma once

#include <memory>

#include "platform/ui/ViewController.h"
#include "tools/ui/ZOVHueSatPickerView.h"

class ZOVHueSatPickerViewController;

class ZOVHueSatPickerDelegate {
public:
    virtual ~ZOVHueSatPickerDelegate() = default;
    virtual void hueSatPickerValueChanged(ZOVHueSatPickerViewController& picker) = 0;
    virtual void hueSatPickerViewShouldClose(ZOVHueSatPickerViewController& picker) = 0;
};

class ZOVHueSatPickerViewController : public ui::ViewController {
public:
    static constexpr double kStripHeight = 100;

    const std::shared_ptr<ZOVHueSatPickerView>& pickerView() {
        loadViewIfNeeded();
        return pickerView_;
    }
    std::shared_ptr<ZOVHueSatPickerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<ZOVHueSatPickerDelegate>& delegate) { delegate_ = delegate; }

    void loadView() override;
    void valueChanged();
    // A touch on the transparent area (outside the strip) asks the delegate to close the picker.
    void touchesBegan();

private:
    std::shared_ptr<ZOVHueSatPickerView> pickerView_;
    std::weak_ptr<ZOVHueSatPickerDelegate> delegate_;
};
