// MaskOperationViewController: the mask-operation popover — a panel of buttons for the whole-mask
// operations; each names its operation to the delegate, which closes the popover and runs it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"

class MaskOperationViewController;

// The operation identifiers, shared with the receiver.
namespace MaskOperation {
inline constexpr const char* kClear = "Clear";
inline constexpr const char* kFill = "Fill";
inline constexpr const char* kInvert = "Invert";
inline constexpr const char* kFeather1 = "Feather1";
inline constexpr const char* kFeather2 = "Feather2";
inline constexpr const char* kFeather3 = "Feather3";
inline constexpr const char* kGradientCircular = "GradientCicular";
inline constexpr const char* kGradientHorizontal = "GradientHorizontal";
inline constexpr const char* kGradientVertical = "GradientVertical";
}  // namespace MaskOperation

class MaskOperationViewControllerDelegate {
public:
    virtual ~MaskOperationViewControllerDelegate() = default;
    virtual void maskOperationControllerDidSelectOperation(MaskOperationViewController& controller,
                                                           const std::string& operation) = 0;
};

class MaskOperationViewController : public ui::ViewController {
public:
    static constexpr double kButtonCornerRadius = 8;

    MaskOperationViewController() = default;

    void setDelegate(const std::shared_ptr<MaskOperationViewControllerDelegate>& delegate) {
        delegate_ = delegate;
    }

    // The widest the panel may be (its host's width). The buttons go in three columns, or as many as
    // fit; a new width once shown lays them out again and sets the preferred size.
    void setMaximumWidth(double width);

    // Sends the identifier to the delegate (the panel does not close itself).
    void selectOperation(const std::string& operation);
    // The panel's buttons in the order of the identifiers.
    const std::vector<std::shared_ptr<ui::Button>>& operationButtons() const { return buttons_; }
    static const std::vector<std::string>& operations();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    void layoutButtons();

    std::weak_ptr<MaskOperationViewControllerDelegate> delegate_;
    std::vector<std::shared_ptr<ui::Button>> buttons_;
    double maximumWidth_ = 0;  // 0: no limit
};
