// ZOVIndicatorButton: a button with a thin bar along its bottom edge that marks it as in use (the
// camera's adjustment buttons whose adjustment is set).
#pragma once

#include <memory>

#include "platform/ui/Button.h"

class ZOVIndicatorButton : public ui::Button {
public:
    static std::shared_ptr<ZOVIndicatorButton> create(const base::Rect& frame,
                                                      ui::ButtonType type = ui::ButtonType::Custom);
    ZOVIndicatorButton(ui::ButtonType type, const base::Rect& frame);

    bool indicatorOn() const { return indicatorOn_; }
    void setIndicatorOn(bool on);
    // Fades over 0.3 s when animated; nothing when unchanged.
    void setIndicatorOn(bool on, bool animated);
    ui::Color indicatorColor() const { return indicatorColor_; }
    void setIndicatorColor(const ui::Color& color);
    const std::shared_ptr<ui::View>& indicatorView() const { return indicatorView_; }

private:
    void initIndicator();

    bool indicatorOn_ = false;
    ui::Color indicatorColor_;
    std::shared_ptr<ui::View> indicatorView_;
};
