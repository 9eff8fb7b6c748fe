// ZOVLegalViewController: the application's legal notices as a scrolling text, with a Done button
// that tells its delegate.
#pragma once

#include <memory>

#include "platform/ui/ViewController.h"

namespace ui {
class RichTextView;
}

class ZOVLegalViewController;

class ZOVLegalViewControllerDelegate {
public:
    virtual ~ZOVLegalViewControllerDelegate() = default;
    virtual void legalViewControllerDidFinish(ZOVLegalViewController& controller) = 0;
};

class ZOVLegalViewController : public ui::ViewController {
public:
    std::weak_ptr<ZOVLegalViewControllerDelegate> delegate;
    const std::shared_ptr<ui::View>& textview() const { return textview_; }
    void doneAction();
    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    static const char* legalNoticesText();

private:
    std::shared_ptr<ui::View> textview_;
};
