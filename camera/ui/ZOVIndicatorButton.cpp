/*
 * Adds a bar subview to a button and shows or hides it through its alpha, so the bar stays in
 * place and can fade. create() must be used, because the constructor leaves the bar null and the
 * setters use it unchecked.
 */
#include "camera/ui/ZOVIndicatorButton.h"

std::shared_ptr<ZOVIndicatorButton> ZOVIndicatorButton::create(const base::Rect& frame, ui::ButtonType type) {
    auto button = std::make_shared<ZOVIndicatorButton>(type, frame);
    button->initIndicator();
    return button;
}

ZOVIndicatorButton::ZOVIndicatorButton(ui::ButtonType type, const base::Rect& frame)
    : ui::Button(type, frame), indicatorColor_(ui::Color::fromHSB(0.57, 0.9, 0.75, 1)) {}

void ZOVIndicatorButton::initIndicator() {
    indicatorColor_ = ui::Color::fromHSB(0.57, 0.9, 0.75, 1);
    const base::Rect area = bounds();
    // In a 44 by 44 button the bar is 42 wide and spans y = 39 to 43, one point clear of the
    // bottom edge. The mask keeps it there on resize.
    indicatorView_ = std::make_shared<ui::View>(base::Rect(1, area.height() - 5, area.width() - 2, 4));
    indicatorView_->setAutoresizingMask(ui::Autoresizing::FlexibleWidth |
                                        ui::Autoresizing::FlexibleTopMargin);
    indicatorView_->setUserInteractionEnabled(false);
    indicatorView_->setBackgroundColor(indicatorColor_);
    indicatorView_->layer().setCornerRadius(1.5);
    indicatorView_->layer().setBorderColor(ui::Color::black());
    indicatorView_->layer().setBorderWidth(0.5);
    indicatorView_->setAlpha(0);
    addSubview(indicatorView_);
}

void ZOVIndicatorButton::setIndicatorOn(bool on) {
    indicatorView_->setAlpha(on ? 1 : 0);
    indicatorOn_ = on;
}

void ZOVIndicatorButton::setIndicatorOn(bool on, bool animated) {
    if (on == indicatorOn_) return;
    if (!animated) {
        setIndicatorOn(on);
        return;
    }
    // The one-argument overload sets the alpha inside the block, which turns the change into a
    // fade.
    ui::View::animate(0.3, [this, on] { setIndicatorOn(on); });
}

void ZOVIndicatorButton::setIndicatorColor(const ui::Color& color) {
    indicatorColor_ = color;
    indicatorView_->setBackgroundColor(color);
}
