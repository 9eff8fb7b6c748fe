// ZOVPopoverViewController: the base of full-screen overlay screens a view controller adds over
// itself with a zoom-and-fade animation, and that remove themselves with a fade.
#pragma once

#include <memory>

#include "platform/ui/ViewController.h"

class ZOVPopoverViewController : public ui::ViewController {
public:
    static constexpr double kAnimationDuration = 0.3;
    static constexpr double kInitialScale = 1.2;

    // Covers the presenter's view, grows in from a scale of 1.2 while fading in, and becomes the
    // presenter's child at once.
    void presentFromViewController(const std::shared_ptr<ui::ViewController>& presenter);
    // Fades out; when done the view leaves its superview and the controller its parent.
    void dismissAnimated();
};
