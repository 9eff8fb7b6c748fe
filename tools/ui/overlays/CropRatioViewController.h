// The crop ratio chooser: a small popover screen of ratio buttons (free, fixed width:height ratios and the
// golden ratio in landscape and portrait) that reports the chosen ratio to its delegate.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"

class CropRatioViewController;

class CropRatioDelegate {
public:
    virtual ~CropRatioDelegate() = default;
    virtual void cropRatioViewControllerDidSelectCropRatio(CropRatioViewController& controller,
                                                           base::Size ratio) = 0;
};

// A button that carries its ratio and draws its own face: a light-grey rectangle of the ratio's proportions
// with "w:h" across it, the golden spiral for the golden ratios, or the free icon.
class CropRatioButton : public ui::Button {
public:
    // As the interface file makes it: the title "w:h" gives the ratio (w, h), any other title free.
    static std::shared_ptr<CropRatioButton> buttonWithTitle(const std::string& title, const base::Rect& frame);
    explicit CropRatioButton(const base::Rect& frame);

    // "4:3" → (4, 3); a title without exactly one colon → (0, 0).
    static base::Size ratioFromTitle(const std::string& title);

    base::Size ratio() const { return ratio_; }
    void setRatio(base::Size ratio);
    // The text drawn on the face ("4:3"; empty for the golden buttons; the title for free).
    const std::string& faceLabel() const { return faceLabel_; }
    // The ratio's rectangle on the face, in points of the face image.
    const base::Rect& faceRect() const { return faceRect_; }

private:
    base::Size ratio_{0, 0};
    std::string faceLabel_;
    base::Rect faceRect_;
};

class CropRatioViewController : public ui::ViewController {
public:
    // The ratios offered, in order.
    static const std::vector<std::string>& buttonTitles();

    CropRatioViewController() = default;
    std::weak_ptr<CropRatioDelegate> delegate;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void buttonClicked(CropRatioButton& sender);

    const std::vector<std::shared_ptr<CropRatioButton>>& buttons() const { return buttons_; }

private:
    std::vector<std::shared_ptr<CropRatioButton>> buttons_;
};

// The free-ratio icon: the application's "AspectFreeButton" image, or an open dashed frame.
ui::Image aspectFreeIcon(base::Size size, const ui::Color& color);
