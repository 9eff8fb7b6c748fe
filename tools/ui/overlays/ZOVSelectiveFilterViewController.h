// ZOVSelectiveFilterViewController: the chooser of how the current adjustments apply: painted with a brush,
// through a gradient mask, or to the whole photo. Each button calls its callback when one is set.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"

class ZOVSelectiveFilterViewController : public ui::ViewController {
public:
    static constexpr double kButtonCornerRadius = 10;

    ZOVSelectiveFilterViewController() = default;

    std::function<void()> brushSelectedBlock;
    std::function<void()> gradientSelectedBlock;
    std::function<void()> flatSelectedBlock;

    void loadView() override;
    void viewDidLoad() override;

    void brushButtonTapped();
    void gradientButtonTapped();
    void flatButtonTapped();

    std::shared_ptr<ui::Button> brushButton() const { return brushButton_.lock(); }
    std::shared_ptr<ui::Button> gradientButton() const { return gradientButton_.lock(); }
    std::shared_ptr<ui::Button> flatButton() const { return flatButton_.lock(); }

private:
    std::weak_ptr<ui::Button> brushButton_, gradientButton_, flatButton_;
};
