// GeometryViewController: the geometry tool: straighten slider, quarter turns, mirroring, a crop ratio chosen
// in a popover and Reset, with the crop edited on the image by the crop overlay. Unlike other panels it holds
// the tool's values itself; the editor sets them before showing it and reads them back on Apply.
#pragma once

#include <memory>

#include "app/ui/PopoverController.h"
#include "tools/ui/ZOVEditModalViewController.h"
#include "platform/base/Queue.h"
#include "platform/imaging/Image.h"
#include "tools/core/overlays/GeometryToolValues.h"
#include "tools/ui/ZOVSlider.h"
#include "tools/ui/overlays/CropRatioViewController.h"
#include "tools/ui/overlays/FIOverlayViewGeometry.h"
#include "tools/ui/overlays/PanelOverlayHost.h"

class GeometryViewController : public ZOVEditModalViewController,
                               public FIOverlayViewDataProviderProtocol,
                               public CropRatioDelegate,
                               public PopoverControllerDelegate {
public:
    static double handleRadius() { return 10; }
    static constexpr double kOverlayDelay = 0.3;
    static constexpr double kGuideReturnDelay = 1.0;
    static constexpr double kStraightenKeyStep = 0.1;  // degrees

    GeometryViewController();
    ~GeometryViewController() override;

    // The tool's values (the editor sets them before the panel shows and reads them on Apply).
    GeometryToolValues& values() { return values_; }
    const GeometryToolValues& values() const { return values_; }
    base::Size originalImageSize() const { return originalImageSize_; }
    void setOriginalImageSize(base::Size size) { originalImageSize_ = size; }

    // Controls.
    const std::shared_ptr<ZOVSlider>& rotateSlider() const { return rotateSlider_; }
    const std::shared_ptr<ui::Button>& ratioButton() const { return ratioButton_; }
    const std::shared_ptr<ui::Button>& resetButton() const { return resetButton_; }
    const std::shared_ptr<ui::Button>& rotateButton() const { return rotateButton_; }
    const std::shared_ptr<ui::Button>& mirrorButton() const { return mirrorButton_; }
    std::shared_ptr<FIOverlayViewGeometry> overlayView() const;
    const std::shared_ptr<PopoverController>& popoverController() const { return popoverController_; }
    std::shared_ptr<ui::View> animationSnapshotView() const { return animationSnapshotView_.lock(); }
    // The slider's label for a value in degrees: "+0.0º", "-5.3º".
    static std::string straightenLabel(double degrees);

    // Actions.
    void cropRatioAction();
    void rotateSliderChanged();
    void rotateSliderDoubleTapped();
    void rotateAction();
    void mirrorAction();
    void resetAction();
    void straightenLeftAction();
    void straightenRightAction();

    // ZOVEditModalViewController
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewWillTransitionToSize(base::Size size) override;
    void activateOverlayViewAnimated(bool animated) override;
    void deactivateOverlayViewAnimated(bool animated) override;
    std::vector<ui::KeyCommand> keyCommands() const override;

    // FIOverlayViewDataProviderProtocol: the displayed image offset by the overlay's outset; the total angle
    // for "Straighten" of "Geometry"; a written "CropRectangle" becomes the tool's crop; the pixel size of
    // the picture being cropped (the photo's size, turned with the quarter turns).
    base::Rect imageDisplayRectForOverlayView(const FIOverlayView& overlay) override;
    ParameterValue valueOfParameter(const std::string& parameter, const std::string& filter) override;
    void setValue(const ParameterValue& value, const std::string& parameter, const std::string& filter) override;
    std::optional<base::Size> originalImageSizeForOverlayView(const FIOverlayView& overlay) override;

    // CropRatioDelegate, PopoverControllerDelegate
    void cropRatioViewControllerDidSelectCropRatio(CropRatioViewController& controller, base::Size ratio) override;
    void popoverControllerDidDismissPopover(PopoverController& popover) override;
    // The open ratio chooser is a layer for keys: Escape closes it, not the tool.
    std::optional<ui::ViewController::ContentKeyLayer> contentKeyLayer() const override;

private:
    void updateRotatedImage();
    void updateButtonEnabledStates();
    void updateCropRatioButton();
    void updateOverlayAfterRotation();
    void setCropGuideMode();
    void showStraighteningGrid();
    void tellOverlayTotalAngle();
    // A snapshot stands in for the filtered image view while a turn or flip animates.
    std::shared_ptr<ui::View> beginAnimation();
    void endAnimation();
    void configureLayout();
    std::shared_ptr<GeometryViewController> self();
    // The controls follow the panel's width (the editor gives the panel the window's width).
    void viewDidLayoutSubviews() override;
    double laidOutWidth_ = -1;

    GeometryToolValues values_;
    base::Size originalImageSize_;
    imaging::Image originalImage_;
    base::Rect savedCropRect_{0, 0, 1, 1};
    PanelOverlayHost overlayHost_;
    std::shared_ptr<PopoverController> popoverController_;
    std::shared_ptr<ZOVSlider> rotateSlider_;
    std::shared_ptr<ui::Button> ratioButton_, resetButton_, rotateButton_, mirrorButton_;
    std::shared_ptr<ui::View> controlPanel_;
    std::weak_ptr<ui::View> animationSnapshotView_;
    base::AfterHandle guideModeTimer_, overlayTimer_, rotationTimer_;
};
