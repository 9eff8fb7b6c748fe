/*
 * Builds a view that splits touches in two: those on the picker strip become value changes, and
 * those on the surrounding area become close requests. Both are passed to a weakly held delegate
 * and are dropped when there is none. The strip and the root view keep callbacks into the
 * controller, each guarded by a weak reference to it.
 */
#include "tools/ui/ZOVHueSatPickerViewController.h"

namespace {

// The controller's root view: touches that reach it (outside the picker strip) go to the controller.
class PickerAreaView : public ui::View {
public:
    PickerAreaView(const base::Rect& frame, ZOVHueSatPickerViewController* owner,
                   std::weak_ptr<ui::ViewController> alive)
        : ui::View(frame), owner_(owner), alive_(std::move(alive)) {}
    void touchesBegan(const ui::TouchSet&, const ui::Event&) override {
        // The view can be held elsewhere after the controller is gone, so the raw owner pointer is
        // used only if the weak one still locks.
        if (alive_.lock()) owner_->touchesBegan();
    }

private:
    ZOVHueSatPickerViewController* owner_;
    std::weak_ptr<ui::ViewController> alive_;
};

}  // namespace

void ZOVHueSatPickerViewController::loadView() {
    auto root = std::make_shared<PickerAreaView>(base::Rect{0, 0, 320, 480}, this, self());
    root->setBackgroundColor(ui::Color::clear());
    // The strip fills the bottom of the 480-point root, since 380 + 100 = 480. Its flexible top
    // margin keeps it there at other heights.
    pickerView_ = ZOVHueSatPickerView::create({0, 380, 320, kStripHeight});
    pickerView_->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleTopMargin);
    root->addSubview(pickerView_);
    // A strong reference in the callback would form a cycle, as the controller owns the picker
    // that stores it.
    std::weak_ptr<ui::ViewController> weak = self();
    pickerView_->addTarget(
        [this, weak]() {
            if (weak.lock()) valueChanged();
        },
        ui::ControlEvent::ValueChanged);
    setView(root);
}

void ZOVHueSatPickerViewController::valueChanged() {
    if (auto delegate = delegate_.lock()) delegate->hueSatPickerValueChanged(*this);
}

void ZOVHueSatPickerViewController::touchesBegan() {
    if (auto delegate = delegate_.lock()) delegate->hueSatPickerViewShouldClose(*this);
}
